// The few libcurl entry points and option numbers this program uses, declared from libcurl's
// documented API. The library is loaded at run time (viz/http.cpp), never linked, so no header
// of it is needed to build.
#pragma once

#include <cstddef>
#include <cstdint>

using GVcurlHandle = void;  // CURL*
using GVcurlCode = int;     // CURLcode; 0 is CURLE_OK

// The entry points, by the names the library exports.
using GVcurlGlobalInitFn = GVcurlCode (*)(long flags);
using GVcurlGlobalCleanupFn = void (*)();
using GVcurlEasyInitFn = GVcurlHandle* (*)();
using GVcurlEasyPerformFn = GVcurlCode (*)(GVcurlHandle* handle);
using GVcurlEasySetoptFn = GVcurlCode (*)(GVcurlHandle* handle, int option, ...);
using GVcurlEasyGetinfoFn = GVcurlCode (*)(GVcurlHandle* handle, int info, ...);
using GVcurlEasyStrerrorFn = const char* (*)(GVcurlCode code);
using GVcurlEasyCleanupFn = void (*)(GVcurlHandle* handle);

// Callbacks the library calls during a transfer.
using GVcurlWriteFn = size_t (*)(char* data, size_t size, size_t count, void* user);
using GVcurlXferInfoFn = int (*)(void* user, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);

constexpr long kGVcurlGlobalAll = 3;  // CURL_GLOBAL_ALL

// Option numbers: the kind's base (long 0, object pointer 10000, function pointer 20000, off_t
// 30000) plus the option's own number.
enum : int {
  kGVcurlOptWriteData = 10001,         // CURLOPT_WRITEDATA
  kGVcurlOptUrl = 10002,               // CURLOPT_URL
  kGVcurlOptErrorBuffer = 10010,       // CURLOPT_ERRORBUFFER
  kGVcurlOptWriteFunction = 20011,     // CURLOPT_WRITEFUNCTION
  kGVcurlOptUserAgent = 10018,         // CURLOPT_USERAGENT
  kGVcurlOptLowSpeedLimit = 19,        // CURLOPT_LOW_SPEED_LIMIT, bytes per second
  kGVcurlOptLowSpeedTime = 20,         // CURLOPT_LOW_SPEED_TIME, seconds
  kGVcurlOptNoProgress = 43,           // CURLOPT_NOPROGRESS
  kGVcurlOptFollowLocation = 52,       // CURLOPT_FOLLOWLOCATION
  kGVcurlOptXferInfoData = 10057,      // CURLOPT_XFERINFODATA
  kGVcurlOptSslVerifyPeer = 64,        // CURLOPT_SSL_VERIFYPEER
  kGVcurlOptMaxRedirs = 68,            // CURLOPT_MAXREDIRS
  kGVcurlOptSslVerifyHost = 81,        // CURLOPT_SSL_VERIFYHOST (2: the name must match)
  kGVcurlOptNoSignal = 99,             // CURLOPT_NOSIGNAL
  kGVcurlOptTimeoutMs = 155,           // CURLOPT_TIMEOUT_MS
  kGVcurlOptConnectTimeoutMs = 156,    // CURLOPT_CONNECTTIMEOUT_MS
  kGVcurlOptProtocols = 181,           // CURLOPT_PROTOCOLS (bit mask, older libraries)
  kGVcurlOptRedirProtocols = 182,      // CURLOPT_REDIR_PROTOCOLS
  kGVcurlOptXferInfoFunction = 20219,  // CURLOPT_XFERINFOFUNCTION
  kGVcurlOptMaxFileSizeLarge = 30117,  // CURLOPT_MAXFILESIZE_LARGE
  kGVcurlOptProtocolsStr = 10318,      // CURLOPT_PROTOCOLS_STR ("https" or "http,https")
  kGVcurlOptRedirProtocolsStr = 10319, // CURLOPT_REDIR_PROTOCOLS_STR
};

constexpr long kGVcurlProtoHttp = 1;   // CURLPROTO_HTTP
constexpr long kGVcurlProtoHttps = 2;  // CURLPROTO_HTTPS

constexpr int kGVcurlInfoResponseCode = 0x200000 + 2;  // CURLINFO_RESPONSE_CODE (long)
constexpr int kGVcurlErrorSize = 256;                  // CURL_ERROR_SIZE
constexpr GVcurlCode kGVcurlWriteError = 23;           // CURLE_WRITE_ERROR: the write callback refused
constexpr GVcurlCode kGVcurlAbortedByCallback = 42;    // CURLE_ABORTED_BY_CALLBACK
constexpr GVcurlCode kGVcurlTimedOut = 28;             // CURLE_OPERATION_TIMEDOUT
constexpr GVcurlCode kGVcurlFileSizeExceeded = 63;     // CURLE_FILESIZE_EXCEEDED
