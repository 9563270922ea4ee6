// [SECTION] Opening files
// [SECTION] The safe writer
// [SECTION] Files replaced together
// [SECTION] Temporaries of unfinished saves
// [SECTION] Failure points
// [SECTION] Number and text formatting
#include "core/writer.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/data.h"
#include "core/helpers.h"
#include "core/msg.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Opening files
// ------------------------------------------------------------------------------------------------

static bool gvFileNameValid(GVdata* data, const char* path) {
  // The scan stops one byte past the limit, so an overlong path is not read to its end: 259 bytes
  // pass, 260 are refused. A null path counts as empty.
  size_t n = path ? strnlen(path, kGVfileNameMax + 1) : 0;
  if (n == 0 || n > (size_t)kGVfileNameMax) {
    gvPostMsg(data, "warn 7249 - invalid fileName", kGVmsgLevelError);
    return false;
  }
  return true;
}

FILE* gvOpenFile(GVdata* data, const char* path, const char* mode) {
  data = gvData(data);
  if (!gvFileNameValid(data, path)) return nullptr;
  FILE* f = fopen(path, mode ? mode : "r");
  if (!f) gvPostMsgf(data, kGVmsgLevelError, "warn 7888 - could not open file: %.261s", path);
  return f;
}

int gvOpenFileRead(GVdata* data, const char* path) {
  data = gvData(data);
  if (!gvFileNameValid(data, path)) return -1;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) gvPostMsgf(data, kGVmsgLevelError, "warn 7888 - could not open file: %.261s", path);
  return fd;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The safe writer
// ------------------------------------------------------------------------------------------------

static std::atomic<unsigned> gTempSerial{0};

static bool gvFaultAt(const GVfileWriter* w, GVwriteFault stage);

GVfileWriter::~GVfileWriter() { gvWriterAbort(this); }

// Also the last step of a successful save: gvWriterPlace clears temp first, so nothing is
// unlinked. Each released field is reset, so a second call or the destructor finds nothing to do.
// `path` is kept, because gvWriterPlaceAll still reads it after a placement.
void gvWriterAbort(GVfileWriter* w) {
  if (!w) return;
  gvWriterEndLine(w);
  if (w->fd >= 0) close(w->fd);
  w->fd = -1;
  if (w->temp[0]) unlink(w->temp);
  w->temp[0] = '\0';
  w->sealed = false;
  free(w->buf);
  w->buf = nullptr;
  w->cap = w->len = 0;
}

// Call it after gvWriterOpen, which clears lineOpen; a line begun earlier would not get its end.
void gvWriterProgress(GVfileWriter* w) {
  w->progress = true;
  w->lineOpen = true;
  gvTermWrite("Writing...");
}

void gvWriterEndLine(GVfileWriter* w) {
  if (!w->lineOpen) return;
  w->lineOpen = false;
  // A save under 8 MiB reached no mark, so it gets its one "." here.
  gvTermWrite(w->chunks == 0 && w->total > 0 && !w->failed ? ".\n" : "\n");
}

