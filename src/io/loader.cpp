// [SECTION] Opening a file
// [SECTION] The loader's shared state
// [SECTION] Rows to their readers
// [SECTION] The loader thread
// [SECTION] After the load
//
// One loader thread per table file. It reads 8 MiB blocks, cuts them at line ends (the row that
// straddles two blocks goes through the carry buffer), parses the rows and hands them to the
// main thread in batches (gvMainPost), waiting while too many wait there. The scene, the tag
// list, the texture list and the settings change only in those main-thread events; the last
// event of a load runs the post-load sync and ends the load (the loads-in-progress count drops).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "io/io.h"
#include "io/noderow.h"
#include "io/parallel.h"
#include "io/tagfile.h"
#include "render/textures.h"
#include "scene/idmap.h"
#include "scene/tree.h"

constexpr long kGVstagedRowsMax = 65536;  // rows waiting for the main thread before the loader waits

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
  double start = 0.0;
  std::atomic<long> staged{0};     // rows posted and not yet applied
  long long bytes = 0;             // loader thread, read by the final event after the hand-over
  int type = 0;
  int rowsParsed = 0;              // loader thread
  int made = 0;                    // main thread: nodes or tags that entered the record
  bool droppedRows = false;        // a hand-over failed
  bool ownsNodeLoad = false;       // this load holds the node-table turn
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
};

struct GVloadRequest {
  FILE* stream = nullptr;          // null: the thread opens the path
  char* path = nullptr;            // private copy
  GVdata* data = nullptr;
  bool allowGlobals = true;
};

static bool gvCancelled(GVdata* data) { return data->io.files.cancel.load(std::memory_order_acquire); }

// Hands an event to the main thread; false (with a line) when the queue refused it.
static bool gvHandOver(GVloadState* st, GVmainEvent ev) {
  if (gvMainPost(st->data, std::move(ev))) return true;
  if (!st->droppedRows) gvTermWrite("err 4979 - rows not handed to the main thread, load incomplete\n");
  st->droppedRows = true;
  return false;
}

