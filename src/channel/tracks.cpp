// [SECTION] Start-up and release
// [SECTION] The tracks reader: lines, fields, rows
// [SECTION] Columns and header names
// [SECTION] The track loader thread
// [SECTION] Stepping and applying
//
// A tracks file is CSV text whose columns are tracks. The loader thread streams it into a ring
// of kGVtrackRows rows per column, every value stored as float, byte and int, and waits while
// the ring is full until the frame moves its read index on. The frame steps the read index once
// per period and copies the current row into every subscribed node field.
#include <chrono>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "channel/channel.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "core/writer.h"
#include "io/io.h"
#include "scene/node.h"

// The loader's hand-over slot: a tracks file opened by the main thread waits here until the
// loader takes it at its next row.
struct GVtrackLoader {
  std::mutex lock;
  int pendingFd = -1;           // guarded by lock
  char* pendingPath = nullptr;  // guarded by lock
  std::atomic<bool> pending{false};
  std::atomic<bool> running{false};  // a loader thread exists
  std::atomic<bool> cancel{false};   // shutdown: the loader stops at its next row
};

// ------------------------------------------------------------------------------------------------
// [SECTION] Start-up and release
// ------------------------------------------------------------------------------------------------

static void gvChFreeHeader(GVchannels& c) {
  if (!c.headerNames) return;
  for (int i = 0; i < kGVtrackHeaderMax && c.headerNames[i]; i++) {
    free(c.headerNames[i]);
    c.headerNames[i] = nullptr;
  }
}

static void gvChFreeColumns(GVchannels& c) {
  GVtrackColumns cols;
  cols.count = c.trackCount;
  cols.floatTracks = c.floatTracks;
  cols.byteTracks = c.byteTracks;
  cols.intTracks = c.intTracks;
  gvFreeTracks(&cols);
  c.floatTracks = nullptr;
  c.byteTracks = nullptr;
  c.intTracks = nullptr;
  c.trackCount = 0;
}