// Overwrites buf and fd without releasing them, so the writer must be new, aborted or finished. On
// any result but kGVwriteOk it holds no buffer, descriptor or temporary.
GVwriteResult gvWriterOpen(GVfileWriter* w, GVdata* data, const char* path, size_t bufSize, size_t reserve,
                           bool private_) {
  data = gvData(data);
  w->data = data;
  w->len = 0;
  w->total = 0;
  w->chunks = 0;
  w->failed = false;
  w->nextMark = 0;
  w->lineOpen = false;
  w->sealed = false;
  w->sync = data ? data->io.files.syncOnSave != 0 : true;
  w->reserve = reserve;
  w->buf = static_cast<char*>(gvTryMalloc(bufSize));
  if (!w->buf) return kGVwriteNoMemory;
  w->cap = bufSize;
  if (!gvFileNameValid(data, path)) {
    gvWriterAbort(w);
    return kGVwriteOpenFailed;
  }
  snprintf(w->path, sizeof w->path, "%s", path);
  // Beside the target, so that the rename stays within one file system and is atomic.
  for (int attempt = 0; attempt < 16; attempt++) {
    // The pid separates processes and the shared counter separates writers on different threads,
    // so two saves of one target get different temporaries.
    unsigned serial = gTempSerial.fetch_add(1);
    int n = snprintf(w->temp, sizeof w->temp, "%s.tmp%d_%u", path, (int)getpid(), serial);
    if (n < 0 || n >= (int)sizeof w->temp) break;
    if (gvFaultAt(w, kGVfaultOpen)) {
      errno = EACCES;
      break;
    }
    // O_EXCL refuses a name that already exists, be it a file or a link, and the loop then tries
    // the next serial. Any other error ends the attempts at once.
    w->fd = open(w->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_ ? 0600 : 0666);
    if (w->fd >= 0 || errno != EEXIST) break;
  }
  if (w->fd < 0) {
    // No file was created under this name, so it is cleared before the abort, which would
    // otherwise unlink someone else's file.
    w->temp[0] = '\0';
    gvPostMsgf(data, kGVmsgLevelError, "warn 7888 - could not open file: %.261s", path);
    gvWriterAbort(w);
    return kGVwriteOpenFailed;
  }
  // The file it replaces keeps its permissions (a file the user made private stays private).
  struct stat old;
  // fchmod is not subject to the umask, so the old mode is carried over exactly. A new target
  // keeps the mode that open gave it.
  if (!private_ && stat(path, &old) == 0 && S_ISREG(old.st_mode)) fchmod(w->fd, old.st_mode & 07777);
  return kGVwriteOk;
}

// Every byte handed to the file passes here.
static bool gvWriteOut(GVfileWriter* w, const char* p, size_t left) {
  // write may take fewer bytes than asked; the loop goes on from where it stopped until all are
  // out.
  while (left > 0) {
    ssize_t n;
    if (gvFaultAt(w, kGVfaultWrite)) {
      // The disk fills half way through this write.
      ssize_t part = left > 1 ? write(w->fd, p, left / 2) : 0;
      if (part > 0) w->total += part;
      errno = ENOSPC;
      n = -1;
    } else {
      n = write(w->fd, p, left);
    }
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is treated as a full disk; retrying it could loop forever.
    if (n <= 0) {
      gvWriterEndLine(w);
      gvPostMsgf(w->data, kGVmsgLevelError, "err 4220 - file write failed after %lld bytes: %.200s", w->total,
                 strerror(n < 0 ? errno : ENOSPC));
      w->failed = true;
      return false;
    }
    p += n;
    left -= (size_t)n;
    w->total += n;
  }
  if (w->progress) {
    // One large write can pass several marks. From 0 to 20 MiB it passes 8 and 16, printing ".-.",
    // and the next mark falls due at 24 MiB.
    while (w->total >= w->nextMark + (long long)kGVwriteChunk) {
      gvTermWrite(w->chunks > 0 ? "-." : ".");
      w->chunks++;
      w->nextMark += (long long)kGVwriteChunk;
    }
  }
  return true;
}

// After a failure, or once the descriptor is closed, the waiting bytes are dropped, so callers
// that keep producing rows do not overrun the buffer.
bool gvWriterFlush(GVfileWriter* w) {
  if (w->failed || w->fd < 0) {
    w->len = 0;
    return false;
  }
  if (w->len == 0) return true;
  bool ok = gvWriteOut(w, w->buf, w->len);
  w->len = 0;
  return ok;
}

bool gvWriterWrite(GVfileWriter* w, const char* text, size_t n) {
  // The buffered bytes go first, or the caller's text would land in the file ahead of what was put
  // before it.
  if (!gvWriterFlush(w)) return false;
  return gvWriteOut(w, text, n);
}

// The caller fills at most `need` bytes at the returned pointer and then reports them with
// gvWriterCommit. The pointer holds good until the next call that flushes, since the buffer is
// then filled from its start again.
char* gvWriterRoom(GVfileWriter* w, size_t need) {
  if (w->failed || !w->buf) return nullptr;
  if (w->cap - w->len < need) {
    if (!gvWriterFlush(w)) return nullptr;
    // The buffer is empty by now, so no further flush can help. The whole writer is marked failed,
    // which makes gvWriterSeal drop the file instead of keeping it with a row missing.
    if (w->cap < need) {
      gvPostMsg(w->data, "err 4221 - write buffer smaller than one row", kGVmsgLevelError);
      w->failed = true;
      return nullptr;
    }
  }
  return w->buf + w->len;
}

