// GitViz, JSON and HTTP client state.
#pragma once

#include <atomic>
#include <memory>

#include "viz/curl_api.h"

struct GVdata;
struct GVgithubStore;  // the issues and users of one finished fetch (viz/github.h)

constexpr int kGVcurlFuncSet = 64;        // function sets (loaded libraries) at most
constexpr int kGVhttpUrlMax = 8192;       // request URLs, query included
constexpr int kGVhttpLibraryMax = 256;

// One bound libcurl: the library handle and the entry points looked up in it by name.
struct GVcurlFuncSet {
  int id;
  void* lib;
  GVcurlGlobalInitFn curl_global_init;
  GVcurlEasyInitFn curl_easy_init;
  GVcurlEasyPerformFn curl_easy_perform;
  GVcurlEasySetoptFn curl_easy_setopt;
  GVcurlEasyStrerrorFn curl_easy_strerror;
  GVcurlEasyCleanupFn curl_easy_cleanup;
  GVcurlEasyGetinfoFn curl_easy_getinfo;
  GVcurlGlobalCleanupFn curl_global_cleanup;
  int size;                                // sizeof(GVcurlFuncSet)
};

struct GVhttp {
  GVcurlHandle* handle = nullptr;          // (run) the easy handle of page requests; only the fetch thread uses it while one runs
  char url[kGVhttpUrlMax] = {};            // (fetch thread) the URL of the current page request
  int funcSetCount = 0;                    // (run) function sets made
  std::atomic<int> result{0};              // (fetch thread) libcurl's result of the last transfer
  GVcurlFuncSet* funcs = nullptr;          // (run) the set in use; null while HTTP is unavailable
  GVcurlFuncSet* sets[kGVcurlFuncSet] = {};
  bool globalInit = false;                 // (run) curl_global_init succeeded: cleaned up at shutdown
  GVcurlFuncSet* globalSet = nullptr;      // (run) the set whose curl_global_init ran
  // Settings (VESK_CURL_LIBRARY, VESK_HTTP_CONNECT_TIMEOUT, VESK_HTTP_TIMEOUT).
  char library[kGVhttpLibraryMax] = {};    // the library to load; "" for "libcurl.so.4" then "libcurl-gnutls.so.4"
  int connectTimeoutMs = 10000;            // connection set-up, ms
  int timeoutMs = 60000;                   // a whole transfer, ms
};

struct GVgitvizHooks {
  // An image file into a texture (needs GL: wired once the window exists); -> texture name, 0.
  int (*loadImage)(GVdata* data, const char* path) = nullptr;
};

constexpr int kGVgithubApiMax = 512;

struct GVgitviz {
  std::atomic<bool> requestPending{false}; // raised by the GitViz command, served by the next frame
  std::atomic<bool> running{false};        // a fetch thread is alive
  std::atomic<bool> cancel{false};         // raised at shutdown: the fetch stops at once
  // Settings (VESK_GITHUB_API, VESK_GITHUB_PER_PAGE): the API's scheme and host, no path, and
  // the page size asked for (the public API gives at most 100).
  char apiBase[kGVgithubApiMax] = "https://api.github.com";
  int perPage = 100;
  // (main) Progress of the fetch in flight, from the pages handed over so far.
  int pagesSoFar = 0;
  int issuesSoFar = 0;
  // (main) The last finished fetch: what was built from it. Its store (the issue records and
  // the JSON their texts point into) stays until the next build.
  int fetches = 0;                         // fetches finished, built or not
  int builds = 0;                          // fetches that replaced the scene
  int pagesLast = 0;
  int issuesLast = 0;
  int glyphsLast = 0;
  std::shared_ptr<GVgithubStore> store;
  GVgitvizHooks hooks;
};

// What the JSON parser last said about a page (main thread; filled from the fetch's hand-over).
struct GVjson {
  int pageIndex = -1;                      // the page being parsed, -1 when none
  int errorLine = 0;                       // parser error of the last page that was not JSON
  char errorText[160] = {};
};
