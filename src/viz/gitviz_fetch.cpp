// [SECTION] The fetch record
// [SECTION] Pages
// [SECTION] Avatars
// [SECTION] The fetch thread
// [SECTION] Starting and stopping
//
// A GitViz fetch runs on a thread of its own: it requests the issue pages, joins and reads them,
// downloads the avatars, and hands the result to the main thread through the main-thread queue,
// which builds the glyphs (gitviz_glyph.cpp). The thread never touches the scene; it reads the
// settings it was started with, and the only record fields it writes are the HTTP client's.
#include <jansson.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "viz/github.h"
#include "viz/gitviz.h"
#include "viz/http.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] The fetch record
// ------------------------------------------------------------------------------------------------

struct GVgithubFetch {
  // Borrowed, not owned. The thread reaches the cancel flag, the HTTP client and the message queue
  // through it until its very last step, so the record has to outlive the fetch.
  GVdata* data = nullptr;
  // Copies taken by gvGitvizStart, so a setting changed during the fetch does not reach the
  // running thread. avatarDir stays empty without an app path, and then no avatars are fetched.
  std::string repo, apiBase, avatarDir;
  bool plainHttp = false;
  int perPage = 100;
  int connectTimeoutMs = 10000, timeoutMs = 60000;
  std::shared_ptr<GVgithubStore> store = std::make_shared<GVgithubStore>();
  json_t* joined = nullptr;   // the pages' arrays, joined into the first
  bool failed = false;        // a page request failed: nothing is built
  bool rateLimited = false;
  // Number of the last page that added issues, not of requests made: three full pages followed by
  // an empty one leave 3.
  int pages = 0;
  int avatars = 0;
  ~GVgithubFetch() {
    // Still set only when the pages never reached the JSON tree, as after a failed page or a
    // cancel; gvGithubFetch clears the pointer once the tree has them.
    if (joined) json_decref(joined);
  }
};

void gvGitvizProgress(GVdata* d, GVgitvizProgressEvent& n) {
  d = gvData(d);
  d->io.json.pageIndex = n.pages;
  // A note about an unreadable page carries no issue count, so it returns before the counters and
  // the status line, which keep the values of the last good page.
  if (n.notJson) {
    d->io.json.errorLine = n.errorLine;
    snprintf(d->io.json.errorText, sizeof d->io.json.errorText, "%s", n.errorText.c_str());
    return;
  }
  d->io.gitviz.pagesSoFar = n.pages;
  d->io.gitviz.issuesSoFar = n.issues;
  gvPostMsgf(d, kGVmsgLevelStatus, "GitViz: page %d, %d issues so far", n.pages, n.issues);
}

void gvGitvizResult(GVdata* d, GVgitvizEvent& ev) { gvGitvizFetched(d, ev.store, ev.failed, ev.pages, ev.avatars); }

// Asked before each page and each avatar; requests also get a pointer to the same flag. The
// acquire pairs with the release store in gvGitvizShutdown.
static bool gvCancelled(const GVdata* data) { return data->io.gitviz.cancel.load(std::memory_order_acquire); }

// ------------------------------------------------------------------------------------------------
// [SECTION] Pages
// ------------------------------------------------------------------------------------------------

struct GVbodyBuffer {
  std::string text;
  long long cap = 0;
  // Tells a page refused here for its size from a transfer that broke, so that gvGithubPage can
  // report the right reason.
  bool overflow = false;
};

// Appends to the page text; a page past the cap aborts its transfer.
static size_t gvGithubWrite(char* bytes, size_t size, size_t count, void* user) {
  GVbodyBuffer* b = static_cast<GVbodyBuffer*>(user);
  size_t n = size * count;
  if (!b) return 0;
  // Checked before appending, so the text never grows past the cap: a chunk that ends exactly at
  // 33554432 bytes is taken, one byte more is refused whole.
  if ((long long)(b->text.size() + n) > b->cap) {
    b->overflow = true;
    return 0;
  }
  b->text.append(bytes, n);
  return n;
}

// Sets only what pages and avatars share. Each caller adds its own write callback, target, size
// limit and redirect rule.
static GVhttpRequest gvGithubRequest(GVgithubFetch* f) {
  GVhttpRequest r;
  r.allowPlainHttp = f->plainHttp;
  r.cancel = &f->data->io.gitviz.cancel;
  r.connectTimeoutMs = f->connectTimeoutMs;
  r.timeoutMs = f->timeoutMs;
  return r;
}

