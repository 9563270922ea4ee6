// [SECTION] Opening a file
// [SECTION] The loader's shared state
// [SECTION] Rows to their readers
// [SECTION] The loader thread
// [SECTION] After the load
//
// One loader thread per table file. It reads 8 MiB blocks, cuts them at line ends (the row that
// straddles two blocks goes through the carry buffer), parses the rows and hands them to the
// main thread in batches (gvPostNodeBatch, gvPostTagBatch), waiting while too many wait there.
// The scene, the tag list, the texture list and the settings change only in those main-thread
// events; the last event of a load runs the post-load sync and ends the load (the
// loads-in-progress count drops).
//
// Shutdown raises the cancel flag and signals the cancel descriptor: a loader waiting for a pipe
// or a slow source wakes in poll(), and every other wait checks the flag, so the threads end
// before the record they use is released.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/data.h"
#include "core/forkjoin.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "core/stats.h"
#include "core/writer.h"
#include "io/io.h"
#include "io/noderow.h"
#include "io/parallel.h"
#include "io/plaintable.h"
#include "io/tagfile.h"
#include "scene/idmap.h"
#include "scene/tree.h"

constexpr long kGVstagedRowsMax = 65536;  // rows waiting for the main thread before the loader waits

// The tag file of a set beside its node table ("vesk0001tag.csv" beside "vesk0001node.csv"): read
// once the node table has loaded, so that its titles find their nodes.
enum : int { kGVcompanionIfThere = 0, kGVcompanionRequired = 1 };

