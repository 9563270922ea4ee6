// [SECTION] Settings
// [SECTION] Binding the library
// [SECTION] Requests
// [SECTION] URL checks
//
// libcurl is reached only through the function set; every transfer verifies TLS, is limited to
// https (plain http only for a loopback host, which the caller decides), has connect and total
// timeouts, and can be stopped by its caller's cancel flag.
#include "viz/http.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/data.h"
#include "core/msg.h"
#include "core/os.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Settings
// ------------------------------------------------------------------------------------------------

// Whole seconds 1..3600 from the environment, in ms; anything else keeps the default (reported).
static void gvSecondsSetting(const char* name, int* ms) {
  const char* text = getenv(name);
  // An unset variable and an empty one both keep the default without a message.
  if (!text || !*text) return;
  char* end = nullptr;
  double s = strtod(text, &end);
  // The number must use up the whole text, so "10s" is refused. The range test is negated so that
  // NaN, which fails every comparison, is refused too. Fractions count: "2.5" becomes 2500 ms and
  // "0.05" becomes 50 ms.
  if (end == text || *end || !(s >= 0.05 && s <= 3600.0)) {
    gvTermPrintf("warn 9010 - %s is not a number of seconds (0.05 to 3600): %.32s\n", name, text);
    return;
  }
  *ms = (int)(s * 1000.0 + 0.5);
}

