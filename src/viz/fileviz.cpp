// [SECTION] Tags
// [SECTION] Entry nodes
// [SECTION] The walk (worker thread)
// [SECTION] Batches into the scene (main thread)
// [SECTION] Starting and stopping
#include "viz/fileviz.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "io/io.h"
#include "scene/map.h"
#include "scene/scene.h"

constexpr int kGVfileVizBatch = 1024;        // entries handed over at once
constexpr long kGVfileVizStagedMax = 4096;   // entries the walk may run ahead of the scene
constexpr double kGVfileVizNoteEvery = 0.5;  // seconds between progress lines

// ---------------------------------------------------------------------------------------------
// [SECTION] Tags
// ---------------------------------------------------------------------------------------------

int gvFileVizTitle(const char* path, char* out, int outSize) {
  if (!out || outSize < 1) return 7502;
  out[0] = '\0';
  if (!path) return 0;
  int len = (int)strlen(path);
  // The name: after the last separator, searched from the second-to-last character back to the second.
  int pos = 0;
  for (int i = len - 2; i >= 1; i--) {
    if (path[i] == '/' || path[i] == '\\') {
      pos = i;
      break;
    }
  }
  const char* name = pos > 0 ? path + pos + 1 : path;
  if (2 * len - pos + 16 > kGVfileVizTitleMax) {
    snprintf(out, (size_t)outSize, "%.*s", kGVfileVizTitleMax, name);
    return 7502;
  }
  // A quote would end the link's target early: such a path gets its bare name.
  if (strchr(path, '"')) {
    snprintf(out, (size_t)outSize, "%.*s", kGVfileVizTitleMax, name);
    return 7503;
  }
  int n = snprintf(out, (size_t)outSize, "<a href=\"%s\">%s</a>", path, name);
  if (n < 0 || n >= outSize) {
    snprintf(out, (size_t)outSize, "%.*s", kGVfileVizTitleMax, name);
    return 7502;
  }
  return 0;
}

