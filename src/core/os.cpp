// The operating-system layer for Linux: /proc for the program's directory, CLOCK_MONOTONIC,
// nanosleep, pthreads, dlopen, opendir/readdir + fnmatch and termios. Everything else in the
// program reaches the platform through here. freeglut is not used in this file: the cursor
// operations call hooks that the window code installs.
//
// [SECTION] Function set
// [SECTION] Application directory and current directory
// [SECTION] Terminal file dialog
// [SECTION] Cursor hooks
// [SECTION] Clock, frame timer, sleep, time stamp
// [SECTION] Threads and shared libraries
// [SECTION] Directory walk
// [SECTION] Terminal key press
#include "core/os.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "core/constants.h"
#include "core/data.h"
#include "core/msg.h"
#include "core/os_dialog.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Function set
// ---------------------------------------------------------------------------------------------

GVos* gvosNew() { return static_cast<GVos*>(calloc(1, sizeof(GVos))); }

void gvosInit(GVos* os) {
  if (!os) return;
  os->getAppPath = gvosGetAppPath;
  os->getModulePath = gvosGetModulePath;
  os->setCWD = gvosSetCWD;
  os->fileDialog = gvosFileDialog;
  os->showCursor = gvosShowCursor;
  os->setCursorPos = gvosSetCursorPos;
  os->getTime = gvosGetTime;
  os->updateTime = gvosUpdateTime;
  os->sleep = gvosSleep;
  os->timeStamp = gvosTimeStamp;
  os->beginThread = gvosBeginThread;
  os->endThread = gvosEndThread;
  os->loadLibrary = gvosLoadLibrary;
  os->getSymbol = gvosGetSymbol;
}

void gvosFree(GVos* os) { free(os); }

// ---------------------------------------------------------------------------------------------
// [SECTION] Application directory and current directory
// ---------------------------------------------------------------------------------------------

static std::once_flag gAppPathOnce;
static char gAppPath[kGVappPathMax] = {};
static int gAppPathLen = 0;

int gvosModuleDirFrom(const char* exePath, int exeLen, char* buf, int bufSize) {
  if (!buf || bufSize <= 0) return -1;
  buf[0] = '\0';
  if (!exePath || exeLen < 0) return -1;
  // A path handed back in two-byte characters has a zero second byte: keep every second byte.
  int step = 1;
  int len = exeLen;
  if (exeLen > 1 && exePath[1] == '\0') {
    step = 2;
    len = exeLen / 2;
  }
  // Cut back to the last separator, which stays.
  int cut = 0;
  for (int i = len - 1; i >= 0; i--) {
    if (exePath[i * step] == '/') {
      cut = i + 1;
      break;
    }
  }
  if (cut > bufSize - 1) return -1;  // does not fit: no partial directory
  for (int i = 0; i < cut; i++) buf[i] = exePath[i * step];
  buf[cut] = '\0';
  return cut;
}

void gvosGetModulePath(char* buf, int* len) {
  if (len) *len = 0;
  if (!buf) return;
  buf[0] = '\0';
  char exe[4096 + 1];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n < 0) {
    gvTermPrintf("err 7360 - gvosGetModulePath readlink failed: %s\n", strerror(errno));
    return;
  }
  if (n >= (ssize_t)sizeof exe - 1) {  // readlink fills the buffer when it truncates
    gvTermPrintf("err 7360 - gvosGetModulePath program path too long\n");
    return;
  }
  exe[n] = '\0';  // readlink does not terminate
  int got = gvosModuleDirFrom(exe, (int)n, buf, kGVappPathMax);
  if (got < 0) {
    buf[0] = '\0';
    gvTermPrintf("err 7360 - gvosGetModulePath directory longer than %d: %s\n", kGVappPathMax - 1, exe);
    return;
  }
  if (len) *len = got;
  gvTermPrintf("CWD Path: %s\n", buf);
}