// Stops the loader thread; true when none runs afterwards.
static bool gvChStopLoader(GVtrackLoader* l, double seconds) {
  if (!l) return true;
  l->cancel.store(true, std::memory_order_release);
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (l->running.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (l->running.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> hold(l->lock);  // the thread has let go of the slot too
  if (l->pendingFd >= 0) close(l->pendingFd);
  free(l->pendingPath);
  l->pendingFd = -1;
  l->pendingPath = nullptr;
  l->pending = false;
  return true;
}

GVchannels::~GVchannels() {
  if (loader && !gvChStopLoader(loader, 5.0)) return;  // a stuck loader still uses everything here
  delete loader;
  gvChFreeColumns(*this);
  gvChFreeHeader(*this);
  free(headerNames);
  free(sourcePath);
  free(floatMap.entries);
  free(byteMap.entries);
  free(intMap.entries);
  gvChMapClear(&map);
  free(map.entries);
  free(map.byChannel);
  free(map.channelIds);
  free(nodeFlags);
}

void gvChannelsDefaults(GVdata* data) {
  data = gvData(data);
  static_cast<GVchannelsStep&>(data->io.channels) = GVchannelsStep{};
}

void gvChannelsInit(GVdata* data) { gvInitCh(data); }
void gvChannelStep(GVdata* data) { gvChUpdate(data); }

long long gvChNow(GVdata* data) {
  data = gvData(data);
  GVchannels& c = data->io.channels;
  if (c.clockMs) return c.clockMs(data);
  return (long long)(gvosGetTime() * 1000.0);
}

template <typename T>
static T* gvChTable(GVdata* data, T* have, size_t count, const char* what) {
  if (have) return have;
  T* p = static_cast<T*>(calloc(count, sizeof(T)));
  if (!p) gvPostMsgf(data, kGVmsgLevelError, "err 7658 - malloc failed, gvInitCh %s", what);
  return p;
}

void gvInitCh(GVdata* data) {
  data = gvData(data);
  GVchannels& c = data->io.channels;
  if (c.loader && c.loader->running.load()) gvChStopLoader(c.loader, 5.0);
  gvChannelsDefaults(data);
  c.readIndex.store(kGVtrackReadStart);
  c.writeIndex.store(0);
  c.dataSize.store(1);
  c.nextStepTime = gvChNow(data) + kGVchIdleMs;
  gvChFreeColumns(c);
  gvChFreeHeader(c);
  if (!c.headerNames) {
    c.headerNames = static_cast<char**>(calloc(kGVtrackHeaderMax + 1, sizeof(char*)));
    if (!c.headerNames) gvPostMsg(data, "err 7657 - malloc failed, gvInitCh", kGVmsgLevelError);
  }
  c.sourceState.store(0);
  free(c.sourcePath);
  c.sourcePath = nullptr;
  c.floatMap.entries = gvChTable(data, c.floatMap.entries, kGVpropMapMax, "float map");
  c.byteMap.entries = gvChTable(data, c.byteMap.entries, kGVpropMapMax, "byte map");
  c.intMap.entries = gvChTable(data, c.intMap.entries, kGVpropMapMax, "int map");
  c.floatMap.count = c.byteMap.count = c.intMap.count = 0;
  c.map.entries = gvChTable(data, c.map.entries, kGVchMapMax, "channel map");
  c.map.byChannel = gvChTable(data, c.map.byChannel, kGVchMapMax, "channel index");
  c.map.channelIds = gvChTable(data, c.map.channelIds, kGVchMapMax, "channel index");
  gvChMapClear(&c.map);
  c.nodeFlags = gvChTable(data, c.nodeFlags, kGVnodeMax, "node flags");
  if (c.nodeFlags) memset(c.nodeFlags, 0, kGVnodeMax);
  c.deadPending = false;
  if (!c.loader) c.loader = new (std::nothrow) GVtrackLoader();
  if (!c.loader) gvPostMsg(data, "err 7658 - malloc failed, gvInitCh loader", kGVmsgLevelError);
  else c.loader->cancel.store(false);
}

bool gvChShutdown(GVdata* data, double seconds) {
  data = gvData(data);
  if (!data) return true;
  GVchannels& c = data->io.channels;
  if (gvChStopLoader(c.loader, seconds)) return true;
  gvTermWrite("warn 2958 - the track loader did not stop in time\n");
  return false;
}

bool gvChLoaderRunning(GVdata* data) {
  data = gvData(data);
  GVtrackLoader* l = data->io.channels.loader;
  return l && l->running.load(std::memory_order_acquire);
}

// A released node's entries point into freed memory: they are swept out before the next write.
void gvChNodeReleased(GVnode* node, GVdata* data) {
  GVchannels& c = data->io.channels;
  if (!node) return;
  if (!c.nodeFlags || node->id <= 0 || node->id >= kGVnodeMax) {
    gvChUnmapNodeAll(node, data);  // no flags to defer by: out now
    return;
  }
  uint8_t& f = c.nodeFlags[node->id];
  if (!(f & kGVchNodeSubscribed)) return;
  f |= kGVchNodeDead;
  c.deadPending = true;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The tracks reader: lines, fields, rows
// ------------------------------------------------------------------------------------------------

GVlineReader::~GVlineReader() {
  free(buf);
  free(chunk);
}

int gvChOpenRead(GVdata* data, const char* path) { return gvOpenFileRead(data, path); }

static bool gvLineGrow(GVlineReader* r, long need) {
  if (need <= r->cap) return true;
  long cap = r->cap ? r->cap : 256;
  while (cap < need) cap *= 2;
  char* p = static_cast<char*>(realloc(r->buf, (size_t)cap));
  if (!p) return false;
  r->buf = p;
  r->cap = cap;
  return true;
}

constexpr int kGVtrackChunk = 65536;

static bool gvReaderCancelled(const GVlineReader* r) {
  return (r->cancel && r->cancel->load(std::memory_order_acquire)) ||
         (r->yield && r->yield->load(std::memory_order_acquire));
}

// The next byte of the text, EOF at its end (or on a read error, or when cancelled).
static int gvReaderByte(GVlineReader* r) {
  if (r->file) return getc_unlocked(r->file);
  if (r->chunkPos < r->chunkLen) return (unsigned char)r->chunk[r->chunkPos++];
  if (r->fd < 0) return EOF;
  if (!r->chunk && !(r->chunk = static_cast<char*>(malloc(kGVtrackChunk)))) return EOF;
  for (;;) {
    if (gvReaderCancelled(r)) return EOF;
    if (r->waitFirst) {
      pollfd p = {r->fd, POLLIN, 0};
      int n = poll(&p, 1, 100);
      if (n == 0 || (n < 0 && errno == EINTR)) continue;
    }
    ssize_t got = read(r->fd, r->chunk, kGVtrackChunk);
    if (got > 0) {
      r->chunkLen = (int)got;
      r->chunkPos = 1;
      return (unsigned char)r->chunk[0];
    }
    if (got == 0) return EOF;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      r->waitFirst = true;
      continue;
    }
    return EOF;
  }
}

// Points the reader at a descriptor (-1: none), dropping what it had buffered.
static void gvReaderAttach(GVlineReader* r, int fd) {
  r->file = nullptr;
  r->fd = fd;
  r->chunkLen = r->chunkPos = 0;
  struct stat info;
  r->waitFirst = fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode));
}

