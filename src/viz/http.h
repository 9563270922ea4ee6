// The HTTP client: libcurl bound at run time through the OS layer's library functions, one easy
// handle for page requests, and bounded, verified GET requests. Any thread may run a request on
// a handle it alone uses; binding and shutdown are the main thread's.
#pragma once

#include <atomic>
#include <cstdint>

#include "viz/viz_data.h"

struct GVdata;

// Settings from the environment: VESK_CURL_LIBRARY, VESK_HTTP_CONNECT_TIMEOUT and
// VESK_HTTP_TIMEOUT (seconds).
void gvHttpSettings(GVdata* data);
// Loads the library ("libcurl.so.4", then "libcurl-gnutls.so.4", or the library setting), binds
// it, runs curl_global_init and makes the easy handle. Each failure is reported and leaves HTTP
// unavailable.
void gvCurlInit(GVdata* data);
// Looks up the entry points in lib. 0; 5410 for a missing set or library; 9005 when a symbol is
// missing (the set is then unusable and its pointers are cleared).
int gvCurlHook(GVcurlFuncSet* set, void* lib);
bool gvCurlAvailable(const GVdata* data);
// Releases the easy handle and the library's global state (main thread, after the fetch stopped).
void gvCurlShutdown(GVdata* data);

// One GET: how it may go and what came back.
struct GVhttpRequest {
  GVcurlWriteFn write = nullptr;        // receives the body; returning less than offered aborts
  void* user = nullptr;                 // the write callback's user data
  long long maxBytes = 0;               // bodies larger than this are refused (0: no cap)
  bool allowPlainHttp = false;          // http as well as https (loopback test hosts only)
  bool followRedirects = false;         // up to 5, over the same protocols
  const std::atomic<bool>* cancel = nullptr;  // raised: the transfer stops at its next progress call
  int connectTimeoutMs = 10000;
  int timeoutMs = 60000;
  long status = 0;                      // out: the HTTP status (0: no answer)
  int result = 0;                       // out: libcurl's result code
  char error[kGVcurlErrorSize] = {};    // out: libcurl's text for a failed transfer
};

// Runs curl_easy_perform on handle: 0 or -1 (with "err 9008 - transfer failed" and the reason).
int gvCurlEasyPerform(GVhttp* http, GVcurlHandle* handle, GVhttpRequest* req);
// Sets the URL, the user agent "libcurl-agent/1.0", the write callback, TLS verification, the
// protocols, the timeouts and the size cap on handle, then performs. 0 or -1.
int gvCurlGet(const char* url, GVhttp* http, GVcurlHandle* handle, GVhttpRequest* req);

// A fresh easy handle of the bound library, or null (reported); freed with gvCurlHandleFree.
GVcurlHandle* gvCurlHandleNew(GVhttp* http);
void gvCurlHandleFree(GVhttp* http, GVcurlHandle* handle);

// URL checks (no network). The host of an http(s) URL, lower case, without port or path; false
// for anything that is not plainly scheme://host[:port][/...] (user info, spaces, controls).
bool gvUrlSplit(const char* url, char* scheme, int schemeSize, char* host, int hostSize, int* port);
bool gvHostIsLoopback(const char* host);