void gvosGetAppPath(char* buf, int* len) {
  std::call_once(gAppPathOnce, [] { gvosGetModulePath(gAppPath, &gAppPathLen); });
  if (buf) memcpy(buf, gAppPath, (size_t)gAppPathLen + 1);
  if (len) *len = gAppPathLen;
}

void gvosSetCWD(const char* path) {
  // Printed as the original platform did: nonzero for success.
  int ok = path && *path && chdir(path) == 0;
  gvTermPrintf("SetCWD: %d\n", ok);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Terminal file dialog
// ---------------------------------------------------------------------------------------------
// There are no native dialogs here: the dialog asks on the terminal for one line. Nothing is
// started through a shell. Standard input is read with read(2), not stdio, so that no bytes are
// left in a stdio buffer that the key reader (also read(2)) would never see.

constexpr int kGVdialogLineMax = 4096;

enum class GVlineRead { ok, eof, tooLong };

static GVlineRead gvosReadLine(std::string& line) {
  line.clear();
  bool any = false, tooLong = false;
  for (;;) {
    char c;
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    if ((int)line.size() < kGVdialogLineMax) line.push_back(c);
    else tooLong = true;  // keep reading to the end of the line so the next question starts clean
  }
  if (!any) return GVlineRead::eof;
  return tooLong ? GVlineRead::tooLong : GVlineRead::ok;
}

static void gvosTrim(std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) b++;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) e--;
  s = s.substr(b, e - b);
}

static bool gvosIsDir(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Asks one question; false when cancelled. The answer, made absolute against the initial
// directory when it is relative, is left in `path`.
static bool gvosDialogAsk(const char* question, const char* initialDir, std::string& path) {
  const char* dir = initialDir && *initialDir ? initialDir : nullptr;
  gvTermPrintf("Directory: %s\n%s", dir ? dir : "(current directory)", question);
  fflush(stdout);
  std::string answer;
  GVlineRead r = gvosReadLine(answer);
  if (r == GVlineRead::eof) {
    gvTermPrintf("\n");
    return false;
  }
  if (r == GVlineRead::tooLong) {
    gvTermPrintf("File dialog: answer longer than %d characters ignored\n", kGVdialogLineMax);
    return false;
  }
  if (!isatty(0)) gvTermPrintf("\n");  // no echo of the answer: end the prompt's line ourselves
  gvosTrim(answer);
  if (answer.empty()) return false;
  if (answer[0] == '/' || !dir) {
    path = answer;
  } else {
    path = dir;
    if (path.back() != '/') path.push_back('/');
    path += answer;
  }
  if ((int)path.size() > kGVdialogPathMax - 1) {
    gvTermPrintf("File dialog: path longer than %d characters: %.60s...\n", kGVdialogPathMax - 1,
                 path.c_str());
    return false;
  }
  return true;
}

static int gvosOpenDialog(char* buf, const char* initialDir, GVdata* data) {
  std::string path;
  if (!gvosDialogAsk("Open file: ", initialDir, path)) return 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    gvTermPrintf("File not found: %s\n", path.c_str());
    return 0;
  }
  if (S_ISDIR(st.st_mode)) {
    gvTermPrintf("Not a file: %s\n", path.c_str());
    return 0;
  }
  gvPostMsgf(data, kGVmsgLevelStatus, "Open: %s", path.c_str());
  memcpy(buf, path.c_str(), path.size() + 1);
  return 1;
}

static int gvosSaveDialog(char* buf, const char* initialDir) {
  gvTermPrintf("\nSave File Dialog Function Called\n");
  std::string path;
  bool ok = gvosDialogAsk("Save file: ", initialDir, path);
  if (ok) {
    size_t slash = path.rfind('/');
    std::string dirPart = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || gvosIsDir(path.c_str())) {
      gvTermPrintf("Not a file name: %s\n", path.c_str());
      ok = false;
    } else if (!gvosIsDir(dirPart.c_str())) {
      gvTermPrintf("No such directory: %s\n", dirPart.c_str());
      ok = false;
    }
  }
  if (!ok) {
    gvTermPrintf("\nSave Returned False\n");
    return 0;
  }
  memcpy(buf, path.c_str(), path.size() + 1);
  return 1;
}