long gvTrackReadLine(GVlineReader* r) {
  if (!r || (!r->file && r->fd < 0)) return -1;
  for (;;) {
    long n = 0;
    bool tooLong = false;
    int ch = 0;
    while ((ch = gvReaderByte(r)) != EOF && ch != '\n' && ch != '\r') {
      if (ch == '"' || ch == '\'') continue;  // quotes and apostrophes are dropped
      if (tooLong) continue;
      if (n + 1 >= kGVtrackLineMax || !gvLineGrow(r, n + 2)) {
        tooLong = true;
        continue;
      }
      r->buf[n++] = (char)ch;
    }
    if (tooLong) {
      r->skipped++;
      gvTermPrintf("warn 2952 - a tracks line longer than %ld bytes was skipped\n", kGVtrackLineMax);
      if (ch == EOF) return -1;
      continue;
    }
    if (n == 0) {
      if (ch == EOF) return -1;
      continue;  // empty line (or the LF of a CR LF)
    }
    if (!gvLineGrow(r, n + 1)) return -1;
    r->buf[n] = '\0';
    return n;
  }
}

int gvTrackSplit(char* line, char** fields, int max) {
  if (!line) return 0;
  int count = 0;
  char* start = line;
  for (char* p = line;; p++) {
    if (*p == ',' || *p == '\0') {
      bool end = *p == '\0';
      *p = '\0';
      if (count < max) fields[count] = start;
      count++;
      if (end) break;
      start = p + 1;
    }
  }
  return count;
}