void gvFileVizTag(GVnode* node, const char* path, GVdata* data, uint64_t size, int isDirectory) {
  data = gvData(data);
  if (!node) return;
  if (node->record_id == 0) {
    node->record_id = node->id;
    node->table_id = 0;
  }
  GVfileviz& fv = data->io.fileviz;
  GVrecordTag* tag = gvNewTag();
  if (!tag) return;
  tag->record_id = node->record_id;
  tag->table_id = node->table_id;
  int refused = gvFileVizTitle(path, tag->title, (int)sizeof tag->title);
  tag->titleLength = (int)strlen(tag->title) + 1;
  // A deep tree can trip the limit thousands of times: the console hears of it once.
  if (refused == 7502 && fv.longTitles++ == 0)
    gvPostMsg(data, "warn 7502 - file tag exceeds kGVtagTitleMax", kGVmsgLevelWarning);
  else if (refused == 7502)
    gvTermWrite("warn 7502 - file tag exceeds kGVtagTitleMax\n");
  else if (refused == 7503)
    gvTermPrintf("warn 7503 - file name holds a double quote, its tag is not a link: %.200s\n", tag->title);
  // The file's size lives in the tag's description: the node's size field is the record marker.
  if (!isDirectory) {
    char desc[48];
    snprintf(desc, sizeof desc, "%llu bytes", (unsigned long long)size);
    tag->description = strdup(desc);
  }
  if (!gvAddTag(data, tag)) {
    gvFreeTag(tag);
    return;
  }
  if (data->map.hooks.setNodeTag) data->map.hooks.setNodeTag(node, data);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Entry nodes
// ---------------------------------------------------------------------------------------------

static void gvScale3(GVnode* n, float s) { n->scale[0] = n->scale[1] = n->scale[2] = s; }

GVnode* gvFileVizNode(const GVfileVizEntry* entry, GVdata* data, GVnode* parent, const char* folder) {
  data = gvData(data);
  if (!entry) return nullptr;
  GVnode* n = gvNodeNew(parent, data, kGVnodeTypePin);
  if (!n) return nullptr;
  std::string path = std::string(folder ? folder : "") + "/" + entry->name;
  gvFileVizTag(n, path.c_str(), data, entry->size, entry->isDirectory);
  n->color_index = n->branch_level;
  if (entry->isDirectory) {
    if (n->branch_level > 0 && parent && parent->child_count > 1) {
      n->rotate[0] = 35.0f;
      n->rotate[1] = (float)n->id * 140.0f;
    }
    n->topo = kGVtopoRod;
    n->geometry = 19;
    n->tag_mode = 1;
    gvSetIndexColor(&n->color_index, n->color);
    gvSetTagOffset(n);
    return n;
  }
  n->color[3] = 180;
  int category = 0;
  int format = gvFileTypeByExt(&category, path.c_str(), data);
  switch (category) {
    case kGVcatSource:
      if (format == 7) {
        n->geometry = 12;
        n->color_index = 2;
      } else if (format == 8) {
        n->geometry = 9;
        n->color_index = 1;
        gvScale3(n, (float)((double)entry->size / 100000.0 + 0.3));
      } else if (format == 9) {
        n->geometry = 11;
        n->color_index = 1;
      } else {
        n->geometry = 10;
        n->color_index = 3;
      }
      break;
    case kGVcatImage:
      n->geometry = 1;
      n->topo = 1;
      if (n->branch_level > 0) {
        gvScale3(n, 0.5f);
        n->translate_rate[0] = 0.1f;
        n->translate_rate[1] = 0.05f;
        n->rotate_rate[2] = (n->id % 2 == 0) ? 0.125f : -0.125f;
      }
      break;
    case kGVcatTable:
      n->geometry = 3;
      break;
    case kGVcatText:
      n->geometry = 1;
      n->color_index = 0;
      gvScale3(n, 0.5f);
      break;
    default:
      break;
  }
  gvSetIndexColor(&n->color_index, n->color);
  gvSetTagOffset(n);
  if (n->scale[2] > 1.1f) n->scale[2] = -n->scale[2];
  return n;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The walk (worker thread)
// ---------------------------------------------------------------------------------------------

namespace {
struct GVfvItem {
  int parent;         // index of the folder's entry in the walk, -1 for the top folder
  int isDirectory;
  uint64_t size;
  uint32_t folderAt;  // offset of the folder path in the batch's text
  uint32_t nameAt;    // offset of the name
};

}  // namespace

struct GVfileVizBatch {
  std::vector<GVfvItem> items;
  std::string text;   // folder paths and names, each ended by a NUL
  int firstIndex = 0; // walk index of items[0]
};

// The walk's shared state: the worker fills batches, the main thread turns them into nodes.
struct GVfileVizJob : std::enable_shared_from_this<GVfileVizJob> {
  GVdata* data = nullptr;
  std::string root;
  std::atomic<long> staged{0};
  long capacity = 0;                 // nodes the scene can still take when the walk started
  int next = 0;                      // walk index of the next entry (worker)
  std::unique_ptr<GVfileVizBatch> batch;  // being filled (worker)
  std::vector<int> nodeIds;          // walk index -> node id, 0 when not made (main thread)
  long warned = 0;
};

static bool gvFileVizHalted(GVdata* data) {
  return data->io.fileviz.stop.load(std::memory_order_acquire) ||
         data->io.files.cancel.load(std::memory_order_acquire);
}

static void gvFileVizFlush(GVfileVizJob* job) {
  if (!job->batch || job->batch->items.empty()) return;
  GVfileVizEvent ev;
  ev.job = job->shared_from_this();
  ev.batch.reset(job->batch.release());
  long n = (long)ev.batch->items.size();
  job->staged.fetch_add(n);
  if (!gvPostFileViz(job->data, std::move(ev))) {
    job->staged.fetch_sub(n);
    job->data->io.fileviz.stop = true;  // a hole in the tree: end the walk, do not build on it
    return;
  }
  while (job->staged.load(std::memory_order_acquire) > kGVfileVizStagedMax && !gvFileVizHalted(job->data))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

static uint32_t gvPut(std::string& text, const char* s) {
  uint32_t at = (uint32_t)text.size();
  text.append(s);
  text.push_back('\0');
  return at;
}

// Lists `folder` into batches; folders below the level limit are walked in turn. 1 when the
// folder could be listed, else 0.
int gvFileVizWalk(const char* folder, int parentIndex, int level, long* count, GVfileVizJob* job) {
  GVdata* data = job->data;
  GVosFind* find = gvosNewFind(data);
  if (!find) return 0;
  int more = gvosFindFirstFile(find, folder, "*.*");
  if (more < 0) {
    gvosFreeFind(find);
    return 0;
  }
  for (; more == 1 && !gvFileVizHalted(data); more = gvosFindNextFile(find)) {
    if (*count >= job->capacity) {  // the scene is full
      data->io.fileviz.stop = true;
      break;
    }
    if (!job->batch) {
      job->batch.reset(new (std::nothrow) GVfileVizBatch);
      if (!job->batch) break;
      job->batch->firstIndex = job->next;
    }
    GVfileVizBatch& b = *job->batch;
    GVfvItem it;
    it.parent = parentIndex;
    it.isDirectory = find->isDirectory;
    it.size = it.isDirectory ? 0 : ((uint64_t)find->sizeHigh << 32 | find->sizeLow);
    it.folderAt = gvPut(b.text, folder);
    it.nameAt = gvPut(b.text, find->name);
    b.items.push_back(it);
    int index = job->next++;
    ++*count;
    data->io.fileviz.seen.fetch_add(1, std::memory_order_relaxed);
    bool enter = it.isDirectory && level < kGVfileVizLevelMax;
    std::string sub = enter ? std::string(folder) + "/" + find->name : std::string();
    if ((int)b.items.size() >= kGVfileVizBatch) gvFileVizFlush(job);
    if (enter) gvFileVizWalk(sub.c_str(), index, level + 1, count, job);
  }
  gvosFreeFind(find);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Batches into the scene (main thread)
// ---------------------------------------------------------------------------------------------

static void gvFileVizNote(GVdata* data, bool force) {
  GVfileviz& fv = data->io.fileviz;
  double now = gvosGetTime();
  if (!force && now - fv.lastNote < kGVfileVizNoteEvery) return;
  fv.lastNote = now;
  gvPostMsgf(data, kGVmsgLevelStatus, "FileViz: %ld files seen, %ld nodes", fv.seen.load(), fv.made);
}

static void gvFileVizApply(GVdata* data, GVfileVizJob* job, const GVfileVizBatch& b) {
  GV_MAIN_THREAD_ONLY("gvFileVizApply");
  GVfileviz& fv = data->io.fileviz;
  if (job->nodeIds.size() < (size_t)b.firstIndex + b.items.size())
    job->nodeIds.resize((size_t)b.firstIndex + b.items.size(), 0);
  for (size_t i = 0; i < b.items.size(); i++) {
    if (data->io.files.cancel.load()) return;
    const GVfvItem& it = b.items[i];
    GVnode* parent = nullptr;
    if (it.parent >= 0) {
      int pid = (size_t)it.parent < job->nodeIds.size() ? job->nodeIds[(size_t)it.parent] : 0;
      parent = pid > 0 && pid < kGVnodeMax ? data->map.nodeById[pid] : nullptr;
      if (!parent) continue;  // its folder's pin is gone (deleted meanwhile, or never made)
    }
    GVfileVizEntry e;
    e.name = b.text.c_str() + it.nameAt;
    e.isDirectory = it.isDirectory;
    e.size = it.size;
    GVnode* n = gvFileVizNode(&e, data, parent, b.text.c_str() + it.folderAt);
    if (!n) {
      fv.stop = true;  // the scene is full: the walk ends
      return;
    }
    job->nodeIds[(size_t)b.firstIndex + i] = n->id;
    if (fv.made < 5) gvTermPrintf("id: %7d level: %2d name: %.50s\n", n->id, n->branch_level, e.name);
    else if (fv.made % 100 == 0) gvTermWrite(".");
    fv.made++;
  }
  gvFileVizNote(data, false);
}

static void gvFileVizDone(GVdata* data, bool listed);

// A batch (staged entries are counted off once they are in the scene), or the walk's end.
void gvFileVizStep(GVdata* data, GVfileVizEvent& ev) {
  if (!ev.batch) {
    gvFileVizDone(data, ev.listed != 0);
    return;
  }
  gvFileVizApply(data, ev.job.get(), *ev.batch);
  ev.job->staged.fetch_sub((long)ev.batch->items.size());
}

static void gvFileVizDone(GVdata* data, bool listed) {
  GVfileviz& fv = data->io.fileviz;
  gvTermWrite("\n");
  if (!listed) gvPostMsg(data, "err 7501 - FileViz folder could not be listed", kGVmsgLevelError);
  gvFileVizNote(data, true);
  if (data->map.nodeRootCount > 4 && fv.made > 0) gvSetActiveNode(data->map.roots[4], data);
  if (fv.made > 0 && data->io.files.hooks.frameNodes) data->io.files.hooks.frameNodes(data, 0);  // the tree in view
  gvPostMsg(data, "FileViz Done!", kGVmsgLevelStatus);
  fv.running = false;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Starting and stopping
// ---------------------------------------------------------------------------------------------

static void gvFileVizThread(void* arg) {
  std::shared_ptr<GVfileVizJob>* holder = static_cast<std::shared_ptr<GVfileVizJob>*>(arg);
  std::shared_ptr<GVfileVizJob> job = *holder;
  delete holder;
  GVdata* data = job->data;
  long count = 0;
  int listed = gvFileVizWalk(job->root.c_str(), -1, 0, &count, job.get());
  gvFileVizFlush(job.get());
  GVfileVizEvent end;
  end.job = job;
  end.listed = listed;
  bool posted = !data->io.files.cancel.load() && gvPostFileViz(data, std::move(end));
  if (!posted) data->io.fileviz.running = false;
  job.reset();  // before the thread counts itself out: nothing of the record is held after
  data->io.files.loaderThreads.fetch_sub(1);
}

bool gvFileVizStart(GVdata* data, const char* folder) {
  data = gvData(data);
  GVfileviz& fv = data->io.fileviz;
  bool expected = false;
  if (!fv.running.compare_exchange_strong(expected, true)) {
    gvPostMsg(data, "warn 7504 - FileViz is still building", kGVmsgLevelWarning);
    return false;
  }
  std::string root = folder && *folder ? folder : data->io.files.appPath;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty()) {
    fv.running = false;
    gvPostMsg(data, "err 7501 - FileViz folder could not be listed", kGVmsgLevelError);
    return false;
  }
  // The tree replaces the scene (refused, with its line, while a file is loading).
  if (!gvSceneReset(data)) {
    fv.running = false;
    return false;
  }
  gvPostMsg(data, "Building FileViz Directory Tree", kGVmsgLevelStatus);
  if (data->map.roots && data->map.roots[2]) data->map.roots[2]->texture_id = 0;  // the root grid
  fv.stop = false;
  fv.seen = 0;
  fv.made = 0;
  fv.longTitles = 0;
  fv.lastNote = gvosGetTime();
  auto job = std::make_shared<GVfileVizJob>();
  job->data = data;
  job->root = root;
  job->capacity = (long)kGVnodeMax - data->map.nodeCount;
  auto* holder = new (std::nothrow) std::shared_ptr<GVfileVizJob>(job);
  data->io.files.loaderThreads.fetch_add(1);
  if (!holder || gvosBeginThread(gvFileVizThread, holder) == 0) {
    delete holder;
    data->io.files.loaderThreads.fetch_sub(1);
    fv.running = false;
    gvPostMsg(data, "err 7505 - FileViz thread not started", kGVmsgLevelError);
    return false;
  }
  return true;
}

bool gvFileVizRunning(GVdata* data) { return gvData(data)->io.fileviz.running.load(); }

void gvFileVizStop(GVdata* data) { gvData(data)->io.fileviz.stop = true; }