int gvosFileDialog(char* buf, const char* initialDir, int kind, GVdata* data) {
  if (!buf) return 0;
  if (gvDialogOpens(kind)) return gvosOpenDialog(buf, initialDir, data);
  if (gvDialogSaves(kind)) return gvosSaveDialog(buf, initialDir);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Cursor hooks
// ---------------------------------------------------------------------------------------------

static std::atomic<void (*)(int)> gShowCursorHook{nullptr};
static std::atomic<void (*)(int, int)> gSetCursorPosHook{nullptr};

void gvosSetCursorHooks(void (*show)(int), void (*setPos)(int, int)) {
  gShowCursorHook.store(show);
  gSetCursorPosHook.store(setPos);
}

void gvosShowCursor(int show) {
  if (auto fn = gShowCursorHook.load()) fn(show);
}

void gvosSetCursorPos(int x, int y) {
  if (auto fn = gSetCursorPosHook.load()) fn(x, y);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Clock, frame timer, sleep, time stamp
// ---------------------------------------------------------------------------------------------

double gvosGetTime() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void gvosUpdateTime(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVtiming& t = data->io.timing;
  double now = gvosGetTime();
  if (t.startTime != 0.0) t.deltaTime = now - t.frameTime;
  else t.startTime = now;
  t.frameTime = now;
}

long gvosSleepMs(double seconds) {
  if (!(seconds > 0.0)) return 0;  // negative, zero and NaN: no sleep
  double ms = seconds * 1000.0;
  if (ms >= 1e15) ms = 1e15;       // keep the conversion defined; some 30,000 years
  return (long)ms;
}

void gvosSleep(double seconds) {
  long ms = gvosSleepMs(seconds);
  if (ms <= 0) return;
  struct timespec req, rem;
  req.tv_sec = ms / 1000;
  req.tv_nsec = (ms % 1000) * 1000000L;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

int gvosTimeStampAt(char* buf, const struct tm* local) {
  if (!buf) return 0;
  if (!local) {
    buf[0] = '\0';
    return 0;
  }
  int n = snprintf(buf, 32, "vesk%02d%02d%02d%02d%02d%02d", local->tm_year + 1900 - 2000,
                   local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
  if (n < 0 || n >= 32) {  // only with nonsense fields; never hand back a cut stamp
    buf[0] = '\0';
    return 0;
  }
  return n;
}

int gvosTimeStamp(char* buf) {
  time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) {
    if (buf) buf[0] = '\0';
    return 0;
  }
  return gvosTimeStampAt(buf, &local);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Threads and shared libraries
// ---------------------------------------------------------------------------------------------

namespace {
struct GVthreadStart {
  GVthreadFn fn;
  void* arg;
};
}  // namespace

static void* gvosThreadMain(void* p) {
  GVthreadStart start = *static_cast<GVthreadStart*>(p);
  delete static_cast<GVthreadStart*>(p);
  start.fn(start.arg);
  return nullptr;
}

unsigned long gvosBeginThread(GVthreadFn fn, void* arg) {
  if (!fn) return 0;
  GVthreadStart* start = new (std::nothrow) GVthreadStart{fn, arg};
  if (!start) {
    gvTermPrintf("err 7361 - gvosBeginThread out of memory\n");
    return 0;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, gvosThreadMain, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    gvTermPrintf("err 7361 - gvosBeginThread failed: %s\n", strerror(rc));
    return 0;
  }
  unsigned long id = (unsigned long)tid;
  return id ? id : 1;
}

void gvosEndThread() { pthread_exit(nullptr); }

void* gvosLoadLibrary(const char* name) {
  if (!name || !*name) {
    gvTermPrintf("err 9933 - failed to load library: %s\n", "");
    return nullptr;
  }
  // A system library name ("libcurl.so.4") or an absolute path; a relative path with a
  // separator would load from wherever the current directory happens to be.
  if (name[0] != '/' && strchr(name, '/')) {
    gvTermPrintf("err 9933 - failed to load library: %s\n", name);
    gvTermPrintf("err 9934 - library must be a system name or an absolute path: %s\n", name);
    return nullptr;
  }
  void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    gvTermPrintf("err 9933 - failed to load library: %s\n", name);
    if (why) gvTermPrintf("  %s\n", why);
  }
  return lib;
}

void* gvosGetSymbol(void* lib, const char* name) {
  if (!lib || !name) return nullptr;
  dlerror();
  return dlsym(lib, name);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Directory walk
// ---------------------------------------------------------------------------------------------

GVosFind* gvosNewFind(GVdata* data) {
  GVosFind* find = new (std::nothrow) GVosFind();
  if (!find) {
    gvPostMsg(data, "err 1010 - malloc failed default", kGVmsgLevelError);
    gvTermPrintf("err 1010 - malloc failed at size: %d\n", (int)sizeof(GVosFind));
  }
  return find;
}

static void gvosFindClose(GVosFind* find) {
  if (find->handle) closedir(static_cast<DIR*>(find->handle));
  find->handle = nullptr;
  find->entry = nullptr;
  find->name = nullptr;
  find->isDirectory = 0;
  find->sizeLow = find->sizeHigh = 0;
}

void gvosFreeFind(GVosFind* find) {
  if (!find) return;
  gvosFindClose(find);
  delete find;
}

static bool gvosFindMatches(const GVosFind* find, const char* name) {
  // "*.*" matches every name, also those without a dot, as it did on the original platform.
  if (!find->pattern[0] || strcmp(find->pattern, "*.*") == 0) return true;
  return fnmatch(find->pattern, name, 0) == 0;
}

static bool gvosIsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

static void gvosFindFill(GVosFind* find, struct dirent* e) {
  DIR* d = static_cast<DIR*>(find->handle);
  find->entry = e;
  find->name = e->d_name;
  struct stat st;
  bool haveLink = false;
  struct stat lst;
  // The entry itself decides whether it is a directory: a link to a directory is not walked
  // into, so that a link cycle cannot make a recursive walk endless.
  if (e->d_type == DT_DIR) {
    find->isDirectory = 1;
  } else if (e->d_type == DT_UNKNOWN) {
    haveLink = fstatat(dirfd(d), e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0;
    find->isDirectory = haveLink && S_ISDIR(lst.st_mode);
  } else {
    find->isDirectory = 0;
  }
  // Sizes of files (a link: of what it points to); directories report 0 as they always did.
  unsigned long long size = 0;
  if (!find->isDirectory) {
    if (fstatat(dirfd(d), e->d_name, &st, 0) == 0) {
      if (!S_ISDIR(st.st_mode)) size = (unsigned long long)st.st_size;
    } else if (haveLink || fstatat(dirfd(d), e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0) {
      size = (unsigned long long)lst.st_size;  // a dangling link: the link itself
    }
  }
  find->sizeLow = (uint32_t)(size & 0xffffffffu);
  find->sizeHigh = (uint32_t)(size >> 32);
}

// The next entry that is neither "." nor ".." and matches the pattern; null at the end.
// `sawDotFirst`/`count` let the first call recognise a stream holding nothing but ".".
static struct dirent* gvosFindRead(GVosFind* find, bool* sawDotFirst, int* count) {
  DIR* d = static_cast<DIR*>(find->handle);
  for (;;) {
    struct dirent* e = readdir(d);
    if (!e) return nullptr;
    if (count) {
      if (*count == 0 && sawDotFirst) *sawDotFirst = strcmp(e->d_name, ".") == 0;
      (*count)++;
    }
    if (gvosIsDotName(e->d_name)) continue;
    if (!gvosFindMatches(find, e->d_name)) continue;
    return e;
  }
}

int gvosFindFirstFile(GVosFind* find, const char* dir, const char* pattern) {
  if (!find) return -1;
  gvosFindClose(find);
  find->dir[0] = '\0';
  find->pattern[0] = '\0';
  if (!dir) {
    gvTermPrintf("err 7357 - INVALID_HANDLE_VALUE path: %s\n", "");
    return -1;
  }
  // The search text as the original built it; a pattern may carry a subfolder ("sub/*.csv"),
  // so the folder listed is everything up to its last separator.
  char search[4096];
  int n = pattern ? snprintf(search, sizeof search, "%s/%s", dir, pattern)
                  : snprintf(search, sizeof search, "%s/*.*", dir);
  if (n < 0 || n >= (int)sizeof search) {
    gvTermPrintf("err 7359 - gvosFindFirstFile path too long: %.200s\n", dir);
    return -1;
  }
  char* slash = strrchr(search, '/');  // there is one: the format put it there
  const char* pat = slash + 1;
  if (strlen(pat) >= sizeof find->pattern) {
    gvTermPrintf("err 7359 - gvosFindFirstFile pattern too long: %.200s\n", pat);
    return -1;
  }
  snprintf(find->pattern, sizeof find->pattern, "%s", pat);
  if (slash == search) snprintf(find->dir, sizeof find->dir, "/");
  else {
    *slash = '\0';
    snprintf(find->dir, sizeof find->dir, "%s", search);
  }

  DIR* d = opendir(find->dir);
  if (!d) {
    gvTermPrintf("err 7357 - INVALID_HANDLE_VALUE path: %s\n", dir);
    return -1;
  }
  find->handle = d;
  bool sawDotFirst = false;
  int count = 0;
  struct dirent* e = gvosFindRead(find, &sawDotFirst, &count);
  if (!e) {
    if (sawDotFirst && count == 1) {  // "." and then nothing at all, not even ".."
      gvTermPrintf("err 7358 - gvosFindFirstFile nonsense: %s\n", dir);
      return -1;
    }
    return 0;
  }
  gvosFindFill(find, e);
  return 1;
}

int gvosFindNextFile(GVosFind* find) {
  if (!find || !find->handle) return 0;
  struct dirent* e = gvosFindRead(find, nullptr, nullptr);
  if (!e) {
    find->entry = nullptr;
    find->name = nullptr;
    find->isDirectory = 0;
    find->sizeLow = find->sizeHigh = 0;
    return 0;
  }
  gvosFindFill(find, e);
  return 1;
}

bool gvosFileExists(const char* dir, const char* name) {
  if (!gvosIsDir(dir)) return false;
  char path[4096];
  int n = snprintf(path, sizeof path, "%s%s", dir, name ? name : "");
  if (n < 0 || n >= (int)sizeof path) return false;
  struct stat st;
  return stat(path, &st) == 0;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Terminal key press
// ---------------------------------------------------------------------------------------------

int gvosReadKey() {
  struct termios saved, raw;
  bool tty = isatty(0) && tcgetattr(0, &saved) == 0;
  if (tty) {
    raw = saved;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) != 0) tty = false;
  }
  unsigned char c = 0;
  ssize_t n;
  do {
    n = read(0, &c, 1);
  } while (n < 0 && errno == EINTR);
  if (tty) tcsetattr(0, TCSANOW, &saved);
  return n == 1 ? (int)c : -1;
}

bool gvosMakeDirs(const char* path) {
  if (!path || !*path) return false;
  char buf[4096];
  int n = snprintf(buf, sizeof buf, "%s", path);
  if (n < 0 || n >= (int)sizeof buf) return false;
  for (char* p = buf + 1; *p; p++) {
    if (*p != '/') continue;
    *p = '\0';
    if (mkdir(buf, 0755) != 0 && errno != EEXIST) return false;
    *p = '/';
  }
  if (mkdir(buf, 0755) != 0 && errno != EEXIST) return false;
  struct stat st;
  return stat(buf, &st) == 0 && S_ISDIR(st.st_mode);
}