// The "message" of an error answer, or the first characters of the body.
static std::string gvGithubAnswerText(const std::string& body) {
  json_t* j = json_loadb(body.data(), body.size(), 0, nullptr);
  std::string out;
  // jansson lends the member without a new reference, so only the root is released below, after
  // the text has been copied into out.
  if (j && json_is_object(j) && json_is_string(json_object_get(j, "message")))
    out = json_string_value(json_object_get(j, "message"));
  if (j) json_decref(j);
  if (out.empty()) out = body.substr(0, 120);
  // Line breaks and tabs become spaces, which keeps the message on one line. Without the unsigned
  // cast, UTF-8 bytes from 0x80 up could compare as negative and be blanked too.
  for (char& c : out)
    if ((unsigned char)c < ' ') c = ' ';
  return out.substr(0, 160);
}

// More asks for the next page, Last ends paging and keeps what was joined, Failed makes the whole
// fetch count as failed, earlier pages included.
enum GVpageOutcome { kGVpageMore, kGVpageLast, kGVpageFailed };

// Requests one page, joins its array to the earlier ones and tells the loop in gvGithubFetch
// whether to go on. All network and parse trouble is reported here, so the caller only looks at
// the outcome.
static GVpageOutcome gvGithubPage(GVgithubFetch* f, int page) {
  GVdata* data = f->data;
  GVhttp& http = data->io.http;
  char url[kGVhttpUrlMax];
  char perPage[16];
  snprintf(perPage, sizeof perPage, "%d", f->perPage);
  int n = snprintf(url, sizeof url, "%s/repos/%s/issues?state=%s&per_page=%s&page=%d", f->apiBase.c_str(),
                   f->repo.c_str(), "all", perPage, page);
  // snprintf returns the length it needed, so a value at or past the buffer size means the text
  // was cut. A cut URL could lose digits of the page number and ask for a different page.
  if (n < 0 || n >= (int)sizeof url) {
    gvPostMsg(data, "err 8487 - GitViz request URL too long", kGVmsgLevelError);
    return kGVpageFailed;
  }
  GVbodyBuffer body;
  body.cap = kGVgithubPageMaxBytes;
  GVhttpRequest req = gvGithubRequest(f);
  req.write = gvGithubWrite;
  req.user = &body;
  req.maxBytes = kGVgithubPageMaxBytes;
  req.followRedirects = true;  // a renamed repository answers with a redirect
  if (gvCurlGet(url, &http, http.handle, &req) != 0) {
    // A cancelled transfer also comes back as an error, but it is no news to the user. The outcome
    // hardly matters then, as gvGitvizThread posts no result after a cancel.
    if (gvCancelled(data)) return kGVpageFailed;
    if (body.overflow || req.result == kGVcurlFileSizeExceeded)
      gvPostMsgf(data, kGVmsgLevelError, "err 8492 - GitViz page %d is larger than %lld bytes, not read", page,
                 kGVgithubPageMaxBytes);
    else
      gvPostMsgf(data, kGVmsgLevelError, "err 8490 - GitViz page %d failed: %.160s", page, req.error);
    return kGVpageFailed;
  }
  // The limit is the API's refusal (403 or 429), never an issue that happens to quote it.
  if (req.status >= 400 && gvGithubRateLimited(body.text.data(), body.text.size())) {
    gvPostMsg(data, "warn 8498 - Github API rate limit exceeded", kGVmsgLevelWarning);
    f->rateLimited = true;
    // Last and not Failed, so pages joined before the refusal are still built. Refused on page 1,
    // the store stays empty and gvGitvizFetched leaves the scene as it is.
    return kGVpageLast;
  }
  // Unlike the rate limit this drops everything: a 404 on page 3 also discards pages 1 and 2.
  if (req.status >= 300) {
    gvPostMsgf(data, kGVmsgLevelError, "err 8489 - GitHub answered %ld for page %d: %s", req.status, page,
               gvGithubAnswerText(body.text).c_str());
    return kGVpageFailed;
  }
  if (body.text.empty()) return kGVpageLast;
  json_error_t err;
  json_t* j = json_loadb(body.text.data(), body.text.size(), 0, &err);
  if (!j || !json_is_array(j)) {
    // Not a list of issues: the page adds nothing, and paging ends with what came before.
    if (j) gvPostMsgf(data, kGVmsgLevelError, "err 8491 - GitViz page %d is not a list of issues", page);
    else gvPostMsgf(data, kGVmsgLevelError, "err 8491 - GitViz page %d is not JSON: %.80s (line %d)", page, err.text, err.line);
    GVgitvizProgressEvent note;
    note.pages = page;
    note.notJson = true;
    note.errorText = j ? "not a list of issues" : err.text;
    note.errorLine = j ? 0 : err.line;
    if (j) json_decref(j);
    gvPostGitvizProgress(data, std::move(note));
    return kGVpageLast;
  }
  // Taken before the join, because the short-page test below needs this page's own count and j may
  // already be released by then.
  size_t count = json_array_size(j);
  if (count == 0) {  // the end, however the empty array is spelt
    json_decref(j);
    return kGVpageLast;
  }
  if (!f->joined) {
    // The first page's reference simply moves into joined, hence no decref there.
    f->joined = j;
  } else {
    // Extending takes new references to the elements, so the later page's own array can be
    // released right after.
    json_array_extend(f->joined, j);
    json_decref(j);
  }
  f->pages = page;
  int issues = (int)json_array_size(f->joined);
  GVgitvizProgressEvent note;
  note.pages = page;
  note.issues = issues;
  gvPostGitvizProgress(data, std::move(note));
  // A short page is the last one; and a root past the limit needs no more.
  if ((int)count < f->perPage || issues > kGVgithubMaxIssues) return kGVpageLast;
  // With 100 per page, page 20 brings the total to exactly 2000, which is not past the limit, so
  // page 21 is still requested and shows whether there are more.
  return kGVpageMore;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Avatars
// ------------------------------------------------------------------------------------------------

struct GVfileSink {
  int fd = -1;
  long long bytes = 0;
  long long cap = 0;
  // Set for a failed disk write only; a chunk past the cap is refused without it.
  bool failed = false;
};

static size_t gvAvatarWrite(char* bytes, size_t size, size_t count, void* user) {
  GVfileSink* s = static_cast<GVfileSink*>(user);
  size_t n = size * count;
  // The whole chunk is refused before anything is written, so the file never exceeds the cap of
  // 4194304 bytes.
  if (!s || s->fd < 0 || s->bytes + (long long)n > s->cap) return 0;
  size_t done = 0;
  // write may take less than it was offered: of 16384 bytes it might take 10000, and the next
  // round continues with the other 6384. A call interrupted by a signal is repeated.
  while (done < n) {
    ssize_t w = write(s->fd, bytes + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, since retrying without progress could loop forever.
    if (w <= 0) {
      s->failed = true;
      return 0;
    }
    done += (size_t)w;
  }
  s->bytes += (long long)n;
  return n;
}

// Downloads one avatar to "<dir>/<login>.png" (written beside it and renamed, so a failed
// download never leaves half a file). The path, or "" when there is none.
static std::string gvGithubAvatar(GVgithubFetch* f, GVgithubUser* u, GVcurlHandle* handle) {
  GVdata* data = f->data;
  // The login becomes part of a path below. Only letters, digits and hyphens pass, so it cannot
  // bring in a slash or a dot.
  if (!u->loginOk) {
    gvPostMsgf(data, kGVmsgLevelWarning, "warn 8494 - GitHub login not usable as a file name, no avatar: %.40s", u->login);
    return "";
  }
  if (!*u->avatar_url) return "";
  if (!gvGithubAvatarUrlOk(u->avatar_url, f->apiBase.c_str())) {
    gvPostMsgf(data, kGVmsgLevelWarning, "warn 8493 - avatar of %s not from %s, not fetched", u->login, kGVgithubAvatarHost);
    return "";
  }
  std::string path = f->avatarDir + "/" + u->login + ".png";
  // Kept in the same folder so that the rename stays within one file system and replaces an older
  // avatar in a single step.
  std::string part = path + ".part";
  GVfileSink sink;
  sink.cap = kGVgithubAvatarMaxBytes;
  // O_TRUNC clears what an interrupted run left behind, and O_NOFOLLOW makes the open fail when
  // the name is a symbolic link.
  sink.fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (sink.fd < 0) {
    gvPostMsg(data, "err 8495 - gitviz failed to open image file", kGVmsgLevelError);
    return "";
  }
  GVhttpRequest req = gvGithubRequest(f);
  req.write = gvAvatarWrite;
  req.user = &sink;
  req.maxBytes = kGVgithubAvatarMaxBytes;
  req.followRedirects = false;  // the host was checked; a redirect could name any other
  int rc = gvCurlGet(u->avatar_url, &data->io.http, handle, &req);
  // Closed before the file is renamed or unlinked, whatever the request returned. The result
  // counts because some write errors only show up on close.
  bool closed = close(sink.fd) == 0;
  // Only a 200 with at least one byte is kept. As redirects are not followed, a 302 ends here as
  // well.
  if (rc != 0 || req.status != 200 || !closed || sink.failed || sink.bytes == 0) {
    if (!gvCancelled(data)) {
      if (rc != 0) gvPostMsgf(data, kGVmsgLevelError, "err 8497 - gitviz failed curl_easy_perform : %d", req.result);
      else gvPostMsgf(data, kGVmsgLevelError, "err 8497 - gitviz avatar of %s: answer %ld, %lld bytes", u->login, req.status, sink.bytes);
    }
    unlink(part.c_str());
    return "";
  }
  if (rename(part.c_str(), path.c_str()) != 0) {
    unlink(part.c_str());
    gvPostMsg(data, "err 8495 - gitviz failed to open image file", kGVmsgLevelError);
    return "";
  }
  return path;
}

// Fetches one avatar after another over a single handle. Trouble here never sets failed: the user
// keeps an empty avatarPath and the issues are still built, with that pin untextured.
static void gvGithubAvatars(GVgithubFetch* f) {
  GVdata* data = f->data;
  GVgithubStore& s = *f->store;
  if (s.users.empty()) return;
  if (f->avatarDir.empty() || !gvosMakeDirs(f->avatarDir.c_str())) {
    gvPostMsg(data, "warn 8486 - no avatar folder, avatars not fetched", kGVmsgLevelWarning);
    return;
  }
  GVcurlHandle* handle = gvCurlHandleNew(&data->io.http);  // the page handle stays the pages' own
  if (!handle) {
    gvPostMsg(data, "err 8496 - gitviz failed to easy init curl", kGVmsgLevelError);
    return;
  }
  int done = 0, total = (int)s.users.size();
  for (GVgithubUser& u : s.users) {
    // Leaves the loop instead of returning, so that the handle is still freed below.
    if (gvCancelled(data)) break;
    u.avatarPath = gvGithubAvatar(f, &u, handle);
    if (!u.avatarPath.empty()) f->avatars++;
    // No note for the final user: 120 users give notes at 50 and 100, while 100 users give one at
    // 50 only.
    if (++done % 50 == 0 && done < total) gvPostMsgf(data, kGVmsgLevelStatus, "GitViz: avatars %d of %d", done, total);
  }
  gvCurlHandleFree(&data->io.http, handle);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The fetch thread
// ------------------------------------------------------------------------------------------------

static void gvGithubFetch(GVgithubFetch* f) {
  GVdata* data = f->data;
  gvTermPrintf("repo: %s\n", f->repo.c_str());
  GVpageOutcome outcome = kGVpageMore;
  for (int page = 1; page <= kGVgithubMaxPages && outcome == kGVpageMore; page++) {
    // Returns without setting failed; gvGitvizThread checks the flag again itself and posts
    // nothing.
    if (gvCancelled(data)) return;
    outcome = gvGithubPage(f, page);
  }
  if (outcome == kGVpageFailed) {
    f->failed = true;
    return;
  }
  // Null when no page held an issue. The store then has no users either, and gvGithubAvatars
  // returns at once.
  if (f->joined) {
    GVgithubStore& s = *f->store;
    s.pages = f->pages;
    int count = (int)json_array_size(f->joined);
    gvPostMsgf(data, kGVmsgLevelStatus, "issues count: %d", count);
    if (count > kGVgithubMaxIssues)
      gvPostMsgf(data, kGVmsgLevelError, "err 8944 - kGVgithubMaxIssues Exceeded: the first %d of %d issues are shown",
                 kGVgithubMaxIssues, count);
    gvJSONunpackRoot(&s.tree, f->joined);  // the tree keeps the joined pages alive now
    // The tree holds the reference now; left set, the destructor of the fetch record would release
    // the same JSON a second time.
    f->joined = nullptr;
    // Has to follow the unpack, because the store's texts point into the tree, and precede the
    // avatars, which walk the users it collects.
    gvGithubReadIssues(&s, &s.tree.root);
    if (s.tree.leftOut > 0)
      gvPostMsgf(data, kGVmsgLevelWarning, "warn 8317 - %d JSON values beyond the parser's bounds left out", s.tree.leftOut);
    if (s.unreadable > 0)
      gvPostMsgf(data, kGVmsgLevelWarning, "warn 8318 - %d page entries are not issues, left out", s.unreadable);
  }
  gvGithubAvatars(f);
}

static void gvGitvizThread(void* arg) {
  // Takes over the raw pointer that gvGitvizStart allocated, so the record is freed here.
  std::shared_ptr<GVgithubFetch> f(static_cast<GVgithubFetch*>(arg));
  // Kept apart from f, which is already gone when the running flag is cleared.
  GVdata* data = f->data;
  gvGithubFetch(f.get());
  // Posted after the avatars, so the main thread receives a store this thread no longer writes to.
  if (!gvCancelled(data)) {
    GVgitvizEvent ev;
    ev.store = f->store;
    ev.failed = f->failed;
    ev.pages = f->pages;
    ev.avatars = f->avatars;
    gvPostGitviz(data, std::move(ev));
  }
  f.reset();  // the main thread may hold the store now; the thread's share goes before it says it is done
  // The thread's last use of the record: once gvGitvizShutdown sees false, the HTTP client is
  // released and the record may go, so nothing that uses data can follow.
  data->io.gitviz.running.store(false, std::memory_order_release);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Starting and stopping
// ------------------------------------------------------------------------------------------------

bool gvGitvizStart(GVdata* data) {
  data = gvData(data);
  GVgitviz& g = data->io.gitviz;
  // This and the two setting checks come before running is claimed, so their early returns have
  // nothing to undo.
  if (!gvCurlAvailable(data)) {
    gvPostMsg(data, "err 9004 - GitViz needs libcurl, which is not loaded", kGVmsgLevelError);
    return false;
  }
  bool plain = false;
  if (!gvGithubApiBaseOk(g.apiBase, &plain)) {
    gvPostMsgf(data, kGVmsgLevelError, "err 8484 - GitHub API address not usable (https://host, or http:// on this machine): %.120s",
               g.apiBase);
    return false;
  }
  if (!gvGithubRepoOk(data->io.repo)) {
    gvPostMsgf(data, kGVmsgLevelError, "err 8485 - repo setting is not owner/name: %.120s", data->io.repo);
    return false;
  }
  bool idle = false;
  // Tests and claims in one step, so two requests cannot both start a thread. Each failure from
  // here on must clear the flag, or every later request would be ignored.
  if (!g.running.compare_exchange_strong(idle, true)) {
    gvPostMsg(data, "warn 8483 - GitViz is still fetching, request ignored", kGVmsgLevelWarning);
    return false;
  }
  GVgithubFetch* f = new (std::nothrow) GVgithubFetch();
  if (!f) {
    g.running.store(false);
    gvPostMsg(data, "err 9101 - gvGithubInit malloc failed", kGVmsgLevelError);
    return false;
  }
  f->data = data;
  f->repo = data->io.repo;
  f->apiBase = g.apiBase;
  f->plainHttp = plain;
  f->perPage = g.perPage;
  f->connectTimeoutMs = data->io.http.connectTimeoutMs;
  f->timeoutMs = data->io.http.timeoutMs;
  if (data->io.files.appPath[0]) f->avatarDir = std::string(data->io.files.appPath) + "usr/gitviz/images";
  // Must be cleared before the thread starts, or a cancel left from an earlier shutdown would end
  // the new fetch before its first page.
  g.cancel.store(false);
  g.pagesSoFar = g.issuesSoFar = 0;
  // A started thread owns f and may already have freed it, so f is not touched after success. When
  // no thread started, it is deleted here.
  if (gvosBeginThread(gvGitvizThread, f) == 0) {
    delete f;
    g.running.store(false);
    gvPostMsg(data, "err 8482 - GitViz fetch thread not started", kGVmsgLevelError);
    return false;
  }
  return true;
}

bool gvGitvizShutdown(GVdata* data, double seconds) {
  data = gvData(data);
  if (!data) return true;
  GVgitviz& g = data->io.gitviz;
  g.cancel.store(true, std::memory_order_release);
  double until = gvosGetTime() + seconds;
  while (g.running.load(std::memory_order_acquire) && gvosGetTime() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Read once more, as the thread may have finished just when the time ran out. If it still runs,
  // store and HTTP client are left alone because it may be using them.
  if (g.running.load()) {
    gvTermWrite("warn 8481 - the GitViz fetch did not stop in time, its record is kept\n");
    return false;
  }
  g.store.reset();
  gvCurlShutdown(data);
  return true;
}