// Returns nothing: a flush that fails here shows up as null from the next gvWriterRoom, or as
// kGVwriteShort from gvWriterSeal.
void gvWriterCommit(GVfileWriter* w, size_t n) {
  w->len += n;
  // One write per chunk of at least 8 MiB, so that no table, however large, outgrows the buffer.
  if (w->len >= kGVwriteChunk) gvWriterFlush(w);
}

// Text longer than the buffer is cut into pieces: 10 bytes through an empty 4-byte buffer go out
// as 4 and 4, and the last 2 wait for the next flush.
bool gvWriterPut(GVfileWriter* w, const char* text, size_t n) {
  while (n > 0) {
    size_t room = w->cap - w->len;
    if (room == 0) {
      if (!gvWriterFlush(w)) return false;
      room = w->cap;
    }
    if (w->failed || !w->buf) return false;
    size_t k = n < room ? n : room;
    memcpy(w->buf + w->len, text, k);
    w->len += k;
    text += k;
    n -= k;
  }
  if (w->len >= kGVwriteChunk) gvWriterFlush(w);
  return !w->failed;
}

GVwriteResult gvWriterSeal(GVfileWriter* w) {
  bool flushed = gvWriterFlush(w);
  gvWriterEndLine(w);
  GVwriteResult result = kGVwriteOk;
  if (!flushed || w->failed) {
    result = kGVwriteShort;
  } else if (w->total <= 0) {
    // A file without a single byte counts as a failure, so an empty result does not replace a good
    // target.
    result = kGVwriteEmpty;
  } else if (w->sync) {
    // The sync has to come before the rename: otherwise a power cut could leave the new name
    // pointing at data that never reached the disk.
    int rc = gvFaultAt(w, kGVfaultSync) ? (errno = EIO, -1) : fsync(w->fd);
    // EINVAL means that this kind of file cannot be synced, which is not a lost write.
    if (rc != 0 && errno != EINVAL) {
      // The data may not have reached the disk: reported like a failed close.
      gvTermPrintf(" err 4286 - file close result: %d\n", errno);
      result = kGVwriteCloseFailed;
    }
  }
  int rc = w->fd >= 0 ? close(w->fd) : -1;
  // Cleared whatever close said, so that the abort below does not close the same number again,
  // which another thread may have been given meanwhile.
  w->fd = -1;
  if (rc != 0 && result == kGVwriteOk) {
    gvTermPrintf(" err 4286 - file close result: %d\n", rc);
    result = kGVwriteCloseFailed;
  }
  if (result != kGVwriteOk) {
    gvWriterAbort(w);
    return result;
  }
  w->sealed = true;
  free(w->buf);  // the temporary is all that is left to keep
  w->buf = nullptr;
  w->cap = w->len = 0;
  return kGVwriteOk;
}

GVwriteResult gvWriterPlace(GVfileWriter* w) {
  if (!w->sealed || !w->temp[0]) {
    gvWriterAbort(w);
    return kGVwriteRenameFailed;
  }
  // rename swaps the target in one step: other programs see either the old file or the new one,
  // and a failure leaves the old one untouched.
  int rc = gvFaultAt(w, kGVfaultRename) ? (errno = EACCES, -1) : rename(w->temp, w->path);
  if (rc != 0) {
    gvPostMsgf(w->data, kGVmsgLevelError, "err 4222 - could not replace %.200s: %.40s", w->path, strerror(errno));
    gvWriterAbort(w);
    return kGVwriteRenameFailed;
  }
  w->temp[0] = '\0';  // it is the target now
  gvWriterAbort(w);
  return kGVwriteOk;
}