int gvLoadsInProgress(GVdata* data) {
  data = gvData(data);
  return data ? data->io.files.loading.load() : 0;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The loader's shared state
// ------------------------------------------------------------------------------------------------

// Shared by the loader thread and the main-thread events of one load; the last holder frees it.
struct GVloadState : std::enable_shared_from_this<GVloadState> {
  GVdata* data = nullptr;
  std::string path;
  bool allowGlobals = true;
  int tagCompanion = kGVcompanionIfThere;  // a set's node table reads the set's tag file after it
  double start = 0.0;
  std::atomic<long> staged{0};     // rows posted and not yet applied
  long long fileBytes = 0;         // the file's size (0: not a regular file); set before the first batch
  std::atomic<long long> parsedBytes{0};  // bytes and rows parsed so far: the progress estimate
  std::atomic<long> parsedRows{0};
  long long bytes = 0;             // loader thread, read by the final event after the hand-over
  int type = 0;
  int rowsParsed = 0;              // loader thread
  int made = 0;                    // main thread: nodes or tags that entered the record
  bool droppedRows = false;        // a hand-over failed
  bool ownsNodeLoad = false;       // this load holds the node-table turn
  int idFrom = 1;                  // the first node id and root slot its nodes are likely to take,
  int rootFrom = 0;                // as the main thread stood when the load was opened
  bool prefaulted = false;         // loader thread: the id tables' pages were asked for
  std::atomic<bool> ended{false};  // the load ran to its end (or failed and said so)
  // Parsed batches come back from the main thread to be filled again: their row buffers are
  // reused, so a long load touches fresh memory only for its nodes.
  std::mutex poolLock;
  std::vector<std::shared_ptr<GVnodeBatch>> pool;

  std::shared_ptr<GVnodeBatch> takeBatch() {
    {
      std::lock_guard<std::mutex> hold(poolLock);
      if (!pool.empty()) {
        std::shared_ptr<GVnodeBatch> b = std::move(pool.back());
        pool.pop_back();
        return b;
      }
    }
    return std::make_shared<GVnodeBatch>();
  }
  void giveBatch(const std::shared_ptr<GVnodeBatch>& b) {
    std::lock_guard<std::mutex> hold(poolLock);
    pool.push_back(b);
  }
  // A load that shutdown stopped says so, once, and nothing else is blamed.
  void noteCancelled() {
    if (!ended.exchange(true)) gvTermPrintf("warn 7220 - load cancelled, not finished: %.240s\n", path.c_str());
  }
  // The last holder may be the main queue dropping its unrun events.
  ~GVloadState() { noteCancelled(); }
};

struct GVloadRequest {
  char* path = nullptr;            // private copy
  GVdata* data = nullptr;
  bool allowGlobals = true;
  int tagCompanion = kGVcompanionIfThere;
  int idFrom = 1;
  int rootFrom = 0;
};

static bool gvCancelled(GVdata* data) { return data->io.files.cancel.load(std::memory_order_acquire); }

GVfilePaths::~GVfilePaths() {
  if (cancelFd >= 0) close(cancelFd);
}

// Waits until fd has data or its end (true), or until shutdown (false).
static bool gvWaitReadable(GVdata* data, int fd) {
  int cancelFd = data->io.files.cancelFd;
  for (;;) {
    if (gvCancelled(data)) return false;
    pollfd p[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
    // The timeout only backs up the cancel descriptor (or stands in for it when it was not made).
    int n = poll(p, cancelFd >= 0 ? 2 : 1, 250);
    if (n > 0 && p[0].revents) return true;
    if (n < 0 && errno != EINTR) return true;  // the read says what is wrong
  }
}

// Up to cap bytes; fewer only at the end of the file, on a read error (*failed) or at shutdown.
// A pipe is waited on before each read: opened without blocking, it reads as ended while no
// writer has come yet, where poll() waits for one.
static int gvReadBlock(GVdata* data, int fd, bool waitFirst, char* buf, int cap, int* failed) {
  int got = 0;
  while (got < cap) {
    if (waitFirst && !gvWaitReadable(data, fd)) break;
    ssize_t r = read(fd, buf + got, (size_t)(cap - got));
    if (r > 0) {
      got += (int)r;
      continue;
    }
    if (r == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      *failed = errno;
      break;
    }
    if (!waitFirst && !gvWaitReadable(data, fd)) break;
  }
  return got;
}

// Hands an event to the main thread; false (with a line) when the queue refused it.
template <typename Ev>
static bool gvHandOver(GVloadState* st, bool (*post)(GVdata*, Ev), Ev ev) {
  if (post(st->data, std::move(ev))) return true;
  if (!st->droppedRows) gvTermWrite("err 4979 - rows not handed to the main thread, load incomplete\n");
  st->droppedRows = true;
  return false;
}

// Back-pressure: the loader never runs more than a few blocks ahead of the main thread.
static void gvWaitForMainThread(GVloadState* st) {
  while (st->staged.load(std::memory_order_acquire) > kGVstagedRowsMax && !gvCancelled(st->data))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Asks the kernel for the pages of table[from, from + count) now, without touching them: the
// main thread's first write to each would otherwise stop there for the fault (and the zeroing
// of a fresh huge page). Nothing is read or written, so the main thread may use the table
// meanwhile; a kernel without MADV_POPULATE_WRITE leaves the faults where they were.
template <typename T>
static void gvPrefaultRange(T* table, long tableLength, long from, long count) {
#ifdef MADV_POPULATE_WRITE
  if (!table || from < 0 || count <= 0 || from >= tableLength) return;
  if (count > tableLength - from) count = tableLength - from;
  const uintptr_t page = 4096;
  uintptr_t a = (uintptr_t)(table + from) & ~(page - 1);
  uintptr_t b = ((uintptr_t)(table + from + count) + page - 1) & ~(page - 1);
  uintptr_t end = ((uintptr_t)(table + tableLength)) & ~(page - 1);  // whole pages of the table only
  if (b > end) b = end;
  if (b > a) (void)madvise(reinterpret_cast<void*>(a), (size_t)(b - a), MADV_POPULATE_WRITE);
#else
  (void)table;
  (void)tableLength;
  (void)from;
  (void)count;
#endif
}

// The slots of the id tables a node table will fill, judged from its first block (its rows a
// byte, its share of root rows, its first stored id): taken before the block is handed over.
struct GVprefaultPlan {
  long rows = 0, roots = 0;
  int firstStored = 0;
};

static GVprefaultPlan gvPrefaultPlanOf(const GVloadState* st, const GVnodeBatch& b, int length) {
  GVprefaultPlan plan;
  long rows = (long)b.rowCount();
  if (st->fileBytes <= 0 || length <= 0 || rows <= 0) return plan;
  long roots = 0;
  int firstStored = INT_MAX;
  for (int p = 0; p < b.partCount; p++)
    for (int k = 0; k < b.parts[p].count; k++) {
      const GVnodeRow& r = b.parts[p].rows[k];
      if (r.branch_level <= 0) roots++;
      if (r.id > 0 && r.id < firstStored) firstStored = r.id;
    }
  plan.rows = gvEstimateRows(st->fileBytes, length, rows);
  plan.roots = (long)((double)plan.rows * (double)roots / (double)rows) + 1;
  plan.firstStored = firstStored == INT_MAX ? 0 : firstStored;
  return plan;
}

static void gvPrefaultIdTables(const GVloadState* st, const GVprefaultPlan& plan) {
  if (plan.rows <= 0) return;
  // The tables' addresses are set before any loader starts and kept for the record's life.
  const GVmap& m = st->data->map;
  gvPrefaultRange(m.nodeById, kGVnodeMax, st->idFrom, plan.rows);
  if (plan.firstStored > 0) gvPrefaultRange(m.fileIdTable, kGVnodeMax, plan.firstStored, plan.rows);
  gvPrefaultRange(m.roots, kGVnodeRootMax, st->rootFrom, plan.roots);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Rows to their readers
// ------------------------------------------------------------------------------------------------

int gvCSVtoC(const char* block, GVdata* data, int length, GVloadStatus* status) {
  data = gvData(data);
  if (!status || !block || length <= 0) return 0;
  GVloadState* st = status->state;
  int rows = 0;
  switch (status->type) {
    case kGVmapNode: {
      if (!st) {
        rows = gvLoadMapFile(block, length, kGVmapNode, data);
        break;
      }
      std::shared_ptr<GVnodeBatch> batch = st->takeBatch();
      gvParseNodeBlock(block, length, kGVmapNode, batch.get(), gvLoadWorkerCount(), data);
      long n = (long)batch->rowCount();
      rows = (int)n;
      st->staged.fetch_add(n);
      st->parsedRows.fetch_add(n);
      st->parsedBytes.fetch_add(length);
      GVnodeBatchEvent ev;
      ev.load = st->shared_from_this();
      ev.batch = std::move(batch);
      ev.rows = n;
      GVprefaultPlan plan;
      bool first = !st->prefaulted;
      if (first) plan = gvPrefaultPlanOf(st, *ev.batch, length);
      st->prefaulted = true;
      if (!gvHandOver(st, gvPostNodeBatch, std::move(ev))) st->staged.fetch_sub(n);
      // While the main thread applies the first rows: their slots' faults here, not there.
      if (first) gvPrefaultIdTables(st, plan);
      gvWaitForMainThread(st);
      break;
    }
    case kGVmapTag: {
      if (!st) {
        rows = gvLoadTagCSV(block, length, data);
        break;
      }
      auto batch = std::make_shared<GVtagBatch>();
      gvParseTagBlock(block, length, batch.get());
      long n = (long)batch->tags.size();
      rows = (int)n;
      st->staged.fetch_add(n);
      st->parsedRows.fetch_add(n);
      st->parsedBytes.fetch_add(length);
      GVtagBatchEvent ev;
      ev.load = st->shared_from_this();
      ev.batch = std::move(batch);
      ev.rows = n;
      if (!gvHandOver(st, gvPostTagBatch, std::move(ev))) st->staged.fetch_sub(n);
      gvWaitForMainThread(st);
      break;
    }
    case kGVmapModels:
    case kGVmapTextures: {
      bool textures = status->type == kGVmapTextures;
      if (textures) gvTermWrite("gvCSVtoC \\ kGVmapTextures\n");
      if (!st) {
        rows = textures ? gvLoadTextureCSV(block, length, data) : gvLoadModelCSV(block, length, data);
        break;
      }
      GVloadStepEvent ev;
      ev.step = kGVloadStepRows;
      ev.rows = std::make_shared<std::vector<std::string>>();
      ev.mapType = status->type;
      gvSplitRows(block, length, ev.rows.get());
      gvHandOver(st, gvPostLoadStep, std::move(ev));
      rows = 0;  // as their readers report
      break;
    }
    default:
      rows = 0;
      break;
  }
  status->rows = rows;
  return rows;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The loader thread
// ------------------------------------------------------------------------------------------------

// Every load ends here once, on whichever path: the count drops and a node load lets the next in.
static void gvLoadRelease(GVdata* data, GVloadState* st) {
  if (st->ownsNodeLoad) data->io.files.nodeLoadBusy.store(false, std::memory_order_release);
  st->ownsNodeLoad = false;
  data->io.files.loading.fetch_sub(1);
}

static int gvFileOpenAs(GVdata* data, const char* path, bool allowGlobals, int tagCompanion);

static void gvOpenTagCompanion(GVdata* data, GVloadState* st) {
  char tags[kGVmaxPath];
  if (!gvSetTagFileOf(data, st->path.c_str(), tags, sizeof tags)) return;
  struct stat info;
  bool there = stat(tags, &info) == 0;
  if (!there && st->tagCompanion != kGVcompanionRequired) return;  // a node table on its own
  gvPostMsgf(data, kGVmsgLevelStatus, "Loading: %.240s", tags);
  gvFileOpenAs(data, tags, false, kGVcompanionIfThere);
}

// The end of a load, on the main thread: totals, times, the post-load sync and the flags.
static void gvLoadFinish(GVdata* data, GVloadState* st, bool totals) {
  int type = st->type;
  GVloadProgress& progress = data->io.files.progress;
  if (progress.active && progress.start == st->start) progress = GVloadProgress();
  if (totals && !gvCancelled(data)) {
    gvTermPrintf("Total Bytes: %lld\n", st->bytes);
    if (type == kGVmapNode) gvTermPrintf("Total Nodes: %d\n", st->made);
    else if (type == kGVmapTag) gvTermPrintf("Total Tags: %d\n", st->made);
    else gvTermPrintf("Total Rows: %d\n", st->rowsParsed);
    gvPostMsgf(data, kGVmsgLevelStatus, "load time: %f secs", gvosGetTime() - st->start);
    double t0 = gvosGetTime();
    GVloadStatus status;
    status.type = type;
    status.rows = st->made;
    gvLoadSync(data, &status);
    gvPostMsgf(data, kGVmsgLevelStatus, "sync time: %f secs", gvosGetTime() - t0);
    if (data->io.files.hooks.toolText) data->io.files.hooks.toolText(data);
    if (type == kGVmapNode || type == kGVmapTag) gvStatsLoadEnded(data, st->path.c_str(), st->made, st->start);
    else if (type == kGVmapCSV) gvStatsLoadEnded(data, st->path.c_str(), st->rowsParsed, st->start);  // a pin a row
    if ((type == kGVmapModels || type == kGVmapTextures) && data->io.files.hooks.tableLoaded)
      data->io.files.hooks.tableLoaded(data, type);
    // The last of the loads started together brings its nodes into view.
    GVfilePaths& f = data->io.files;
    if ((type == kGVmapNode || type == kGVmapCSV) && f.loading.load() == 1 && f.hooks.frameNodes && f.frameFromId > 0)
      f.hooks.frameNodes(data, f.frameFromId);
    st->ended = true;
    // Started before this load counts itself out, so no save slips in between the two.
    if (type == kGVmapNode) gvOpenTagCompanion(data, st);
  } else if (totals) {
    st->noteCancelled();
  }
  gvLoadRelease(data, st);
}

// Hands the end of the load to the main thread, or ends it here when that is impossible.
static void gvLoadEnd(GVloadState* st, bool totals) {
  GVdata* data = st->data;
  if (!gvCancelled(data)) {
    GVloadStepEvent ev;
    ev.step = kGVloadStepEnd;
    ev.load = st->shared_from_this();
    ev.totals = totals;
    if (gvPostLoadStep(data, std::move(ev))) return;
    gvTermWrite("err 4979 - load end not handed to the main thread\n");
    st->ended = true;
  }
  st->noteCancelled();  // said before the thread counts itself out
  gvLoadRelease(data, st);
}

long gvEstimateRows(long long fileBytes, long long parsedBytes, long parsedRows) {
  if (fileBytes <= 0 || parsedBytes <= 0 || parsedRows <= 0) return parsedRows;
  if (parsedBytes >= fileBytes) return parsedRows;
  double est = (double)parsedRows * (double)fileBytes / (double)parsedBytes;
  return est > 2e9 ? 2000000000L : (long)(est + 0.5);
}

// The window's view of the load after each hand-over: rows done, rows in the file and the rate,
// and a console line once a second.
static void gvLoadProgressStep(GVdata* data, GVloadState* st) {
  GVloadProgress& p = data->io.files.progress;
  double now = gvosGetTime();
  if (!p.active || p.start != st->start) {
    p = GVloadProgress();
    p.active = true;
    p.start = st->start;
    p.lastLine = now;
  }
  p.done = st->made;
  p.total = gvEstimateRows(st->fileBytes, st->parsedBytes.load(), st->parsedRows.load());
  if (p.total < p.done) p.total = p.done;
  double secs = now - st->start;
  p.rate = secs > 0.0 ? (double)p.done / secs : 0.0;
  if (now - p.lastLine >= 1.0) {
    p.lastLine = now;
    gvPostMsgf(data, kGVmsgLevelStatus, "loading: %ld of about %ld rows, %.0f rows/s", p.done, p.total, p.rate);
  }
}

// The loader's events on the main thread.
void gvLoaderNodeBatch(GVdata* data, GVnodeBatchEvent& ev) {
  GVloadState* st = ev.load.get();
  if (!st || !ev.batch) return;
  if (!gvCancelled(data)) {
    st->made += gvApplyNodeBatch(data, *ev.batch);
    gvLoadProgressStep(data, st);
  }
  st->giveBatch(ev.batch);
  st->staged.fetch_sub(ev.rows);
}

void gvLoaderTagBatch(GVdata* data, GVtagBatchEvent& ev) {
  GVloadState* st = ev.load.get();
  if (!st || !ev.batch) return;
  if (!gvCancelled(data)) {
    st->made += gvApplyTagBatch(data, ev.batch.get());
    gvLoadProgressStep(data, st);
  }
  st->staged.fetch_sub(ev.rows);
}

void gvLoaderStep(GVdata* data, GVloadStepEvent& ev) {
  switch (ev.step) {
    case kGVloadStepClearIds:
      gvMapSortClear(data);
      break;
    case kGVloadStepRows:
      if (gvCancelled(data) || !ev.rows) return;
      if (ev.mapType == kGVmapTextures) gvApplyTextureRows(data, *ev.rows);
      else gvApplyModelRows(data, *ev.rows);
      break;
    case kGVloadStepSettings:
      if (!ev.load) return;
      if (gvCancelled(data)) {
        ev.load->noteCancelled();
      } else {
        gvReadMapFile(ev.load->path.c_str(), data);
        ev.load->ended = true;
      }
      data->io.files.loading.fetch_sub(1);
      break;
    case kGVloadStepEnd:
      if (ev.load) gvLoadFinish(data, ev.load.get(), ev.totals);
      break;
    case kGVloadStepSyncTags:
      if (data->io.files.hooks.syncTags) data->io.files.hooks.syncTags(data);
      break;
    case kGVloadStepTable:
      if (!gvCancelled(data)) gvPlainTableStep(data, ev);
      break;
    default:
      gvTermPrintf("err 4980 - unknown load step %d\n", ev.step);
      break;
  }
}

// One node table at a time: each clears the shared id map when it starts.
static bool gvTakeNodeLoad(GVloadState* st) {
  GVfilePaths& f = st->data->io.files;
  for (;;) {
    bool expected = false;
    if (f.nodeLoadBusy.compare_exchange_weak(expected, true, std::memory_order_acq_rel)) break;
    if (gvCancelled(st->data)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  st->ownsNodeLoad = true;
  return true;
}

// Index after the first line break of text (LF, or CR with an optional LF), -1 when none.
static int gvFirstLineEnd(const char* text, int length) {
  for (int i = 0; i < length; i++) {
    if (text[i] == '\n') return i + 1;
    if (text[i] == '\r') return (i + 1 < length && text[i + 1] == '\n') ? i + 2 : i + 1;
  }
  return -1;
}

// Index of the last CR or LF at or after from, -1 when none.
static int gvLastLineEnd(const char* text, int from, int length) {
  for (int i = length - 1; i >= from; i--)
    if (text[i] == '\r' || text[i] == '\n') return i;
  return -1;
}

static bool gvOnlyBlank(const char* s, int n) {
  for (int i = 0; i < n; i++)
    if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n' && s[i] != '\0') return false;
  return true;
}

namespace {
// The block-sized buffers, each with room for a terminator: the scanners stop at it. The next
// block is read into `ahead` while the current one is parsed.
struct GVblockBuffers {
  char* block = nullptr;
  char* carry = nullptr;
  char* ahead = nullptr;
  ~GVblockBuffers() {
    free(block);
    free(carry);
    free(ahead);
  }
};

// One block's rows handed on (job 0, this thread) beside the read of the next block (job 1).
struct GVblockStep {
  GVloadState* st;
  GVloadStatus* status;
  const char* rows;
  int rowsLength;
  int fd;
  bool waitFirst;
  char* ahead;
  int got;
  int failed;
};

void gvBlockStepJob(void* arg, int job) {
  GVblockStep* s = static_cast<GVblockStep*>(arg);
  if (job == 0) {
    if (s->rowsLength > 0) s->st->rowsParsed += gvCSVtoC(s->rows, s->st->data, s->rowsLength, s->status);
  } else {
    s->got = gvReadBlock(s->st->data, s->fd, s->waitFirst, s->ahead, kGVfileBlockSize, &s->failed);
  }
}
}  // namespace

// Reads the rest of the file, cutting blocks at line ends; the first block is in b.block already.
static void gvLoadBlocks(GVloadState* st, int fd, bool waitFirst, GVblockBuffers& b, GVloadStatus& status, int first,
                         int headerEnd, int* failed) {
  GVdata* data = st->data;
  const int cap = kGVfileBlockSize;
  int n = first;
  int carryLen = 0;
  bool dropping = false;  // inside a line too long for the carry buffer: skipped to its end
  bool firstBlock = true;
  if (!b.ahead) b.ahead = static_cast<char*>(malloc((size_t)cap + 1));  // none: read after parsing
  for (;;) {
    bool readAhead = false;
    b.block[n] = '\0';
    int pos = 0;
    if (firstBlock) {
      pos = headerEnd;
    } else {
      int firstEnd = gvFirstLineEnd(b.block, n);
      if (dropping) {
        if (firstEnd < 0) goto next;
        pos = firstEnd;
        dropping = false;
      } else if (carryLen > 0) {
        if (firstEnd < 0) {  // the row goes on past this block as well
          if (carryLen + n < cap) {
            memcpy(b.carry + carryLen, b.block, (size_t)n);
            carryLen += n;
          } else {
            gvTermPrintf("err 4986 - row size %d + %d >= buffer\n", carryLen, n);
            carryLen = 0;
            dropping = true;
          }
          goto next;
        }
        if (carryLen + firstEnd < cap) {
          memcpy(b.carry + carryLen, b.block, (size_t)firstEnd);
          carryLen += firstEnd;
          b.carry[carryLen] = '\0';
          st->rowsParsed += gvCSVtoC(b.carry, data, carryLen, &status);
        } else {
          gvTermPrintf("err 4986 - row size %d + %d >= buffer\n", carryLen, firstEnd);
        }
        carryLen = 0;
        pos = firstEnd;
      }
    }
    {
      int last = gvLastLineEnd(b.block, pos, n);
      int restFrom = last < 0 ? pos : last + 1;
      GVblockStep step{st, &status, b.block + pos, last >= 0 ? last + 1 - pos : 0, fd, waitFirst, b.ahead, 0, 0};
      readAhead = b.ahead && n == cap && !gvCancelled(data);
      gvParallelRun(readAhead ? 2 : 1, gvBlockStepJob, &step);
      if (readAhead && step.failed) *failed = step.failed;
      int rest = n - restFrom;
      if (rest > 0) {
        if (rest < cap) {
          memcpy(b.carry, b.block + restFrom, (size_t)rest);
          carryLen = rest;
        } else {  // a whole block without a line end
          gvTermPrintf("err 4986 - row size %d + %d >= buffer\n", rest, 0);
          carryLen = 0;
          dropping = true;
        }
      }
      if (readAhead) {
        char* t = b.block;
        b.block = b.ahead;
        b.ahead = t;
        n = step.got;
      }
    }
  next:
    firstBlock = false;
    if (readAhead) {
      if (gvCancelled(data) || n <= 0) break;
      st->bytes += n;
      continue;
    }
    if (n < cap || gvCancelled(data)) break;
    n = gvReadBlock(data, fd, waitFirst, b.block, cap, failed);
    if (n <= 0) break;
    st->bytes += n;
  }
  // A stopped load was cut short, not the file: the cancel line says so (~GVloadState).
  if (gvCancelled(data) || *failed) return;
  if (carryLen > 0 && !gvOnlyBlank(b.carry, carryLen)) {
    b.carry[carryLen] = '\0';
    gvPostMsgf(data, kGVmsgLevelError, "warn 7219 - last row has no line break, not read: %.40s", b.carry);
  }
}

static void gvFileLoadThread(void* arg) {
  GVloadRequest* req = static_cast<GVloadRequest*>(arg);
  GVdata* data = req->data;
  auto st = std::make_shared<GVloadState>();
  st->data = data;
  st->start = gvosGetTime();
  st->path = req->path ? req->path : "";
  st->allowGlobals = req->allowGlobals;
  st->tagCompanion = req->tagCompanion;
  st->idFrom = req->idFrom;
  st->rootFrom = req->rootFrom;
  free(req->path);
  delete req;

  GVblockBuffers b;
  GVloadStatus status;
  status.state = st.get();
  b.block = static_cast<char*>(gvTryMalloc((size_t)kGVfileBlockSize + 1));
  b.carry = static_cast<char*>(gvTryMalloc((size_t)kGVfileBlockSize + 1));
  bool totals = true;
  int n = 0, failed = 0, fd = -1;
  bool waitFirst = false;  // not a regular file: wait for data before each read
  if (!b.block || !b.carry) {
    gvPostMsg(data, "err 1014 - malloc failed kGVfileBlockSize", kGVmsgLevelError);
    gvTermPrintf("err 1010 - malloc failed at size: %d\n", kGVfileBlockSize);
    totals = false;
    st->ended = true;
    goto end;
  }
  gvPostMsgf(data, kGVmsgLevelStatus, "File Open: %.240s", st->path.c_str());
  fd = gvOpenFileRead(data, st->path.c_str());
  if (fd < 0) {
    gvPostMsg(data, "err 4988 - cannot open file", kGVmsgLevelError);
    totals = false;
    st->ended = true;
    goto end;
  }
  {
    struct stat info;
    waitFirst = fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
    if (!waitFirst) st->fileBytes = (long long)info.st_size;
  }
  n = gvReadBlock(data, fd, waitFirst, b.block, kGVfileBlockSize, &failed);
  if (gvCancelled(data)) {
    totals = false;
  } else if (n <= 0) {
    if (failed) gvPostMsgf(data, kGVmsgLevelError, "err 4984 - read failed: %s", strerror(failed));
    gvTermWrite(" warn 7218 - empty file\n");
  } else if (gvPlainJsonExt(st->path.c_str()) || (gvPlainTableExt(st->path.c_str()) && !gvOwnHeader(b.block, n))) {
    // Anyone's table of records: read whole on this thread, its pins made on the main thread.
    st->bytes = n;
    st->type = status.type = kGVmapCSV;
    GVloadState* s = st.get();
    auto more = [data, fd, waitFirst, &failed, s](char* buf, int cap) -> int {
      int got = gvReadBlock(data, fd, waitFirst, buf, cap, &failed);
      if (gvCancelled(data) || failed) return -1;
      s->bytes += got;
      return got;
    };
    struct stat info;
    long long size = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? (long long)info.st_size : 0;
    long long rows = gvPlainTableLoad(data, st->path, b.block, n, kGVfileBlockSize, size, more);
    st->rowsParsed = rows > INT_MAX ? INT_MAX : (int)rows;
    if (failed && !gvCancelled(data))
      gvPostMsgf(data, kGVmsgLevelError, "err 4984 - read failed, load incomplete: %s", strerror(failed));
  } else {
    st->bytes = n;
    b.block[n] = '\0';
    int type = 0, fileClass = 0;
    int headerEnd = gvFileTypeByHeader(b.block, &type, &fileClass, n, data);
    st->type = status.type = type;
    if (type == 0) {
      gvPostMsg(data, "err 4977 - unknown data type", kGVmsgLevelError);
    } else if (type == kGVmapGlobals) {
      close(fd);
      fd = -1;
      totals = false;
      if (!st->allowGlobals) {
        gvPostMsgf(data, kGVmsgLevelError, "err 4978 - settings file not opened from here: %.200s", st->path.c_str());
        st->ended = true;
      } else {
        // Settings and the window belong to the main thread: read there.
        GVloadStepEvent ev;
        ev.step = kGVloadStepSettings;
        ev.load = st;
        if (gvPostLoadStep(data, std::move(ev))) {
          data->io.files.loaderThreads.fetch_sub(1);
          return;
        }
        st->ended = true;  // the queue said why
      }
    } else {
      if (type == kGVmapNode) {
        // The id map is main-thread state: cleared there, before the first batch.
        GVloadStepEvent ev;
        ev.step = kGVloadStepClearIds;
        if (!gvTakeNodeLoad(st.get())) {
          totals = false;
        } else if (!gvPostLoadStep(data, std::move(ev))) {
          totals = false;
          st->ended = true;  // the queue said why
        }
      }
      if (totals) gvLoadBlocks(st.get(), fd, waitFirst, b, status, n, headerEnd, &failed);
      if (failed && !gvCancelled(data))
        gvPostMsgf(data, kGVmsgLevelError, "err 4984 - read failed, load incomplete: %s", strerror(failed));
    }
  }
end:
  if (fd >= 0 && close(fd) != 0) gvTermPrintf(" err 4286 - file close result: %d\n", -1);
  gvLoadEnd(st.get(), totals);
  data->io.files.loaderThreads.fetch_sub(1);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Opening a file
// ------------------------------------------------------------------------------------------------

static int gvFileOpenAs(GVdata* data, const char* path, bool allowGlobals, int tagCompanion) {
  data = gvData(data);
  if (!data || !path) return 0;
  int category = 0;
  gvFileTypeByExt(&category, path, data);
  if (gvPlainJsonExt(path) && strnlen(path, kGVmaxPath) < (size_t)kGVmaxPath) category = kGVcatTable;  // JSON records
  switch (category) {
    case kGVcatImage: {
      if (!data->io.files.hooks.imageOpen) {
        gvPostMsgf(data, kGVmsgLevelError, "warn 4331 - no textures here, image not opened: %.200s", path);
        return 0;
      }
      int id = data->io.files.hooks.imageOpen(data, path);
      if (id != 0) gvSetNodeElement(data, &id, data->map.active, kGVelementTextureId);
      return 0;
    }
    case kGVcatTable: {
      GVloadRequest* req = new (std::nothrow) GVloadRequest();
      char* copy = req ? gvNewStrcpy(path, data) : nullptr;
      if (!req || !copy) {
        delete req;
        gvPostMsg(data, "err 1010 - malloc failed default", kGVmsgLevelError);
        return 1;
      }
      req->path = copy;
      req->data = data;
      req->allowGlobals = allowGlobals;
      req->tagCompanion = tagCompanion;
      req->idFrom = data->map.nodeIdCounter + 1;
      req->rootFrom = data->map.nodeRootCount;
      GVfilePaths& f = data->io.files;
      // Made before the first loader starts and kept for the record's life: the loaders only read it.
      if (f.cancelFd < 0) f.cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (f.loading.load() == 0) f.frameFromId = data->map.nodeIdCounter + 1;  // what these loads make is framed
      f.loading.fetch_add(1);
      f.loaderThreads.fetch_add(1);
      if (gvosBeginThread(gvFileLoadThread, req) == 0) {
        f.loaderThreads.fetch_sub(1);
        f.loading.fetch_sub(1);
        free(req->path);
        delete req;
        gvPostMsg(data, "err 4987 - loader thread not started", kGVmsgLevelError);
      }
      return 0;
    }
    case kGVcatModel:
      return 0;  // models are imported from the models folder
    default: {
      const char* slash = strrchr(path, '/');
      gvPostMsgf(data, kGVmsgLevelError, "err 4989 - File type not supported: %.80s (opens %s)", slash ? slash + 1 : path,
                 gvFileKindsOpened());
      return 0;
    }
  }
}

int gvFileOpen(GVdata* data, const char* path) { return gvFileOpenAs(data, path, true, kGVcompanionIfThere); }
int gvFileOpenUntrusted(GVdata* data, const char* path) {
  return gvFileOpenAs(data, path, false, kGVcompanionIfThere);
}
int gvFileOpenSetNodes(GVdata* data, const char* path) {
  return gvFileOpenAs(data, path, true, kGVcompanionRequired);
}

bool gvFilesShutdown(GVdata* data, double seconds) {
  data = gvData(data);
  if (!data) return true;
  GVfilePaths& f = data->io.files;
  f.cancel.store(true, std::memory_order_release);
  if (f.cancelFd >= 0) {
    uint64_t one = 1;
    if (write(f.cancelFd, &one, sizeof one) != (ssize_t)sizeof one) gvTermWrite("warn 4983 - loaders not signalled\n");
  }
  double until = gvosGetTime() + seconds;
  while (f.loaderThreads.load() > 0 && gvosGetTime() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (f.loaderThreads.load() == 0) return true;
  // Stuck in the kernel (a hung network file system): the record must outlive it.
  gvTermWrite("warn 4985 - a file loader did not stop in time, its record is kept\n");
  return false;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] After the load
// ------------------------------------------------------------------------------------------------

// A current child that the file named but the load did not give the node. Each part checks a
// stretch of ids, touching only the nodes it finds there.
namespace {
struct GVchildIndexRun {
  GVnode* const* nodeById;
  int last;   // ids 1..last
  int parts;
};

void gvCheckChildIndexPart(void* arg, int part) {
  const GVchildIndexRun* r = static_cast<const GVchildIndexRun*>(arg);
  long span = (long)r->last;
  int from = 1 + (int)(span * part / r->parts);
  int to = (int)(span * (part + 1) / r->parts);  // inclusive
  for (int id = from; id <= to; id++) {
    GVnode* n = r->nodeById[id];
    if (!n || n->type == kGVnodeTypeLink) continue;
    if (n->child_index < 0 || n->child_index >= n->child_count)
      n->child_index = n->child_count > 0 ? n->child_count - 1 : 0;
  }
}
}  // namespace

static void gvCheckChildIndices(GVdata* data) {
  GVmap& m = data->map;
  if (!m.nodeById) return;
  GVchildIndexRun run;
  run.nodeById = m.nodeById;
  run.last = m.nodeIdCounter < kGVnodeMax ? m.nodeIdCounter : kGVnodeMax - 1;
  if (run.last < 1) return;
  int threads = gvForkJoinThreads();
  run.parts = run.last < kGVparallelNodesMin || threads < 1 ? 1 : threads;  // a small scene: this thread
  gvForkJoinRun(run.parts, gvCheckChildIndexPart, &run);
}

void gvLoadSync(GVdata* data, GVloadStatus* status) {
  data = gvData(data);
  if (!status) return;
  GVmap& m = data->map;
  switch (status->type) {
    case kGVmapNode:
      if (m.nodeRootCount > 0) gvSetActiveNode(m.roots[m.nodeRootCount - 1], data);
      gvTermWrite("Map Sort...\n");
      gvMapResolveOrphans(data);
      gvCheckChildIndices(data);
      if (m.nodeRootCount > kGVrootFirstData) gvSetActiveNode(m.roots[kGVrootFirstData], data);
      m.nodesReady = true;
      gvTermWrite("Sync Channel Map...\n");
      if (data->io.files.hooks.channelSubscribe) data->io.files.hooks.channelSubscribe(data);
      if (m.tagsReady) {
        gvTermWrite("Tags are READY before nodes...\n");
        gvSortTags(data, status);
      }
      break;
    case kGVmapTag:
      m.tagsReady = true;
      if (m.nodesReady) gvSortTags(data, status);
      break;
    default:
      break;
  }
}

void gvSortTags(GVdata* data, GVloadStatus* status) {
  data = gvData(data);
  GVmap& m = data->map;
  // One whole line either way: a line left open collects the next thread's message.
  gvTermWrite(m.nodesReady ? "Sort Tags... Sync Tags...\n" : "Sort Tags...\n");
  if (m.nodesReady) {
    if (data->io.files.hooks.syncTags) {
      data->io.files.hooks.syncTags(data);
    }
    m.tagsReady = false;
    m.nodesReady = false;
    gvPostMsg(data, "Sync Done!", kGVmsgLevelStatus);
  } else {
    m.tagsReady = true;
  }
  (void)status;  // the caller's: nothing here outlives the call
}
