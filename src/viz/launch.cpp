// [SECTION] Targets of a node's record
// [SECTION] Checking a target
// [SECTION] Starting the launcher
// [SECTION] Open record, open record file
#include "viz/launch.h"

#include <limits.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/data.h"
#include "core/msg.h"
#include "core/os.h"
#include "io/io.h"
#include "render/textbox.h"
#include "scene/node.h"
#include "viz/gitviz.h"  // which nodes are GitViz nodes

// Handed to posix_spawnp so that a started program inherits this program's environment. POSIX
// leaves the declaration to the user.
extern char** environ;

constexpr int kGVtitleScanMax = 333;           // a link's target lies within the title's text

static bool gvAllowExecutables(GVdata* data) {
  GVlaunch& l = data->io.launch;
  // A negative value means not read yet. The environment is read once and the answer kept, so
  // later changes to the variable have no effect; only the exact text "1" allows executables.
  if (l.allowExecutables < 0) {
    const char* allow = getenv("VESK_LAUNCH_EXECUTABLES");
    l.allowExecutables = allow && strcmp(allow, "1") == 0 ? 1 : 0;
  }
  return l.allowExecutables == 1;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Targets of a node's record
// ---------------------------------------------------------------------------------------------

static const char* gvNodeTitle(GVdata* data, const GVnode* n) {
  const GVtextBox* tag = gvNodeTagBox(n, data);
  // A node without a tag box reads as an empty title, so callers can compare the text without a
  // null check.
  return tag ? tag->text : "";
}

// "owner/name" of letters, digits, '.', '_' and '-': anything else would change the URL's path.
static bool gvRepoIsPlain(const char* repo) {
  int slashes = 0, n = 0;
  for (const char* p = repo; *p; p++, n++) {
    char c = *p;
    if (c == '/') slashes++;
    else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-'))
      return false;
  }
  // The shortest name that passes is "a/b", with n at 3. "owner/", "/name" and "a/b/c" are
  // refused.
  return slashes == 1 && n > 2 && repo[0] != '/' && repo[n - 1] != '/';
}

// Takes the result of snprintf, which is the length the full text needs. A length equal to the
// size means the text was cut to make room for the terminator, and a negative one means an error.
static bool gvFits(int n, int size) { return n >= 0 && n < size; }

bool gvRecordTarget(GVdata* data, const GVnode* node, char* out, int outSize, int* err) {
  data = gvData(data);
  *err = 0;
  if (!out || outSize < 1) return false;
  out[0] = '\0';
  if (!node) return false;
  const char* title = gvNodeTitle(data, node);
  // A GitViz node opens its issue: its title is remote text and must not choose the target.
  if (gvIsGitvizNode(node)) {
    if (!gvRepoIsPlain(data->io.repo)) {
      *err = 7605;
      return false;
    }
    int n = snprintf(out, (size_t)outSize, "%s/%s/issues/%" PRId64, data->io.launch.webHost, data->io.repo,
                     node->record_id);
    // The text in out is cut in this case, so it must not be used when the result is false.
    if (!gvFits(n, outSize)) *err = 7602;
    return *err == 0;
  }
  static const char kHref[] = "<a href=\"";
  if (strncmp(title, kHref, sizeof kHref - 1) == 0) {
    const char* from = title + sizeof kHref - 1;
    const char* end = from;
    while (*end && *end != '"' && end - title < kGVtitleScanMax) end++;
    // The scan stopped at the end of the title or at the limit. The limit counts from the start of
    // the title, so after the 9 characters of the opening tag a target can have up to 324.
    if (*end != '"') {
      *err = 7601;
      return false;
    }
    int n = (int)(end - from);
    if (!gvFits(n, outSize)) {
      *err = 7602;
      return false;
    }
    memcpy(out, from, (size_t)n);
    out[n] = '\0';
    return true;
  }
  if (strncasecmp(title, "www.", 4) == 0) {
    int n = snprintf(out, (size_t)outSize, "https://%s", title);  // a bare host is a web page
    if (!gvFits(n, outSize)) *err = 7602;
    return *err == 0;
  }
  // Four letters are enough here and the full form is left to gvLaunchCheck: a title "httpd.conf"
  // also takes this path and is then looked up as a file.
  if (strncasecmp(title, "http", 4) == 0) {
    int n = snprintf(out, (size_t)outSize, "%s", title);
    if (!gvFits(n, outSize)) *err = 7602;
    return *err == 0;
  }
  if (!data->io.url[0]) {
    *err = 7603;
    return false;
  }
  // The id follows the base text directly, so the setting must bring its own separator: a base
  // ending in "id=" and record 42 give "id=42".
  int n = snprintf(out, (size_t)outSize, "%s%" PRId64, data->io.url, node->record_id);
  if (!gvFits(n, outSize)) *err = 7602;
  return *err == 0;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Checking a target
// ---------------------------------------------------------------------------------------------

static bool gvIsWebUrl(const char* t) {
  const char* rest = nullptr;
  if (strncasecmp(t, "http://", 7) == 0) rest = t + 7;
  else if (strncasecmp(t, "https://", 8) == 0) rest = t + 8;
  // Needs at least one character of host after the slashes. For any other scheme rest is still
  // null, and the text is then treated as a file name.
  return rest && *rest && *rest != '/';
}

// An executable file, or a desktop entry (which a launcher would run): started only when allowed.
static bool gvIsRunnable(const char* path, const struct stat& st) {
  // Limited to regular files because on a directory the execute bits mean permission to enter it.
  if (S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) return true;
  size_t n = strlen(path);
  // The suffix has 8 characters, and the length test keeps the pointer from starting before the
  // path.
  return n >= 8 && strcasecmp(path + n - 8, ".desktop") == 0;
}

// Returns 0 or the code that gvLaunchRefused turns into a message. A web URL passes unchanged,
// while a local file is replaced in target by its resolved path; on failure target is left as it
// was.
int gvLaunchCheck(GVdata* data, char* target, int targetSize) {
  data = gvData(data);
  if (!target || !*target) return 7604;
  if (target[0] == '-') return 7606;  // would be read as an option
  for (const char* p = target; *p; p++)
    if ((unsigned char)*p < 32 || *p == 127) return 7607;
  if (gvIsWebUrl(target)) return 0;
  // A local file: relative names are taken from the application folder.
  char joined[PATH_MAX];
  int n = target[0] == '/' ? snprintf(joined, sizeof joined, "%s", target)
                           : snprintf(joined, sizeof joined, "%s%s", data->io.files.appPath, target);
  if (!gvFits(n, (int)sizeof joined)) return 7602;
  char real[PATH_MAX];
  struct stat st;
  // realpath follows symbolic links and removes "..", so the checks below judge the file itself
  // and not the name of a link to it. It also fails when the file does not exist.
  if (!realpath(joined, real) || stat(real, &st) != 0) return 7608;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 7608;
  if (gvIsRunnable(real, st) && !gvAllowExecutables(data)) return 7609;
  // The resolved path can be longer than the name it came from, so it is measured again before it
  // overwrites target.
  if (!gvFits((int)strlen(real), targetSize)) return 7602;
  snprintf(target, (size_t)targetSize, "%s", real);
  return 0;
}

// The target is printed for 7606, 7608 and 7609 only, so gvOpenRecord can pass an empty text for
// errors from gvRecordTarget.
static void gvLaunchRefused(GVdata* data, int err, const char* target) {
  switch (err) {
    case 7601: gvPostMsg(data, "err 7601 - tag link has no closing quote, nothing opened", kGVmsgLevelError); break;
    case 7602: gvPostMsg(data, "err 7602 - record target too long, nothing opened", kGVmsgLevelError); break;
    case 7603: gvPostMsg(data, "err 7603 - no record browser URL set (-u), nothing opened", kGVmsgLevelError); break;
    case 7604: gvPostMsg(data, "err 7604 - empty record target, nothing opened", kGVmsgLevelError); break;
    case 7605: gvPostMsgf(data, kGVmsgLevelError, "err 7605 - repository setting is not owner/name: %.100s", data->io.repo); break;
    case 7606: gvPostMsgf(data, kGVmsgLevelError, "err 7606 - target begins with '-', not opened: %.100s", target); break;
    case 7607: gvPostMsg(data, "err 7607 - target holds control characters, not opened", kGVmsgLevelError); break;
    case 7608: gvPostMsgf(data, kGVmsgLevelError, "err 7608 - not a web page or an existing file, not opened: %.100s", target); break;
    case 7609: gvPostMsgf(data, kGVmsgLevelError, "err 7609 - executables from tags are not started: %.100s", target); break;
    default: gvPostMsgf(data, kGVmsgLevelError, "err %d - record not opened", err); break;
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Starting the launcher
// ---------------------------------------------------------------------------------------------

namespace {
constexpr int kGVlaunchArgMax = 4;
struct GVlaunchJob {
  // One slot more than the arguments, all null at the start, so the list keeps the null end that
  // posix_spawnp needs. The destructor can also free a partly filled job, because free accepts
  // null.
  char* argv[kGVlaunchArgMax + 1] = {};
  ~GVlaunchJob() {
    for (char* a : argv) free(a);
  }
};
}  // namespace

// The launcher thread touches nothing of the record: it may outlive a closing program.
static void gvLaunchThread(void* arg) {
  // The thread owns the job from here and deletes it at the end.
  GVlaunchJob* job = static_cast<GVlaunchJob*>(arg);
  pid_t pid = 0;
  // Searches PATH when the name has no slash. No shell is involved, so a target with spaces or
  // quotes arrives as a single argument.
  int rc = posix_spawnp(&pid, job->argv[0], nullptr, nullptr, job->argv, environ);
  if (rc != 0) {
    gvTermPrintf("err 7611 - cannot start %.64s: %s\n", job->argv[0], strerror(rc));
  } else {
    int status = 0;
    // Waits for the child so that it does not remain as a zombie, and starts over when a signal
    // interrupts the wait. The thread lives as long as the program it started.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  delete job;
}

// True means that the thread was started, not the program: a failed spawn is reported later by the
// thread as 7611.
bool gvLaunchDetached(const char* const* argv) {
  if (!argv || !argv[0]) return false;
  GVlaunchJob* job = new (std::nothrow) GVlaunchJob;
  if (!job) return false;
  for (int i = 0; i < kGVlaunchArgMax && argv[i]; i++) {
    // The strings are copied because callers pass buffers from their own stack, which may be gone
    // before the thread reads them.
    job->argv[i] = strdup(argv[i]);
    if (!job->argv[i]) {
      delete job;
      return false;
    }
  }
  // The job changes hands only if the thread starts; after that it may already be deleted and must
  // not be touched here.
  if (gvosBeginThread(gvLaunchThread, job) == 0) {
    delete job;
    return false;
  }
  return true;
}

static void gvOpenWithLauncher(GVdata* data, const char* target) {
  const char* argv[] = {data->io.launch.launcher, target, nullptr};
  if (!gvLaunchDetached(argv)) gvPostMsg(data, "err 7612 - launcher thread not started", kGVmsgLevelError);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Open record, open record file
// ---------------------------------------------------------------------------------------------

void gvOpenRecord(GVdata* data) {
  data = gvData(data);
  GVnode* n = data->map.active;
  if (!n) return;
  char target[kGVlaunchTargetMax];
  int err = 0;
  if (!gvRecordTarget(data, n, target, sizeof target, &err)) {
    if (err) gvLaunchRefused(data, err, "");
    return;
  }
  char shown[kGVlaunchTargetMax];
  // Keeps the target as the record gave it for the refusal message, since gvLaunchCheck may
  // rewrite its argument.
  snprintf(shown, sizeof shown, "%s", target);
  err = gvLaunchCheck(data, target, sizeof target);
  if (err) {
    gvLaunchRefused(data, err, shown);
    return;
  }
  gvPostMsgf(data, kGVmsgLevelStatus, "start %s", target);
  gvOpenWithLauncher(data, target);
}

bool gvTitleIsPath(const char* title) {
  if (!title || !title[0]) return false;
  // Either an absolute path or a drive letter form such as "C:". For a title of one character,
  // title[1] is the terminator, so the read stays inside the text.
  return title[0] == '/' || title[1] == ':';
}

// Returns true on every path, so the result does not tell whether anything was opened; refusals
// show up only as messages.
bool gvOpenRecordFile(GVdata* data) {
  data = gvData(data);
  GVnode* n = data->map.active;
  if (gvIsGitvizNode(n)) {  // an issue title is remote text: it never names a local file
    gvOpenRecord(data);
    return true;
  }
  const char* title = gvNodeTitle(data, n);
  if (!gvTitleIsPath(title)) return true;
  char path[kGVtextBoxMax + 1];
  snprintf(path, sizeof path, "%s", title);
  gvPostMsg(data, path, kGVmsgLevelStatus);
  int category = 0;
  gvFileTypeByExt(&category, path, data);
  if (category == kGVcatTable) {
    gvFileOpenUntrusted(data, path);  // loaded into the scene, never handed to a program
    return true;
  }
  char target[kGVlaunchTargetMax];
  snprintf(target, sizeof target, "%s", path);
  int err = gvLaunchCheck(data, target, sizeof target);
  // The category comes from the file extension, while gvLaunchCheck looks at mode bits and
  // ".desktop". This line holds back a file that is executable by extension but carries no execute
  // bit.
  if (err == 0 && category == kGVcatExecutable && !gvAllowExecutables(data)) err = 7609;
  if (err) {
    gvLaunchRefused(data, err, path);
    return true;
  }
  struct stat st;
  // target is now the resolved path, and gvLaunchCheck does not hand out its stat result, so the
  // file is examined again. A runnable file gets no arguments; other files go to the launcher
  // below.
  if (stat(target, &st) == 0 && gvIsRunnable(target, st)) {  // allowed by the setting: started directly
    gvPostMsgf(data, kGVmsgLevelStatus, "start %s", target);
    const char* argv[] = {target, nullptr};
    if (!gvLaunchDetached(argv)) gvPostMsg(data, "err 7612 - launcher thread not started", kGVmsgLevelError);
    return true;
  }
  gvPostMsgf(data, kGVmsgLevelStatus, "start %s", target);
  gvOpenWithLauncher(data, target);
  return true;
}