GVwriteResult gvWriterFinish(GVfileWriter* w) {
  // On failure gvWriterSeal has already released everything, so its result is passed on as it is.
  GVwriteResult r = gvWriterSeal(w);
  return r == kGVwriteOk ? gvWriterPlace(w) : r;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Files replaced together
// ------------------------------------------------------------------------------------------------

// A second name for the file at path (a hard link beside it), so that it can come back after
// its replacement; "" when the file system cannot link.
static std::string gvKeepPrevious(const char* path) {
  // The names have the same form as the writer's temporaries, so gvRemoveStaleTemps also
  // recognises a link left by a killed process.
  for (int attempt = 0; attempt < 16; attempt++) {
    char name[sizeof GVfileWriter::path + 32];
    int n = snprintf(name, sizeof name, "%s.tmp%d_%u", path, (int)getpid(), gTempSerial.fetch_add(1));
    if (n < 0 || n >= (int)sizeof name) return std::string();
    // A link rather than a rename: the target stays reachable under its own name until its
    // replacement arrives.
    if (link(path, name) == 0) return name;
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

// With three writers and the second failing, placed is 1: the second has cleaned up after itself
// in gvWriterPlace, the third is aborted, and the first gets its previous file back.
bool gvWriterPlaceAll(GVfileWriter* const* writers, int n) {
  std::vector<std::string> previous((size_t)(n > 0 ? n : 0));
  std::vector<bool> existed((size_t)(n > 0 ? n : 0), false);
  // All previous files are linked before the first placement, since a placement removes the old
  // file's own name.
  for (int i = 0; i < n; i++) {
    struct stat st;
    existed[i] = lstat(writers[i]->path, &st) == 0;
    if (existed[i]) previous[i] = gvKeepPrevious(writers[i]->path);
  }
  int placed = 0;
  while (placed < n && gvWriterPlace(writers[placed]) == kGVwriteOk) placed++;
  bool whole = placed == n;
  if (!whole) {
    for (int i = placed + 1; i < n; i++) gvWriterAbort(writers[i]);
    for (int i = 0; i < placed; i++) {
      const char* path = writers[i]->path;
      bool back;
      if (!existed[i]) {
        // There was no file before, so going back means removing the new one; one that is already
        // gone is just as good.
        back = unlink(path) == 0 || errno == ENOENT;
      } else {
        back = !previous[i].empty() && rename(previous[i].c_str(), path) == 0;
        // The rename used up the second name, so the clean-up below must not look for it.
        if (back) previous[i].clear();
      }
      if (!back)
        gvPostMsgf(writers[i]->data, kGVmsgLevelError, "err 4226 - the previous %.200s could not be put back",
                   path);
    }
  }
  for (const std::string& p : previous)
    if (!p.empty()) unlink(p.c_str());
  return whole;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Temporaries of unfinished saves
// ------------------------------------------------------------------------------------------------

long gvTempOwner(const char* name, const char* target) {
  if (!name) return -1;
  const char* rest;
  if (target) {
    size_t t = strlen(target);
    if (t == 0 || strncmp(name, target, t) != 0 || strncmp(name + t, ".tmp", 4) != 0) return -1;
    rest = name + t + 4;
  } else {
    const char* at = strstr(name, ".csv.tmp");
    // A name that starts with the marker has no target in front of it and is refused.
    if (!at || at == name) return -1;
    while (const char* next = strstr(at + 1, ".csv.tmp")) at = next;
    rest = at + 8;
  }
  long pid = 0;
  const char* s = rest;
  for (; *s >= '0' && *s <= '9'; s++) {
    pid = pid * 10 + (*s - '0');
    // Checked after each digit, so a long run of digits can neither overflow nor give a number too
    // large for a pid.
    if (pid > INT_MAX) return -1;
  }
  // A pid of 0 is refused too: kill would take it as the caller's whole process group.
  if (s == rest || *s != '_' || pid <= 0) return -1;
  const char* serial = ++s;
  while (*s >= '0' && *s <= '9') s++;
  // At least one serial digit must follow the "_", and nothing after the digits, so names that
  // merely begin alike are left alone.
  return s > serial && *s == '\0' ? pid : -1;
}

// Signal 0 delivers nothing and just checks that the process exists. A pid reused by another
// program counts as running, so that temporary stays. An earlier run may have had our own pid,
// which is why the caller decides about it.
static bool gvProcessGone(long pid, bool ownIsGone) {
  if (pid == (long)getpid()) return ownIsGone;
  return kill((pid_t)pid, 0) != 0 && errno == ESRCH;  // EPERM: it runs, as someone else
}

int gvRemoveStaleTemps(GVdata* data, const char* folder, const char* const* targets, int count, bool ownIsGone) {
  data = gvData(data);
  if (!folder || !folder[0]) return 0;
  DIR* dir = opendir(folder);
  if (!dir) return 0;  // no folder yet: nothing was ever saved there
  std::string base = folder;
  if (base.back() != '/') base += '/';
  int removed = 0;
  while (struct dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    long pid = -1;
    if (!targets) {
      pid = gvTempOwner(name, nullptr);
    } else {
      // Stops at the first target the name belongs to.
      for (int i = 0; i < count && pid < 0; i++) pid = gvTempOwner(name, targets[i]);
    }
    if (pid < 0 || !gvProcessGone(pid, ownIsGone)) continue;
    std::string path = base + name;
    struct stat st;
    // lstat does not follow links, so a link or a folder with a matching name is left in place.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlink(path.c_str()) == 0) {
      removed++;
      gvPostMsgf(data, kGVmsgLevelWarning, "warn 4225 - removed the temporary file of an unfinished save: %.200s",
                 path.c_str());
    }
  }
  closedir(dir);
  return removed;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Failure points
// ------------------------------------------------------------------------------------------------

namespace {
// Guards the suffix text. The stage is atomic so that gvFaultAt can turn down a stage that is not
// set without taking the lock.
std::mutex gFaultLock;
char gFaultSuffix[256];
std::atomic<int> gFaultStage{kGVfaultNone};
}  // namespace

void gvWriterSetFault(const char* suffix, GVwriteFault stage) {
  std::lock_guard<std::mutex> hold(gFaultLock);
  snprintf(gFaultSuffix, sizeof gFaultSuffix, "%s", suffix ? suffix : "");
  // Stored after the text, and a null suffix switches the failure off whatever the stage.
  gFaultStage.store(suffix ? stage : kGVfaultNone, std::memory_order_release);
}

static bool gvFaultAt(const GVfileWriter* w, GVwriteFault stage) {
  if (gFaultStage.load(std::memory_order_acquire) != stage) return false;
  std::lock_guard<std::mutex> hold(gFaultLock);
  size_t n = strlen(gFaultSuffix), m = strlen(w->path);
  // Compares the end of the target's path: for "maps/node.csv" and the suffix "node.csv", 13 - 8 =
  // 5, so the comparison starts at the "n".
  return n <= m && strcmp(w->path + m - n, gFaultSuffix) == 0;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Number and text formatting
// ------------------------------------------------------------------------------------------------

// Two digits at a time: "00" .. "99".
static const char kGVdigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Four digits are taken off per division: 1234567 becomes 123 with n = 5, and 123 < 1000 gives 5 +
// 2 = 7. Zero counts as one digit.
static inline int gvDigitCount(unsigned long long v) {
  int n = 1;
  for (;;) {
    if (v < 10) return n;
    if (v < 100) return n + 1;
    if (v < 1000) return n + 2;
    if (v < 10000) return n + 3;
    v /= 10000;
    n += 4;
  }
}

// The `digits` digits of v, which has exactly that many.
static inline void gvPutDigits(char* out, unsigned long long v, int digits) {
  char* p = out + digits;
  // Filled from the right: 12345 writes "45", then "23", and leaves 1 for the single digit in
  // front. `digits` must be the exact count, or the text would not begin at out.
  while (v >= 100) {
    unsigned k = (unsigned)(v % 100) * 2;
    v /= 100;
    p -= 2;
    p[0] = kGVdigitPairs[k];
    p[1] = kGVdigitPairs[k + 1];
  }
  if (v >= 10) {
    p -= 2;
    p[0] = kGVdigitPairs[v * 2];
    p[1] = kGVdigitPairs[v * 2 + 1];
  } else {
    *--p = (char)('0' + v);
  }
}

static inline int gvFormatUnsigned(char* out, unsigned long long v) {
  int n = gvDigitCount(v);
  gvPutDigits(out, v, n);
  return n;
}

int gvFormatInt(char* out, int v) {
  // A negative v becomes a huge unsigned number, so this one test covers exactly 0 to 9.
  if ((unsigned)v < 10u) {
    out[0] = (char)('0' + v);
    return 1;
  }
  if (v < 0) {
    out[0] = '-';
    // Negated as unsigned, since -INT_MIN does not fit an int: -2147483648 gives 2147483648 here.
    return 1 + gvFormatUnsigned(out + 1, 0ULL - (unsigned long long)(long long)v);
  }
  return gvFormatUnsigned(out, (unsigned long long)v);
}

int gvFormatInt64(char* out, long long v) {
  if (v < 0) {
    out[0] = '-';
    // The same holds for the smallest long long, whose magnitude fits only the unsigned type.
    return 1 + gvFormatUnsigned(out + 1, 0ULL - (unsigned long long)v);
  }
  return gvFormatUnsigned(out, (unsigned long long)v);
}

int gvFormatFloat(char* out, float v) {
  // The two values most fields hold.
  if (v == 0.0f && !std::signbit(v)) {
    memcpy(out, "0.000000", 8);
    return 8;
  }
  if (v == 1.0f) {
    memcpy(out, "1.000000", 8);
    return 8;
  }
  double d = v;
  // A float times 10^6 is exact in a double (24 + 14 significant bits), so rounding it once to
  // an integer is exactly what printf does with the exact decimal value (ties to even, the
  // default rounding mode). Values beyond 2^63 / 10^6, infinities and NaN go to printf itself.
  double a = std::fabs(d);
  // Written as a negation so that NaN, for which every comparison is false, takes this branch too.
  // Below the limit the scaled value stays under 9.0e18, which fits the 64-bit integer.
  if (!(a < 9.0e12)) {
    char tmp[kGVfloatTextMax + 8];
    int n = snprintf(tmp, sizeof tmp, "%f", d);
    if (n < 0) n = 0;
    if (n > kGVfloatTextMax) n = kGVfloatTextMax;
    memcpy(out, tmp, (size_t)n);
    return n;
  }
  int n = 0;
  if (std::signbit(d)) out[n++] = '-';
  double scaled = a * 1e6;
  unsigned long long q = (unsigned long long)scaled;  // truncated; the rest is exact too
  double rest = scaled - (double)q;
  // Ties go to the even neighbour: 0.0078125 scales to 7812.5 and stays 7812, while 0.0234375
  // scales to 23437.5 and becomes 23438.
  if (rest > 0.5 || (rest == 0.5 && (q & 1))) q++;
  // Split after the rounding, so that a carry reaches the whole part: 0.99999994 rounds to 1000000
  // and gives "1.000000".
  unsigned long long whole = q / 1000000ULL;
  unsigned frac = (unsigned)(q - whole * 1000000ULL);
  n += gvFormatUnsigned(out + n, whole);
  out[n++] = '.';
  // Six places, leading zeros included, two at a time.
  unsigned hi = frac / 10000, mid = (frac / 100) % 100, lo = frac % 100;
  // For frac = 7812 the pairs are 00, 78 and 12, giving "007812".
  char* p = out + n;
  p[0] = kGVdigitPairs[hi * 2];
  p[1] = kGVdigitPairs[hi * 2 + 1];
  p[2] = kGVdigitPairs[mid * 2];
  p[3] = kGVdigitPairs[mid * 2 + 1];
  p[4] = kGVdigitPairs[lo * 2];
  p[5] = kGVdigitPairs[lo * 2 + 1];
  return n + 6;
}

// The text a"b becomes "a""b", 6 characters. Null text gives just the two quotes.
int gvQuoteText(char* out, size_t outSize, const char* text) {
  // Two quotes and the terminator need 3 bytes; a smaller buffer gets an empty string if it has
  // any room at all.
  if (!out || outSize < 3) {
    if (out && outSize) out[0] = '\0';
    return 0;
  }
  size_t n = 0;
  out[n++] = '"';
  for (const char* s = text ? text : ""; *s; s++) {
    char c = *s;
    if (c == '\r' || c == '\n') c = ' ';
    size_t need = c == '"' ? 2 : 1;
    // Counting both halves of a doubled quote together means it is never cut in two. With outSize
    // 5, abc is cut to "ab" in its quotes, which with the terminator fills all 5 bytes.
    if (n + need + 2 > outSize) break;  // the closing quote and the terminator always fit
    out[n++] = c;
    if (c == '"') out[n++] = '"';
  }
  out[n++] = '"';
  out[n] = '\0';
  return (int)n;
}