// Back-pressure: the loader never runs more than a few blocks ahead of the main thread.
static void gvWaitForMainThread(GVloadState* st) {
  while (st->staged.load(std::memory_order_acquire) > kGVstagedRowsMax && !gvCancelled(st->data))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
      gvParseNodeBlock(block, length, kGVmapNode, batch.get(), gvWorkerCount());
      long n = (long)batch->rowCount();
      rows = (int)n;
      st->staged.fetch_add(n);
      auto self = st->shared_from_this();
      if (!gvHandOver(st, [self, batch, n](GVdata* d) {
            if (!gvCancelled(d)) self->made += gvApplyNodeBatch(d, *batch);
            self->giveBatch(batch);
            self->staged.fetch_sub(n);
          }))
        st->staged.fetch_sub(n);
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
      auto self = st->shared_from_this();
      if (!gvHandOver(st, [self, batch, n](GVdata* d) {
            if (!gvCancelled(d)) self->made += gvApplyTagBatch(d, batch.get());
            self->staged.fetch_sub(n);
          }))
        st->staged.fetch_sub(n);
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
      auto list = std::make_shared<std::vector<std::string>>();
      gvSplitRows(block, length, list.get());
      gvHandOver(st, [list, textures](GVdata* d) {
        if (gvCancelled(d)) return;
        if (textures) gvApplyTextureRows(d, *list);
        else gvApplyModelRows(d, *list);
      });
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

// The end of a load, on the main thread: totals, times, the post-load sync and the flags.
static void gvLoadFinish(GVdata* data, GVloadState* st, bool totals) {
  int type = st->type;
  if (totals && !gvCancelled(data)) {
    gvTermPrintf("\nTotal Bytes: %lld\n", st->bytes);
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
    if (type == kGVmapModels) data->io.models.pending = true;
    if (type == kGVmapTextures) data->io.textures.pending = true;
  }
  gvLoadRelease(data, st);
}

// Hands the end of the load to the main thread, or ends it here when that is impossible.
static void gvLoadEnd(GVloadState* st, bool totals) {
  GVdata* data = st->data;
  if (!gvCancelled(data)) {
    auto self = st->shared_from_this();
    if (gvMainPost(data, [self, totals](GVdata* d) { gvLoadFinish(d, self.get(), totals); })) return;
    gvTermWrite("err 4979 - load end not handed to the main thread\n");
  }
  gvLoadRelease(data, st);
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
// The two block-sized buffers, each with room for a terminator: the scanners stop at it.
struct GVblockBuffers {
  char* block = nullptr;
  char* carry = nullptr;
  ~GVblockBuffers() {
    free(block);
    free(carry);
  }
};
}  // namespace

// Reads the rest of the file, cutting blocks at line ends; the first block is in b.block already.
static void gvLoadBlocks(GVloadState* st, FILE* f, GVblockBuffers& b, GVloadStatus& status, int first,
                         int headerEnd) {
  GVdata* data = st->data;
  const int cap = kGVfileBlockSize;
  int n = first;
  int carryLen = 0;
  bool dropping = false;  // inside a line too long for the carry buffer: skipped to its end
  bool firstBlock = true;
  for (;;) {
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
      if (last >= 0) st->rowsParsed += gvCSVtoC(b.block + pos, data, last + 1 - pos, &status);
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
    }
  next:
    firstBlock = false;
    if (n < cap || gvCancelled(data)) break;
    n = (int)fread(b.block, 1, (size_t)cap, f);
    if (n <= 0) break;
    st->bytes += n;
  }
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
  FILE* f = req->stream;
  free(req->path);
  delete req;

  GVblockBuffers b;
  GVloadStatus status;
  status.state = st.get();
  b.block = static_cast<char*>(malloc((size_t)kGVfileBlockSize + 1));
  b.carry = static_cast<char*>(malloc((size_t)kGVfileBlockSize + 1));
  bool totals = true;
  int n = 0;
  if (!b.block || !b.carry) {
    gvPostMsg(data, "err 1014 - malloc failed kGVfileBlockSize", kGVmsgLevelError);
    gvTermPrintf("err 1010 - malloc failed at size: %d\n", kGVfileBlockSize);
    if (f) fclose(f);
    f = nullptr;
    totals = false;
    goto end;
  }
  if (!f) {
    gvPostMsgf(data, kGVmsgLevelStatus, "File Open: %.240s", st->path.c_str());
    f = gvOpenFile(data, st->path.c_str(), "rb");
    if (!f) {
      gvPostMsg(data, "err 4988 - cannot open file", kGVmsgLevelError);
      totals = false;
      goto end;
    }
  }
  n = (int)fread(b.block, 1, (size_t)kGVfileBlockSize, f);
  if (n <= 0) {
    gvTermWrite(" warn 7218 - empty file\n");
  } else {
    st->bytes = n;
    b.block[n] = '\0';
    int type = 0, fileClass = 0;
    int headerEnd = gvFileTypeByHeader(b.block, &type, &fileClass, n, data);
    st->type = status.type = type;
    if (type == 0) {
      gvPostMsg(data, "err 4977 - unknown data type", kGVmsgLevelError);
    } else if (type == kGVmapGlobals) {
      fclose(f);
      f = nullptr;
      totals = false;
      if (!st->allowGlobals) {
        gvPostMsgf(data, kGVmsgLevelError, "err 4978 - settings file not opened from here: %.200s", st->path.c_str());
      } else {
        // Settings and the window belong to the main thread: read there.
        auto self = st;
        if (gvMainPost(data, [self](GVdata* d) {
              if (!gvCancelled(d)) gvReadMapFile(self->path.c_str(), d);
              d->io.files.loading.fetch_sub(1);
            })) {
          data->io.files.loaderThreads.fetch_sub(1);
          return;
        }
      }
    } else {
      if (type == kGVmapNode) {
        // The id map is main-thread state: cleared there, before the first batch.
        if (!gvTakeNodeLoad(st.get()) || !gvMainPost(data, [](GVdata* d) { gvMapSortClear(d); })) totals = false;
      }
      if (totals) gvLoadBlocks(st.get(), f, b, status, n, headerEnd);
    }
  }
end:
  if (f) {
    int rc = fclose(f);
    if (rc != 0) gvTermPrintf(" err 4286 - file close result: %d\n", rc);
  }
  gvLoadEnd(st.get(), totals);
  data->io.files.loaderThreads.fetch_sub(1);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Opening a file
// ------------------------------------------------------------------------------------------------

static int gvFileOpenAs(GVdata* data, const char* path, bool allowGlobals) {
  data = gvData(data);
  if (!data || !path) return 0;
  int category = 0;
  gvFileTypeByExt(&category, path, data);
  switch (category) {
    case kGVcatImage: {
      int id = gvLoadImage(data, path);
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
      GVfilePaths& f = data->io.files;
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
    default:
      gvPostMsg(data, "err 4989 - File type not supported", kGVmsgLevelError);
      return 0;
  }
}

int gvFileOpen(GVdata* data, const char* path) { return gvFileOpenAs(data, path, true); }
int gvFileOpenUntrusted(GVdata* data, const char* path) { return gvFileOpenAs(data, path, false); }

void gvFilesShutdown(GVdata* data, double seconds) {
  data = gvData(data);
  if (!data) return;
  GVfilePaths& f = data->io.files;
  f.cancel.store(true, std::memory_order_release);
  double until = gvosGetTime() + seconds;
  while (f.loaderThreads.load() > 0 && gvosGetTime() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (f.loaderThreads.load() > 0) gvTermWrite("warn 4985 - a file loader did not stop in time\n");
}

// ------------------------------------------------------------------------------------------------
// [SECTION] After the load
// ------------------------------------------------------------------------------------------------

// A current child that the file named but the load did not give the node.
static void gvCheckChildIndices(GVdata* data) {
  GVmap& m = data->map;
  for (int id = 1; id <= m.nodeIdCounter && id < kGVnodeMax; id++) {
    GVnode* n = m.nodeById[id];
    if (!n || n->type == kGVnodeTypeLink) continue;
    if (n->child_index < 0 || n->child_index >= n->child_count)
      n->child_index = n->child_count > 0 ? n->child_count - 1 : 0;
  }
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
  gvTermWrite("Sort Tags... ");
  if (m.nodesReady) {
    gvTermWrite("Sync Tags...\n");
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