// Has to run before gvCurlInit, which reads h.library when it binds. A refused value leaves its
// field as it was.
void gvHttpSettings(GVdata* data) {
  data = gvData(data);
  GVhttp& h = data->io.http;
  const char* lib = getenv("VESK_CURL_LIBRARY");
  if (lib && *lib) {
    // Strictly less, because the terminator needs a byte as well. A name that does not fit is
    // dropped whole, since a cut name could load a different library.
    if (strlen(lib) < sizeof h.library) snprintf(h.library, sizeof h.library, "%s", lib);
    else gvTermWrite("warn 9011 - VESK_CURL_LIBRARY is too long, the system's libcurl is used\n");
  }
  gvSecondsSetting("VESK_HTTP_CONNECT_TIMEOUT", &h.connectTimeoutMs);
  gvSecondsSetting("VESK_HTTP_TIMEOUT", &h.timeoutMs);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Binding the library
// ------------------------------------------------------------------------------------------------

template <typename Fn>
static bool gvBind(void* lib, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(gvosGetSymbol(lib, name));
  if (*out) return true;
  gvTermPrintf("couldn't retrieve symbol %s\n", name);
  return false;
}

int gvCurlHook(GVcurlFuncSet* set, void* lib) {
  if (!set || !lib) {
    gvTermWrite("err 5410 - gvCurlHook called with NULL pointer \n");
    return 5410;
  }
  set->lib = lib;
  // Every entry point is needed: a set with one missing is refused, never half used.
  bool ok = gvBind(lib, "curl_global_init", &set->curl_global_init);
  // The lookup stands to the left of && so that it runs even after an earlier one failed. One pass
  // then reports each missing symbol, not just the first.
  ok = gvBind(lib, "curl_easy_init", &set->curl_easy_init) && ok;
  ok = gvBind(lib, "curl_easy_perform", &set->curl_easy_perform) && ok;
  ok = gvBind(lib, "curl_easy_setopt", &set->curl_easy_setopt) && ok;
  ok = gvBind(lib, "curl_easy_strerror", &set->curl_easy_strerror) && ok;
  ok = gvBind(lib, "curl_easy_cleanup", &set->curl_easy_cleanup) && ok;
  ok = gvBind(lib, "curl_easy_getinfo", &set->curl_easy_getinfo) && ok;
  ok = gvBind(lib, "curl_global_cleanup", &set->curl_global_cleanup) && ok;
  if (ok) return 0;
  // The assignment below wipes the whole set, so the id and the library pointer are saved first
  // and put back. The function pointers stay null.
  void* keep = set->lib;
  int id = set->id;
  *set = GVcurlFuncSet{};
  set->id = id;
  set->lib = keep;
  set->size = (int)sizeof(GVcurlFuncSet);
  return 9005;
}

// Both parts are tested because gvCurlInit sets funcs before it has a handle. Null data falls back
// to gvDataRef.
bool gvCurlAvailable(const GVdata* data) {
  data = data ? data : gvDataRef;
  return data && data->io.http.funcs && data->io.http.handle;
}

// Goes through load, set allocation, symbol lookup, global init and easy handle in that order.
// h.funcs is set only once the global init has succeeded, and the request functions refuse to work
// while it is null.
void gvCurlInit(GVdata* data) {
  data = gvData(data);
  GVhttp& h = data->io.http;
  // A failed attempt leaves funcs null, so a later call tries again and may take another slot in
  // h.sets.
  if (h.funcs) return;  // bound once per run
  const char* defaults[] = {"libcurl.so.4", "libcurl-gnutls.so.4"};
  const char* custom[] = {h.library};
  // A library from the settings replaces both default names: if it fails to load, the system's
  // libcurl is not tried.
  const char* const* names = h.library[0] ? custom : defaults;
  int nameCount = h.library[0] ? 1 : 2;
  void* lib = nullptr;
  for (int i = 0; i < nameCount && !lib; i++) lib = gvosLoadLibrary(names[i]);
  if (!lib) {
    gvPostMsgf(data, kGVmsgLevelError, "err 9001 - failed to load %s", h.library[0] ? h.library : "libcurl.so.4");
    return;
  }
  if (h.funcSetCount >= kGVcurlFuncSet) {
    gvTermWrite("err 5523 - kGVcurlFuncSet max hit\n");
    return;
  }
  GVcurlFuncSet* set = static_cast<GVcurlFuncSet*>(calloc(1, sizeof(GVcurlFuncSet)));
  if (!set) {
    gvTermWrite("err 5524 - malloc failed GVdbFuncSet\n");
    return;
  }
  set->id = h.funcSetCount;
  set->size = (int)sizeof(GVcurlFuncSet);
  // The set is registered before it is bound, so gvCurlShutdown frees it even when the binding
  // below fails.
  h.sets[h.funcSetCount++] = set;
  if (gvCurlHook(set, lib) != 0) {
    gvPostMsg(data, "err 9005 - libcurl lacks an entry point, HTTP not bound", kGVmsgLevelError);
    return;
  }
  if (set->curl_global_init(kGVcurlGlobalAll) != 0) {
    gvPostMsg(data, "err 9002 - curl_global_init failed", kGVmsgLevelError);
    return;
  }
  // Kept apart from h.funcs: if the easy handle cannot be made, funcs goes back to null, yet
  // gvCurlShutdown must still balance the successful curl_global_init.
  h.globalInit = true;
  h.globalSet = set;
  h.funcs = set;
  h.handle = set->curl_easy_init();
  if (!h.handle) {
    gvPostMsg(data, "err 9003 - curl_easy_init failed", kGVmsgLevelError);
    h.funcs = nullptr;
  }
}

// The order matters: the easy handle goes before the global state it depends on, and the sets are
// freed last because the cleanup calls go through their pointers. Handles from gvCurlHandleNew
// must be freed earlier, as gvCurlHandleFree does nothing once funcs is null.
void gvCurlShutdown(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVhttp& h = data->io.http;
  GVcurlFuncSet* set = h.funcs;
  if (h.handle && set) set->curl_easy_cleanup(h.handle);
  h.handle = nullptr;
  if (h.globalInit && h.globalSet) h.globalSet->curl_global_cleanup();
  h.globalInit = false;
  h.globalSet = nullptr;
  h.funcs = nullptr;
  // The libraries stay loaded: a library's threads or handlers may outlive its last call.
  for (int i = 0; i < h.funcSetCount; i++) {
    free(h.sets[i]);
    h.sets[i] = nullptr;
  }
  h.funcSetCount = 0;
}

// For callers that run beside the shared http->handle: libcurl lets an easy handle be used by one
// thread at a time.
GVcurlHandle* gvCurlHandleNew(GVhttp* http) {
  if (!http || !http->funcs) return nullptr;
  return http->funcs->curl_easy_init();
}

void gvCurlHandleFree(GVhttp* http, GVcurlHandle* handle) {
  if (http && http->funcs && handle) http->funcs->curl_easy_cleanup(handle);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Requests
// ------------------------------------------------------------------------------------------------

static int gvCurlProgress(void* user, int64_t, int64_t, int64_t, int64_t) {
  const std::atomic<bool>* cancel = static_cast<const std::atomic<bool>*>(user);
  // A non-zero return makes libcurl abort the transfer, which gvCurlEasyPerform then reports like
  // any other failure.
  return cancel && cancel->load(std::memory_order_acquire) ? 1 : 0;
}

// Blocks until the transfer ends. The return value speaks of the transfer, not of the HTTP answer:
// a 404 page that arrives whole gives 0 with req->status at 404, so callers must check the status
// too.
int gvCurlEasyPerform(GVhttp* http, GVcurlHandle* handle, GVhttpRequest* req) {
  if (!http || !http->funcs || !handle) {
    gvTermWrite("err 9007 - no curl handle, nothing requested\n");
    return -1;
  }
  const GVcurlFuncSet& f = *http->funcs;
  int rc = f.curl_easy_perform(handle);
  // Shared by all handles, so it holds the code of whichever transfer stored last. A caller that
  // needs its own code reads req->result.
  http->result.store(rc);
  long status = 0;
  f.curl_easy_getinfo(handle, kGVcurlInfoResponseCode, &status);
  if (req) {
    req->result = rc;
    req->status = status;
  }
  if (rc != 0) {
    const char* why = f.curl_easy_strerror(rc);
    // The text libcurl wrote to the error buffer is more specific, so the general text for the
    // code is used only when that buffer is empty.
    if (req && !req->error[0]) snprintf(req->error, sizeof req->error, "%s", why ? why : "");
    gvTermPrintf("err 9008 - transfer failed: %.200s\n", req && req->error[0] ? req->error : (why ? why : ""));
    fprintf(stderr, "curl_easy_perform() failed: %s\n", req && req->error[0] ? req->error : (why ? why : ""));
    return -1;
  }
  return 0;
}

int gvCurlGet(const char* url, GVhttp* http, GVcurlHandle* handle, GVhttpRequest* req) {
  if (!http || !http->funcs || !handle || !req || !url) {
    gvTermWrite("err 9007 - no curl handle, nothing requested\n");
    return -1;
  }
  size_t len = strlen(url);
  // The length must stay below the buffer size so that the copy into http->url, terminator
  // included, fits.
  if (len == 0 || len >= sizeof http->url) {
    gvTermPrintf("err 9006 - URL of %zu characters not requested\n", len);
    return -1;
  }
  const GVcurlFuncSet& f = *http->funcs;
  GVcurlHandle* h = handle;
  // A reused request may still hold an old text, which gvCurlEasyPerform would take for the reason
  // of a new failure.
  req->error[0] = '\0';
  req->status = 0;
  req->result = 0;
  // A request sets every option it relies on: the handle may have served a different one.
  f.curl_easy_setopt(h, kGVcurlOptUrl, url);
  f.curl_easy_setopt(h, kGVcurlOptWriteFunction, req->write);
  f.curl_easy_setopt(h, kGVcurlOptWriteData, req->user);
  f.curl_easy_setopt(h, kGVcurlOptUserAgent, "libcurl-agent/1.0");
  f.curl_easy_setopt(h, kGVcurlOptErrorBuffer, req->error);
  f.curl_easy_setopt(h, kGVcurlOptNoSignal, 1L);  // worker threads: no SIGALRM for timeouts
  f.curl_easy_setopt(h, kGVcurlOptSslVerifyPeer, 1L);
  // The value 2 asks that the certificate match the host name; the option above checks the
  // certificate chain.
  f.curl_easy_setopt(h, kGVcurlOptSslVerifyHost, 2L);
  // curl_easy_setopt is variadic and reads a long here, so the int must be widened explicitly.
  f.curl_easy_setopt(h, kGVcurlOptConnectTimeoutMs, (long)req->connectTimeoutMs);
  f.curl_easy_setopt(h, kGVcurlOptTimeoutMs, (long)req->timeoutMs);
  const char* protocols = req->allowPlainHttp ? "http,https" : "https";
  long mask = kGVcurlProtoHttps | (req->allowPlainHttp ? kGVcurlProtoHttp : 0);
  // An older libcurl does not know the string option and returns non-zero; the bit mask then sets
  // the same limit. Redirects have their own pair of options, so https cannot lead to http unless
  // plain http is allowed.
  if (f.curl_easy_setopt(h, kGVcurlOptProtocolsStr, protocols) != 0) f.curl_easy_setopt(h, kGVcurlOptProtocols, mask);
  if (f.curl_easy_setopt(h, kGVcurlOptRedirProtocolsStr, protocols) != 0)
    f.curl_easy_setopt(h, kGVcurlOptRedirProtocols, mask);
  f.curl_easy_setopt(h, kGVcurlOptFollowLocation, req->followRedirects ? 1L : 0L);
  f.curl_easy_setopt(h, kGVcurlOptMaxRedirs, 5L);
  f.curl_easy_setopt(h, kGVcurlOptMaxFileSizeLarge, (int64_t)(req->maxBytes > 0 ? req->maxBytes : 0));
  f.curl_easy_setopt(h, kGVcurlOptXferInfoFunction, (GVcurlXferInfoFn)gvCurlProgress);
  f.curl_easy_setopt(h, kGVcurlOptXferInfoData, (void*)req->cancel);
  // libcurl calls the progress function only while this option is 0, so without a cancel flag the
  // callback stays off.
  f.curl_easy_setopt(h, kGVcurlOptNoProgress, req->cancel ? 0L : 1L);
  // Only the shared handle records its URL. Workers with their own handles would otherwise write
  // to the same buffer at once.
  if (h == http->handle) memcpy(http->url, url, len + 1);
  int rc = gvCurlEasyPerform(http, h, req);
  // The error buffer belongs to the request: the handle must not write there afterwards.
  f.curl_easy_setopt(h, kGVcurlOptErrorBuffer, (char*)nullptr);
  return rc;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] URL checks
// ------------------------------------------------------------------------------------------------

bool gvUrlSplit(const char* url, char* scheme, int schemeSize, char* host, int hostSize, int* port) {
  // Six bytes hold "https" and its terminator, which is why the scheme copy below needs no further
  // check. Two bytes hold the shortest host.
  if (!url || !scheme || !host || schemeSize < 6 || hostSize < 2) return false;
  // A refusal further down can leave scheme or host filled, so the outputs count only when the
  // result is true.
  scheme[0] = host[0] = '\0';
  if (port) *port = 0;
  for (const char* p = url; *p; p++)
    if ((unsigned char)*p <= ' ' || (unsigned char)*p >= 0x7f || *p == '\\') return false;
  const char* s = strstr(url, "://");
  if (!s) return false;
  int schemeLen = (int)(s - url);
  if (schemeLen < 4 || schemeLen > 5) return false;
  for (int i = 0; i < schemeLen; i++) scheme[i] = (char)tolower((unsigned char)url[i]);
  scheme[schemeLen] = '\0';
  if (strcmp(scheme, "http") != 0 && strcmp(scheme, "https") != 0) return false;
  const char* h = s + 3;
  const char* end = h + strcspn(h, "/?#");
  const char* colon = nullptr;
  for (const char* p = h; p < end; p++) {
    if (*p == ':') {
      if (colon) return false;
      colon = p;
    } else if (!(isalnum((unsigned char)*p) || *p == '.' || *p == '-')) {
      return false;  // user info ('@'), brackets and everything else that could re-aim the host
    }
  }
  const char* hostEnd = colon ? colon : end;
  int hostLen = (int)(hostEnd - h);
  if (hostLen < 1 || hostLen >= hostSize) return false;
  for (int i = 0; i < hostLen; i++) host[i] = (char)tolower((unsigned char)h[i]);
  host[hostLen] = '\0';
  if (colon) {
    // The distance includes the colon, so 6 means five digits at most. The value cannot pass
    // 99999, which keeps the sum from overflowing before the range check.
    if (colon + 1 == end || end - colon > 6) return false;
    int value = 0;
    for (const char* p = colon + 1; p < end; p++) {
      if (!isdigit((unsigned char)*p)) return false;
      value = value * 10 + (*p - '0');
    }
    if (value < 1 || value > 65535) return false;
    if (port) *port = value;
  }
  return true;
}

// Compares exactly, so the host should be in lower case, as gvUrlSplit returns it.
bool gvHostIsLoopback(const char* host) {
  if (!host) return false;
  if (strcmp(host, "localhost") == 0) return true;
  // 127.0.0.0/8 in dotted form.
  int a, b, c, d;
  char tail;
  if (sscanf(host, "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) != 4) return false;
  return a == 127 && b >= 0 && b < 256 && c >= 0 && c < 256 && d >= 0 && d < 256;
}