// The standard decimal conversions, with out-of-range values held at the type's limits.
static int gvTrackInt(const char* s) {
  errno = 0;
  long v = strtol(s, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

static float gvTrackFloat(const char* s) {
  double v = strtod(s, nullptr);
  if (std::isnan(v)) return (float)v;
  if (v > FLT_MAX) return HUGE_VALF;
  if (v < -FLT_MAX) return -HUGE_VALF;
  return (float)v;
}

void gvTrackStoreRow(const GVtrackColumns* cols, int slot, char** fields, int fieldCount) {
  if (!cols || slot < 0 || slot >= kGVtrackRows) return;
  for (int i = 0; i < cols->count; i++) {
    int iv = 0;
    float fv = 0.0f;
    if (i < fieldCount) {
      iv = gvTrackInt(fields[i]);
      fv = gvTrackFloat(fields[i]);
    }
    cols->intTracks[i][slot] = iv;
    cols->byteTracks[i][slot] = (unsigned char)(iv & 0xff);
    cols->floatTracks[i][slot] = fv;
  }
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Columns and header names
// ------------------------------------------------------------------------------------------------

void gvFreeTracks(GVtrackColumns* cols) {
  if (!cols) return;
  auto drop = [](auto** arr) {
    if (!arr) return;
    for (int i = 0; arr[i]; i++) free(arr[i]);
    free(arr);
  };
  drop(cols->floatTracks);
  drop(cols->byteTracks);
  drop(cols->intTracks);
  cols->floatTracks = nullptr;
  cols->byteTracks = nullptr;
  cols->intTracks = nullptr;
  cols->count = 0;
}

bool gvCreateTracks(int count, GVtrackColumns* out, GVdata* data) {
  data = gvData(data);
  if (!out || count < 1 || count > kGVtrackHeaderMax) return false;
  GVtrackColumns c;
  c.floatTracks = static_cast<float**>(calloc((size_t)count + 1, sizeof(float*)));
  c.byteTracks = static_cast<unsigned char**>(calloc((size_t)count + 1, sizeof(unsigned char*)));
  c.intTracks = static_cast<int**>(calloc((size_t)count + 1, sizeof(int*)));
  if (!c.floatTracks || !c.byteTracks || !c.intTracks) {
    gvPostMsg(data, "err 2944 - malloc failed, CreateTracks", kGVmsgLevelError);
    gvFreeTracks(&c);
    return false;
  }
  for (int i = 0; i < count; i++) {
    c.floatTracks[i] = static_cast<float*>(calloc(kGVtrackRows, sizeof(float)));
    c.byteTracks[i] = static_cast<unsigned char*>(calloc(kGVtrackRows, 1));
    c.intTracks[i] = static_cast<int*>(calloc(kGVtrackRows, sizeof(int)));
    if (!c.floatTracks[i] || !c.byteTracks[i] || !c.intTracks[i]) {
      // A set with missing columns would be indexed by rows and maps alike: none at all instead.
      gvPostMsg(data, "err 2945 - malloc failed, CreateTracks", kGVmsgLevelError);
      gvFreeTracks(&c);
      return false;
    }
  }
  c.count = count;
  *out = c;
  return true;
}

bool gvSaveHeader(GVdata* data, const char* name, int index) {
  data = gvData(data);
  GVchannels& c = data->io.channels;
  if (!c.headerNames || index < 0 || index >= kGVtrackHeaderMax) return false;
  char* copy = strdup(name ? name : "");
  if (!copy) {
    gvPostMsg(data, "err 2946 - malloc failed, SaveHeader", kGVmsgLevelError);
    return false;
  }
  free(c.headerNames[index]);
  c.headerNames[index] = copy;
  for (int i = index + 1; i <= kGVtrackHeaderMax && c.headerNames[i]; i++) {
    free(c.headerNames[i]);
    c.headerNames[i] = nullptr;
  }
  return true;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The track loader thread
// ------------------------------------------------------------------------------------------------

// A new tracks file's header, read and checked by the loader, installed by the main thread.
struct GVtrackSwitch {
  std::vector<std::string> names;
  GVtrackColumns cols;        // new columns, or empty when the current ones are reused
  int count = 0;
  std::string path;
  std::atomic<int> state{0};  // 0 waiting, 1 installing, 2 installed, 3 abandoned by the loader
  ~GVtrackSwitch() { gvFreeTracks(&cols); }
};

namespace {

struct GVloaderStart {
  GVdata* data;
  GVtrackColumns cols;  // the columns in place when the thread starts (not owned)
};

// What the loader itself keeps between rows.
struct GVloaderState {
  GVdata* data = nullptr;
  int fd = -1;
  std::string path;
  std::unique_ptr<GVlineReader> reader{new GVlineReader()};
  GVtrackColumns cols;   // the columns rows go into (owned by the channel state)
  int write = 0;         // the loader's copy of the write index
  std::vector<char*> fields;
};

}  // namespace

static bool gvLoaderCancelled(GVdata* data) {
  return data->io.channels.loader->cancel.load(std::memory_order_acquire);
}

static void gvInstallTracks(GVdata* d, GVtrackSwitch* sw) {
  GVchannels& c = d->io.channels;
  if (sw->cols.floatTracks) {
    gvChFreeColumns(c);
    c.floatTracks = sw->cols.floatTracks;
    c.byteTracks = sw->cols.byteTracks;
    c.intTracks = sw->cols.intTracks;
    sw->cols = GVtrackColumns();
  }
  c.trackCount = sw->count;
  gvChFreeHeader(c);
  for (int i = 0; i < (int)sw->names.size(); i++) gvSaveHeader(d, sw->names[(size_t)i].c_str(), i);
  c.readIndex.store(kGVtrackReadStart, std::memory_order_release);
  c.dataSize.store(1, std::memory_order_release);
  c.writeIndex.store(0, std::memory_order_release);
  free(c.sourcePath);
  c.sourcePath = strdup(sw->path.c_str());
  gvTermPrintf("tracks: %d columns from %s\n", sw->count, sw->path.c_str());
}

void gvChTrackEvent(GVdata* data, GVtrackEvent& ev) {
  data = gvData(data);
  GVtrackSwitch* w = ev.columns.get();
  if (!w) {
    gvChSyncMap(data);
    return;
  }
  int expected = 0;
  if (!w->state.compare_exchange_strong(expected, 1)) return;  // the loader gave up
  gvInstallTracks(data, w);
  w->state.store(2, std::memory_order_release);
}

// Reads and checks the header of a newly handed-over file and has the main thread put its
// columns in place. False (descriptor left to the caller to close) when the file is not usable.
static bool gvLoaderTakeFile(GVloaderState* st, int fd, const char* path) {
  GVdata* data = st->data;
  auto header = std::unique_ptr<GVlineReader>(new GVlineReader());
  GVtrackLoader* l = data->io.channels.loader;
  header->cancel = &l->cancel;
  header->yield = &l->pending;
  gvReaderAttach(header.get(), fd);
  long n = gvTrackReadLine(header.get());
  if (n < 0) {
    if (!gvLoaderCancelled(data) && !l->pending.load())
      gvPostMsgf(data, kGVmsgLevelError, "err 2947 - tracks file has no header line: %.200s", path);
    return false;
  }
  std::vector<char*> names((size_t)kGVtrackHeaderMax);
  int total = gvTrackSplit(header->buf, names.data(), kGVtrackHeaderMax);
  int count = total < kGVtrackHeaderMax ? total : kGVtrackHeaderMax;
  if (total > kGVtrackHeaderMax)
    gvPostMsgf(data, kGVmsgLevelError, "warn 2948 - tracks file names %d columns, the first %d are read", total,
               kGVtrackHeaderMax);

  auto sw = std::make_shared<GVtrackSwitch>();
  sw->count = count;
  sw->path = path;
  for (int i = 0; i < count; i++) sw->names.emplace_back(names[(size_t)i]);
  bool reuse = st->cols.floatTracks && st->cols.count == count;
  if (!reuse && !gvCreateTracks(count, &sw->cols, data)) return false;
  GVtrackColumns next = reuse ? st->cols : sw->cols;

  GVtrackEvent ev;
  ev.columns = sw;
  if (!gvPostTrack(data, std::move(ev))) {
    gvPostMsg(data, "err 2949 - tracks file not handed to the main thread", kGVmsgLevelError);
    return false;
  }
  for (;;) {
    int s = sw->state.load(std::memory_order_acquire);
    if (s == 2) break;
    if (s == 0 && gvLoaderCancelled(data)) {
      int expected = 0;
      if (sw->state.compare_exchange_strong(expected, 3)) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (st->fd >= 0) close(st->fd);
  st->fd = fd;
  st->path = path;
  st->reader = std::move(header);  // what it read past the header is the first rows
  st->cols = next;
  st->cols.count = count;
  st->write = 0;
  return true;
}

// A file handed over since the last row, if any.
static void gvLoaderTakePending(GVloaderState* st) {
  GVtrackLoader* l = st->data->io.channels.loader;
  if (!l->pending.load(std::memory_order_acquire)) return;
  int fd = -1;
  char* path = nullptr;
  {
    std::lock_guard<std::mutex> hold(l->lock);
    fd = l->pendingFd;
    path = l->pendingPath;
    l->pendingFd = -1;
    l->pendingPath = nullptr;
    l->pending.store(false, std::memory_order_release);
  }
  if (fd >= 0 && !gvLoaderTakeFile(st, fd, path ? path : "")) close(fd);
  free(path);
}

static void gvLoaderClose(GVloaderState* st) {
  if (st->fd >= 0) close(st->fd);
  st->fd = -1;
  gvReaderAttach(st->reader.get(), -1);
}

// The end of a file: a file that filled the ring is read again from its first row.
static void gvLoaderEndOfFile(GVloaderState* st) {
  GVchannels& c = st->data->io.channels;
  gvLoaderClose(st);
  GVtrackLoader* l = st->data->io.channels.loader;
  if (gvLoaderCancelled(st->data) || l->pending.load(std::memory_order_acquire)) return;  // no loop: replaced
  if (c.dataSize.load(std::memory_order_relaxed) != kGVtrackRows || c.sourceState.load() != 1) return;
  gvTermWrite("LOOPING AT END OF TRACK\n");
  // The read and write positions stay: the first row follows the last one in the ring, so no
  // row that is still waiting to be shown is lost.
  int fd = open(st->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    gvPostMsgf(st->data, kGVmsgLevelError, "err 2950 - tracks file cannot be opened again: %.200s",
               st->path.c_str());
    return;
  }
  st->fd = fd;
  gvReaderAttach(st->reader.get(), fd);
  if (gvTrackReadLine(st->reader.get()) < 0) gvLoaderClose(st);  // the header
}

static void gvLoaderStoreRow(GVloaderState* st) {
  GVchannels& c = st->data->io.channels;
  int n = gvTrackSplit(st->reader->buf, st->fields.data(), st->cols.count);
  int slot = st->write;
  gvTrackStoreRow(&st->cols, slot, st->fields.data(), n);
  int next = slot + 1;
  if (c.dataSize.load(std::memory_order_relaxed) < next) c.dataSize.store(next, std::memory_order_release);
  if (next >= kGVtrackRows) next = 0;
  st->write = next;
  c.writeIndex.store(next, std::memory_order_release);
}

static void gvCircularBufferLoadLoop(void* arg) {
  std::unique_ptr<GVloaderStart> start(static_cast<GVloaderStart*>(arg));
  GVdata* data = start->data;
  GVchannels& c = data->io.channels;
  GVtrackLoader* l = c.loader;
  GVloaderState st;
  st.data = data;
  st.cols = start->cols;
  st.fields.resize((size_t)kGVtrackHeaderMax);
  start.reset();

  st.reader->cancel = &l->cancel;
  st.reader->yield = &l->pending;
  for (;;) {
    if (gvLoaderCancelled(data)) break;
    gvLoaderTakePending(&st);
    if (st.fd < 0) {
      // Ending and a new file being handed over are decided under the one lock, so that a
      // file handed over now is never left without a loader.
      std::unique_lock<std::mutex> hold(l->lock);
      if (l->pending.load()) continue;
      gvPostMsg(data, "..gvCircularBufferLoadLoop exit", kGVmsgLevelStatus);
      l->running.store(false, std::memory_order_release);  // the last touch of the record
      return;
    }
    if (st.write == c.readIndex.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // ring full: the frame moves on
      continue;
    }
    if (gvTrackReadLine(st.reader.get()) < 0) {
      gvLoaderEndOfFile(&st);
      continue;
    }
    gvLoaderStoreRow(&st);
  }
  gvLoaderClose(&st);  // cancelled
  std::lock_guard<std::mutex> hold(l->lock);
  gvPostMsg(data, "..gvCircularBufferLoadLoop exit", kGVmsgLevelStatus);
  l->running.store(false, std::memory_order_release);  // the last touch of the record
}

int gvChLoadTracks(const char* path, GVdata* data) {
  data = gvData(data);
  GVchannels& c = data->io.channels;
  GVtrackLoader* l = c.loader;
  if (!l) {
    gvPostMsg(data, "err 2941 - channels are not initialised", kGVmsgLevelError);
    return 1;
  }
  // Opened without blocking: a pipe with no writer yet must not stop the frame.
  int fd = gvChOpenRead(data, path);
  if (fd < 0) return 1;  // tracks and source stay as they were
  char* copy = strdup(path);
  if (!copy) {
    close(fd);
    gvPostMsg(data, "err 2942 - malloc failed, gvChLoadTracks", kGVmsgLevelError);
    return 1;
  }
  bool startThread = false;
  {
    std::lock_guard<std::mutex> hold(l->lock);
    if (l->pendingFd >= 0) close(l->pendingFd);  // replaced before the loader took it
    free(l->pendingPath);
    l->pendingFd = fd;
    l->pendingPath = copy;
    l->pending.store(true, std::memory_order_release);
    if (!l->running.load()) {
      l->running.store(true, std::memory_order_release);
      l->cancel.store(false);
      startThread = true;
    }
  }
  c.sourceState.store(1);
  if (!startThread) return 0;  // the running loader takes the file at its next row

  auto* start = new (std::nothrow) GVloaderStart{data, GVtrackColumns()};
  if (start) {
    start->cols.count = c.trackCount;
    start->cols.floatTracks = c.floatTracks;
    start->cols.byteTracks = c.byteTracks;
    start->cols.intTracks = c.intTracks;
  }
  if (!start || !gvosBeginThread(gvCircularBufferLoadLoop, start)) {
    delete start;
    std::lock_guard<std::mutex> hold(l->lock);
    if (l->pendingFd >= 0) close(l->pendingFd);
    free(l->pendingPath);
    l->pendingFd = -1;
    l->pendingPath = nullptr;
    l->pending.store(false);
    l->running.store(false);
    gvPostMsg(data, "err 2943 - the track loader thread did not start", kGVmsgLevelError);
    return 1;
  }
  gvPostMsg(data, "..track loading thread has started", kGVmsgLevelStatus);
  return 0;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Stepping and applying
// ------------------------------------------------------------------------------------------------

int gvChPause(GVdata* data) {
  data = gvData(data);
  GVchannels& c = data->io.channels;
  c.paused = !c.paused;
  c.nextStepTime = gvChNow(data);
  return c.paused;
}

void gvChUpdate(GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvChUpdate");  // writes node fields
  data = gvData(data);
  GVchannels& c = data->io.channels;
  if (c.traceDropped > 0) gvTermPrintf("(%d more channel mapping lines)\n", c.traceDropped);
  c.traceLines = 0;
  c.traceDropped = 0;
  c.fullReported = false;
  if (c.paused) return;
  long long now = gvChNow(data);
  if (now > c.nextStepTime) {
    c.nextStepTime += c.period;
    int size = c.dataSize.load(std::memory_order_acquire);
    int write = c.writeIndex.load(std::memory_order_acquire);
    int read = c.readIndex.load(std::memory_order_relaxed);
    if (size < 1) size = 1;
    int next = (int)(((long long)read + 1) % size);
    if (next != write) {
      c.readIndex.store(next, std::memory_order_release);
      c.updated = 1;
    }
  }
  gvChApply(data);
}

template <typename T>
static void gvChApplyMap(const GVpropMap& m, T* const* tracks, int trackCount, int row) {
  const GVpropEntry* e = m.entries;
  const GVpropEntry* end = e + m.count;
  for (; e < end; e++) {
    unsigned track = (unsigned)e->track;
    if (track < (unsigned)trackCount) *static_cast<T*>(e->address) = tracks[track][row];
  }
}

void gvChApply(GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvChApply");  // writes node fields
  data = gvData(data);
  GVchannels& c = data->io.channels;
  if (!c.updated) return;
  c.updated = 0;
  if (c.deadPending) gvChSweepDead(data);
  int row = c.readIndex.load(std::memory_order_relaxed);
  int size = c.dataSize.load(std::memory_order_acquire);
  // A row not (yet) loaded holds nothing of the file: nodes keep their values.
  if (c.trackCount <= 0 || !c.floatTracks || row < 0 || row >= size || row >= kGVtrackRows) return;
  if (c.floatMap.entries) gvChApplyMap(c.floatMap, c.floatTracks, c.trackCount, row);
  if (c.byteMap.entries) gvChApplyMap(c.byteMap, c.byteTracks, c.trackCount, row);
  if (c.intMap.entries) gvChApplyMap(c.intMap, c.intTracks, c.trackCount, row);
}
