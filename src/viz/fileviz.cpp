// [SECTION] Tags
// [SECTION] Entry nodes
// [SECTION] The walk (worker thread)
// [SECTION] The parallel walk (workers)
// [SECTION] Batches into the scene (main thread)
// [SECTION] Starting and stopping
#include "viz/fileviz.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/data.h"
#include "core/helpers.h"  // gvHeapReserve
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "core/stats.h"
#include "io/io.h"
#include "io/parallel.h"
#include "render/textbox.h"
#include "scene/map.h"
#include "scene/nodechunk.h"
#include "scene/scene.h"

constexpr int kGVfileVizBatch = 16384;       // entries handed over at once (a few ms of the main thread)
constexpr long kGVfileVizStagedMax = 16384;  // entries the walk may run ahead of the scene
constexpr int kGVfileVizHeldFds = 256;       // folders kept open for their subfolders' openat
constexpr int kGVfileVizSearchMax = 4096;    // "folder/*.*" as the directory service takes it

// The parallel walk (the default) or the reference walk of one folder after the other with every
// node made on the main thread; both give the same scene.
static std::atomic<bool> gFileVizParallel{true};
constexpr double kGVfileVizNoteEvery = 0.5;  // seconds between progress lines
constexpr double kGVfileVizFrameBudget = 0.035;  // of a frame, from its start, for the walk's nodes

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
  tag = gvTagFit(tag);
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

// Shape, colour and scale of an entry's pin once it is in the scene (its branch level, id and
// siblings are known); category and format are its file kind (gvFileTypeByExt).
static void gvFileVizShape(GVnode* n, const GVnode* parent, int isDirectory, int category, int format,
                           uint64_t size) {
  n->color_index = n->branch_level;
  if (isDirectory) {
    if (n->branch_level > 0 && parent && parent->child_count > 1) {
      n->rotate[0] = 35.0f;
      n->rotate[1] = (float)n->id * 140.0f;
    }
    n->topo = kGVtopoRod;
    n->geometry = 19;
    n->tag_mode = 1;
    gvSetIndexColor(&n->color_index, n->color);
    gvSetTagOffset(n);
    return;
  }
  n->color[3] = 180;
  switch (category) {
    case kGVcatSource:
      if (format == 7) {
        n->geometry = 12;
        n->color_index = 2;
      } else if (format == 8) {
        n->geometry = 9;
        n->color_index = 1;
        gvScale3(n, (float)((double)size / 100000.0 + 0.3));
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
}

GVnode* gvFileVizNode(const GVfileVizEntry* entry, GVdata* data, GVnode* parent, const char* folder) {
  data = gvData(data);
  if (!entry) return nullptr;
  GVnode* n = gvNodeNew(parent, data, kGVnodeTypePin);
  if (!n) return nullptr;
  std::string path = std::string(folder ? folder : "") + "/" + entry->name;
  gvFileVizTag(n, path.c_str(), data, entry->size, entry->isDirectory);
  int category = 0, format = 0;
  if (!entry->isDirectory) format = gvFileTypeByExt(&category, path.c_str(), data);
  gvFileVizShape(n, parent, entry->isDirectory, category, format, entry->size);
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
  // Made by the parallel walk's workers: the pin, its record tag and its text tag, all but what
  // needs the pin's place in the scene.
  int category = 0, format = 0;
  int refused = 0;        // the title's refusal (7502, 7503), told on the main thread
  bool longPath = false;  // too long to classify: the main thread says so
  GVnode* built = nullptr;
  GVrecordTag* tag = nullptr;
  GVtextBox* box = nullptr;
};

}  // namespace

struct GVfileVizBatch {
  std::vector<GVfvItem> items;
  std::string text;   // folder paths and names, each ended by a NUL
  int firstIndex = 0; // walk index of items[0]
  GVnodeChunk* chunk = nullptr;  // the built pins' storage until the main thread adopts it
  bool adopted = false;          // the chunk joined the scene's storage (main thread)
  GVfileVizBatch() = default;
  GVfileVizBatch(const GVfileVizBatch&) = delete;
  GVfileVizBatch& operator=(const GVfileVizBatch&) = delete;
  ~GVfileVizBatch() {  // whatever did not reach the scene (a cancelled walk, a gone parent)
    for (GVfvItem& it : items) {
      gvFreeTag(it.tag);
      free(it.box);
    }
    gvNodeChunkFree(chunk);
  }
};

// The walk's shared state: the worker fills batches, the main thread turns them into nodes.
struct GVfileVizJob : std::enable_shared_from_this<GVfileVizJob> {
  GVdata* data = nullptr;
  std::string root;
  bool parallel = true;
  std::atomic<long> staged{0};
  long capacity = 0;                 // nodes the scene can still take when the walk started
  int next = 0;                      // walk index of the next entry (worker)
  std::unique_ptr<GVfileVizBatch> batch;  // being filled (worker)
  std::vector<int> nodeIds;          // walk index -> node id, 0 when not made (main thread)
  long warned = 0;
  // Main thread: batches come in walk order and wait here until a frame has room for them.
  std::deque<std::shared_ptr<GVfileVizBatch>> pending;
  size_t resumeAt = 0;               // first item of pending.front() not applied yet
  bool ended = false;                // the walk's end has come (done once pending is empty)
  bool endListed = false;
};

static bool gvFileVizHalted(GVdata* data) {
  return data->io.fileviz.stop.load(std::memory_order_acquire) ||
         data->io.files.cancel.load(std::memory_order_acquire);
}

static void gvFileVizBuild(GVfileVizJob* job, GVfileVizBatch* b);

static void gvFileVizFlush(GVfileVizJob* job) {
  if (!job->batch || job->batch->items.empty()) return;
  if (job->parallel) gvFileVizBuild(job, job->batch.get());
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

// One listed entry into the batch being filled; its walk index.
static int gvFileVizAdd(GVfileVizJob* job, int parentIndex, int isDirectory, uint64_t size, const char* folder,
                        const char* name) {
  if (!job->batch) {
    job->batch.reset(new (std::nothrow) GVfileVizBatch);
    if (!job->batch) return -1;
    job->batch->firstIndex = job->next;
    job->batch->items.reserve(kGVfileVizBatch);
  }
  GVfileVizBatch& b = *job->batch;
  GVfvItem it;
  it.parent = parentIndex;
  it.isDirectory = isDirectory;
  it.size = isDirectory ? 0 : size;
  it.folderAt = gvPut(b.text, folder);
  it.nameAt = gvPut(b.text, name);
  b.items.push_back(it);
  job->data->io.fileviz.seen.fetch_add(1, std::memory_order_relaxed);
  return job->next++;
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
    int isDirectory = find->isDirectory;
    int index = gvFileVizAdd(job, parentIndex, isDirectory, (uint64_t)find->sizeHigh << 32 | find->sizeLow, folder,
                             find->name);
    if (index < 0) break;
    ++*count;
    bool enter = isDirectory && level < kGVfileVizLevelMax;
    std::string sub = enter ? std::string(folder) + "/" + find->name : std::string();
    if ((int)job->batch->items.size() >= kGVfileVizBatch) gvFileVizFlush(job);
    if (enter) gvFileVizWalk(sub.c_str(), index, level + 1, count, job);
  }
  gvosFreeFind(find);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The parallel walk (workers)
// ---------------------------------------------------------------------------------------------
// Workers list folders side by side (openat from the folder above, fdopendir, one fstatat a
// file for its size), deepest first so that the folders the walk needs next are listed first.
// The walk's own thread takes the listings in the order of the reference walk (each folder's
// entries in directory order, a subfolder's entries right after its own) and so gives every
// entry the same place; a folder nobody has started yet it lists itself, so the walk finishes
// even when no helper is free. Each full batch has its pins, record tags and text tags built by
// parallel jobs before it is handed over.

namespace {
struct GVfvDir;

struct GVfvEntry {
  uint32_t nameAt;
  int isDirectory;
  uint64_t size;
  GVfvDir* sub;  // the folder to walk into, null when it is not entered
};

struct GVfvDir {
  std::string path;            // as the titles show it: the top folder, "/", the names below
  int level = 0;               // branch level of its entries
  GVfvDir* up = nullptr;       // the folder it is listed in (its open handle serves openat)
  const char* name = nullptr;  // in up's names
  std::atomic<int> state{0};   // 0 waiting, 1 being listed, 2 listed
  bool listed = false;         // could be listed
  std::vector<GVfvEntry> entries;
  std::string names;           // NUL-ended
  DIR* handle = nullptr;       // kept open while subfolders wait to be opened from it
  std::atomic<int> subsLeft{0};
};

struct GVfvWalk {
  GVfileVizJob* job = nullptr;
  std::mutex lock;
  std::condition_variable change;       // work to take, or a listing finished
  std::vector<GVfvDir*> stack;          // folders to list, the next on top
  int busy = 0;                         // listings in progress
  bool ended = false;                   // the walk's thread is done: workers leave
  std::atomic<int> heldFds{0};
  std::deque<std::unique_ptr<GVfvDir>> dirs;  // every folder met (the walk's thread frees listings)
  GVfvDir* top = nullptr;
  long count = 0;
  int listers = 1;
};

// Fills `entry` as the directory service describes it: the entry itself says whether it is a
// folder (a link to one is not walked into); a file's size is that of what it names, a
// dangling link's its own.
void gvFvDescribe(int dirFd, const struct dirent* e, GVfvEntry* entry) {
  struct stat st, lst;
  bool haveLink = false;
  if (e->d_type == DT_DIR) {
    entry->isDirectory = 1;
  } else if (e->d_type == DT_UNKNOWN) {
    haveLink = fstatat(dirFd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0;
    entry->isDirectory = haveLink && S_ISDIR(lst.st_mode);
  } else {
    entry->isDirectory = 0;
  }
  uint64_t size = 0;
  if (!entry->isDirectory) {
    if (fstatat(dirFd, e->d_name, &st, 0) == 0) {
      if (!S_ISDIR(st.st_mode)) size = (uint64_t)st.st_size;
    } else if (haveLink || fstatat(dirFd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0) {
      size = (uint64_t)lst.st_size;
    }
  }
  entry->size = size;
}

void gvFvRelease(GVfvWalk& w, GVfvDir* d) {
  if (!d || d->subsLeft.fetch_sub(1) != 1) return;
  if (d->handle) {
    closedir(d->handle);
    d->handle = nullptr;
    w.heldFds.fetch_sub(1);
  }
}

// Lists one folder (taken: state 1). Its subfolders below the level limit go on the stack.
void gvFvList(GVfvWalk& w, GVfvDir* d) {
  int fd = -1;
  if (d->path.size() + 4 >= (size_t)kGVfileVizSearchMax) {
    gvTermPrintf("err 7359 - gvosFindFirstFile path too long: %.200s\n", d->path.c_str());
  } else {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (d->up && d->up->handle) fd = openat(dirfd(d->up->handle), d->name, flags | O_NOFOLLOW);
    else if (d->up) fd = openat(AT_FDCWD, d->path.c_str(), flags | O_NOFOLLOW);
    else fd = openat(AT_FDCWD, d->path.c_str(), flags);  // the top folder may be a link
    if (fd < 0) gvTermPrintf("err 7357 - INVALID_HANDLE_VALUE path: %s\n", d->path.c_str());
  }
  gvFvRelease(w, d->up);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (fd >= 0 && !dir) {
    close(fd);
    gvTermPrintf("err 7357 - INVALID_HANDLE_VALUE path: %s\n", d->path.c_str());
  }
  std::vector<GVfvDir*> subs;
  if (dir) {
    d->listed = true;
    int dfd = dirfd(dir);
    while (struct dirent* e = readdir(dir)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      GVfvEntry entry;
      entry.nameAt = (uint32_t)d->names.size();
      entry.sub = nullptr;
      d->names.append(n);
      d->names.push_back('\0');
      gvFvDescribe(dfd, e, &entry);
      d->entries.push_back(entry);
      if ((d->entries.size() & 1023) == 0 && gvFileVizHalted(w.job->data)) break;
    }
    // Names are in place: subfolders may point into them now.
    for (GVfvEntry& entry : d->entries) {
      if (!entry.isDirectory || d->level >= kGVfileVizLevelMax) continue;
      std::unique_ptr<GVfvDir> sub(new (std::nothrow) GVfvDir);
      if (!sub) break;
      sub->name = d->names.c_str() + entry.nameAt;
      sub->path = d->path + "/" + sub->name;
      sub->level = d->level + 1;
      sub->up = d;
      entry.sub = sub.get();
      subs.push_back(sub.get());
      std::lock_guard<std::mutex> hold(w.lock);
      w.dirs.push_back(std::move(sub));
    }
    // Kept open for the subfolders' openat while few folders are held; else they go by path.
    if (!subs.empty() && w.heldFds.fetch_add(1) < kGVfileVizHeldFds) {
      d->handle = dir;
      d->subsLeft.store((int)subs.size());
    } else {
      if (!subs.empty()) w.heldFds.fetch_sub(1);
      closedir(dir);
    }
  }
  std::lock_guard<std::mutex> hold(w.lock);
  for (size_t i = subs.size(); i-- > 0;) w.stack.push_back(subs[i]);
  d->state.store(2, std::memory_order_release);
  w.busy--;
  w.change.notify_all();
}

// Takes a folder nobody has started (state 0 -> 1); false when another has it. Under the lock,
// so that a worker never sees an empty stack and no listing while a folder changes hands.
bool gvFvTakeLocked(GVfvWalk& w, GVfvDir* d) {
  int expected = 0;
  if (!d->state.compare_exchange_strong(expected, 1)) return false;
  w.busy++;
  return true;
}

bool gvFvTake(GVfvWalk& w, GVfvDir* d) {
  std::lock_guard<std::mutex> hold(w.lock);
  return gvFvTakeLocked(w, d);
}

// A worker: lists folders from the stack until none is left or the walk has ended.
void gvFvLister(GVfvWalk& w) {
  for (;;) {
    GVfvDir* d = nullptr;
    {
      std::unique_lock<std::mutex> hold(w.lock);
      for (;;) {
        if (w.ended || gvFileVizHalted(w.job->data)) return;
        if (!w.stack.empty()) {
          d = w.stack.back();
          w.stack.pop_back();
          if (gvFvTakeLocked(w, d)) break;
          continue;  // the walk's thread took it
        }
        if (w.busy == 0) return;  // every folder met is listed: nothing more will come
        w.change.wait_for(hold, std::chrono::milliseconds(20));
      }
    }
    gvFvList(w, d);
  }
}

// The walk's thread: folder d (its entries children of the entry at parentIndex) in the
// reference walk's order. False when the walk ends early (stopped, the scene full).
bool gvFvEmit(GVfvWalk& w, GVfvDir* d, int parentIndex) {
  GVfileVizJob* job = w.job;
  GVdata* data = job->data;
  if (gvFvTake(w, d)) {
    gvFvList(w, d);
  } else {
    std::unique_lock<std::mutex> hold(w.lock);
    while (d->state.load(std::memory_order_acquire) != 2) {
      if (gvFileVizHalted(data)) return false;
      w.change.wait_for(hold, std::chrono::milliseconds(5));
    }
  }
  bool more = true;
  for (size_t i = 0; i < d->entries.size(); i++) {
    if (gvFileVizHalted(data)) {
      more = false;
      break;
    }
    if (w.count >= job->capacity) {  // the scene is full
      data->io.fileviz.stop = true;
      more = false;
      break;
    }
    const GVfvEntry& e = d->entries[i];
    int index = gvFileVizAdd(job, parentIndex, e.isDirectory, e.size, d->path.c_str(), d->names.c_str() + e.nameAt);
    if (index < 0) {
      more = false;
      break;
    }
    w.count++;
    if ((int)job->batch->items.size() >= kGVfileVizBatch) gvFileVizFlush(job);
    if (e.sub && !gvFvEmit(w, e.sub, index)) {
      more = false;
      break;
    }
  }
  // Its subfolders are walked: the listing is not needed again.
  std::vector<GVfvEntry>().swap(d->entries);
  std::string().swap(d->names);
  return more;
}

struct GVfvRun {
  GVfvWalk* walk;
  bool listed = false;
};

void gvFvJob(void* arg, int k) {
  GVfvRun* r = static_cast<GVfvRun*>(arg);
  GVfvWalk& w = *r->walk;
  if (k > 0) {
    gvFvLister(w);
    return;
  }
  gvFvEmit(w, w.top, -1);
  r->listed = w.top->listed;
  std::lock_guard<std::mutex> hold(w.lock);
  w.ended = true;
  w.change.notify_all();
}

// Pins, record tags and text tags of items [from, to) of a batch.
struct GVfvBuild {
  GVfileVizJob* job;
  GVfileVizBatch* batch;
  int jobs;
};


void gvFvBuildPart(void* arg, int k) {
  GVfvBuild* j = static_cast<GVfvBuild*>(arg);
  GVfileVizBatch& b = *j->batch;
  size_t count = b.items.size();
  size_t from = count * (size_t)k / (size_t)j->jobs, to = count * (size_t)(k + 1) / (size_t)j->jobs;
  gvHeapReserve((to - from) * (sizeof(GVrecordTag) + 96));
  std::string path;
  for (size_t i = from; i < to; i++) {
    GVfvItem& it = b.items[i];
    path.assign(b.text.c_str() + it.folderAt);
    path.push_back('/');
    path.append(b.text.c_str() + it.nameAt);
    if (b.chunk) it.built = gvNodeBuildPin(b.chunk, (int)i);
    if (!it.isDirectory) {
      if (path.size() >= (size_t)kGVmaxPath) it.longPath = true;
      else it.format = gvFileTypeByExt(&it.category, path.c_str(), j->job->data);
    }
    GVrecordTag* t = gvNewTag();
    if (!t) continue;
    it.refused = gvFileVizTitle(path.c_str(), t->title, (int)sizeof t->title);
    t->titleLength = (int)strlen(t->title) + 1;
    if (!it.isDirectory) {
      char desc[48];
      snprintf(desc, sizeof desc, "%llu bytes", (unsigned long long)it.size);
      t->description = strdup(desc);
    }
    it.tag = gvTagFit(t);  // the pin's text tag is drawn from this record: no box of its own
  }
}
}  // namespace

static void gvFileVizBuild(GVfileVizJob* job, GVfileVizBatch* b) {
  int n = (int)b->items.size();
  b->chunk = gvNodeChunkNew(n, nullptr);  // null: the main thread makes these pins itself
  GVfvBuild j{job, b, n < 1024 ? 1 : std::max(1, gvLoadWorkerCount())};
  gvParallelRun(j.jobs, gvFvBuildPart, &j);
}

// The parallel walk of the job's top folder; 1 when it could be listed.
static int gvFileVizWalkParallel(GVfileVizJob* job) {
  GVfvWalk w;
  w.job = job;
  std::unique_ptr<GVfvDir> top(new (std::nothrow) GVfvDir);
  if (!top) return 0;
  top->path = job->root;
  w.top = top.get();
  w.stack.push_back(w.top);
  w.dirs.push_back(std::move(top));
  w.listers = std::max(1, gvLoadWorkerCount() / 2);
  GVfvRun r{&w};
  gvParallelRun(1 + w.listers, gvFvJob, &r);
  // Folders still open: a walk that ended early.
  for (auto& d : w.dirs)
    if (d->handle) closedir(d->handle);
  return r.listed ? 1 : 0;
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

// What gvFileVizTag says of a refused title, from a tag made off this thread.
static void gvFileVizTellRefused(GVdata* data, int refused, const char* title) {
  GVfileviz& fv = data->io.fileviz;
  if (refused == 7502 && fv.longTitles++ == 0)
    gvPostMsg(data, "warn 7502 - file tag exceeds kGVtagTitleMax", kGVmsgLevelWarning);
  else if (refused == 7502)
    gvTermWrite("warn 7502 - file tag exceeds kGVtagTitleMax\n");
  else if (refused == 7503)
    gvTermPrintf("warn 7503 - file name holds a double quote, its tag is not a link: %.200s\n", title);
}

// A built pin into the scene under parent, with the tags made for it: the same node, record
// tag and text tag as gvFileVizNode makes. Null when the scene takes no more nodes.
static GVnode* gvFileVizLinkBuilt(GVdata* data, GVfvItem& it, GVnode* parent, void (*setTag)(GVnode*, GVdata*)) {
  GVnode* built = it.built;
  it.built = nullptr;
  GVnode* n = gvNodeNewBuiltPlaced(parent, data, built);  // with the tag call held: no id text first
  if (!n) {
    gvNodeDiscardBuilt(data, built);
    return nullptr;
  }
  if (n->record_id == 0) {
    n->record_id = n->id;
    n->table_id = 0;
  }
  GVrecordTag* t = it.tag;
  it.tag = nullptr;
  bool listed = false;
  if (t) {
    t->record_id = n->record_id;
    t->table_id = n->table_id;
    gvFileVizTellRefused(data, it.refused, t->title);
    listed = gvAddTag(data, t);
    if (!listed) gvFreeTag(t);
  }
  if (listed && it.box) {
    n->tag = it.box;
    it.box = nullptr;
    n->tag->record_id = n->record_id;
    n->tag->table_id = n->table_id;
  } else if (setTag) {
    // As a pin whose tag never made it to the list: the text of its id, made at its creation.
    int64_t recordId = n->record_id;
    if (!listed) n->record_id = 0;
    setTag(n, data);
    n->record_id = recordId;
  }
  if (it.longPath) gvPostMsg(data, "err 2341 - kGVmaxPath exceeded", kGVmsgLevelError);
  gvFileVizShape(n, parent, it.isDirectory, it.category, it.format, it.size);
  return n;
}

// The frame's deadline for FileViz work: the walk's hand-overs wait for the next frame after it,
// so that a frame stays short however fast the walk lists. 0 outside the display loop.
static double gvFileVizDeadline(GVdata* data) {
  double start = data->io.timing.frameStart;
  return start > 0.0 ? start + kGVfileVizFrameBudget : 0.0;
}

// Items [from, ...) of a batch into the scene until the frame's deadline. True when the batch is
// done (applied, or given up: cancelled, the scene full), else *stoppedAt is where to go on.
static bool gvFileVizApply(GVdata* data, GVfileVizJob* job, GVfileVizBatch& b, size_t from, size_t* stoppedAt) {
  GV_MAIN_THREAD_ONLY("gvFileVizApply");
  GVfileviz& fv = data->io.fileviz;
  if (from == 0) {
    if (job->nodeIds.size() < (size_t)b.firstIndex + b.items.size())
      job->nodeIds.resize((size_t)b.firstIndex + b.items.size(), 0);
    // Built pins join the scene's node storage first: each is then linked or handed back.
    b.adopted = b.chunk && gvNodeChunkAdopt(data, b.chunk);
    if (b.adopted) {
      b.chunk = nullptr;
    } else if (b.chunk) {
      gvNodeChunkFree(b.chunk);  // these pins are made here
      b.chunk = nullptr;
      for (GVfvItem& it : b.items) it.built = nullptr;
    }
  }
  double deadline = gvFileVizDeadline(data);
  // The tag call of node creation is held while built pins are linked: they come with theirs.
  void (*setTag)(GVnode*, GVdata*) = data->map.hooks.setNodeTag;
  bool done = true;
  for (size_t i = from; i < b.items.size(); i++) {
    if (data->io.files.cancel.load()) break;
    if (deadline > 0.0 && i > from && (i & 255) == 0 && gvosGetTime() > deadline) {
      *stoppedAt = i;
      done = false;
      break;
    }
    GVfvItem& it = b.items[i];
    GVnode* parent = nullptr;
    if (it.parent >= 0) {
      int pid = (size_t)it.parent < job->nodeIds.size() ? job->nodeIds[(size_t)it.parent] : 0;
      parent = pid > 0 && pid < kGVnodeMax ? data->map.nodeById[pid] : nullptr;
      if (!parent) continue;  // its folder's pin is gone (deleted meanwhile, or never made)
    }
    const char* name = b.text.c_str() + it.nameAt;
    GVnode* n;
    if (it.built) {
      data->map.hooks.setNodeTag = nullptr;
      n = gvFileVizLinkBuilt(data, it, parent, setTag);
      data->map.hooks.setNodeTag = setTag;
    } else {
      GVfileVizEntry e;
      e.name = name;
      e.isDirectory = it.isDirectory;
      e.size = it.size;
      n = gvFileVizNode(&e, data, parent, b.text.c_str() + it.folderAt);
    }
    if (!n) {
      fv.stop = true;  // the scene is full: the walk ends
      break;
    }
    job->nodeIds[(size_t)b.firstIndex + i] = n->id;
    if (fv.made < 5) gvTermPrintf("id: %7d level: %2d name: %.50s\n", n->id, n->branch_level, name);
    else if (fv.made % 100 == 0) gvTermWrite(".");
    fv.made++;
  }
  // Built pins that were not linked go back to the node storage.
  if (done && b.adopted)
    for (GVfvItem& it : b.items) {
      if (it.built) gvNodeDiscardBuilt(data, it.built);
      it.built = nullptr;
    }
  gvFileVizNote(data, false);
  return done;
}

static void gvFileVizDone(GVdata* data, bool listed);

// The batches that have come, in walk order, as far as the frame allows; then the walk's end.
// Staged entries are counted off once they are in the scene.
static void gvFileVizRun(GVdata* data, GVfileVizJob* job) {
  while (!job->pending.empty()) {
    GVfileVizBatch& b = *job->pending.front();
    size_t stoppedAt = 0;
    if (!gvFileVizApply(data, job, b, job->resumeAt, &stoppedAt)) {
      job->resumeAt = stoppedAt;  // the next frame goes on from here
      return;
    }
    job->staged.fetch_sub((long)b.items.size());
    job->pending.pop_front();
    job->resumeAt = 0;
  }
  if (job->ended) {
    job->ended = false;
    gvFileVizDone(data, job->endListed);
  }
}

// A batch, or the walk's end: behind what is still waiting.
void gvFileVizStep(GVdata* data, GVfileVizEvent& ev) {
  GVfileVizJob* job = ev.job.get();
  if (!job) return;
  if (ev.batch) {
    job->pending.push_back(ev.batch);
  } else {
    job->ended = true;
    job->endListed = ev.listed != 0;
  }
  gvFileVizRun(data, job);
}

void gvFileVizFrame(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  std::shared_ptr<GVfileVizJob> job = data->io.fileviz.active;  // held: the walk's end lets it go
  if (job) gvFileVizRun(data, job.get());
}

static void gvFileVizDone(GVdata* data, bool listed) {
  GVfileviz& fv = data->io.fileviz;
  gvTermWrite("\n");
  if (!listed) gvPostMsg(data, "err 7501 - FileViz folder could not be listed", kGVmsgLevelError);
  gvFileVizNote(data, true);
  if (data->map.nodeRootCount > 4 && fv.made > 0) gvSetActiveNode(data->map.roots[4], data);
  if (fv.made > 0 && data->io.files.hooks.frameNodes) data->io.files.hooks.frameNodes(data, 0);  // the tree in view
  gvPostMsg(data, "FileViz Done!", kGVmsgLevelStatus);
  gvStatsLoadEnded(data, fv.folder.c_str(), fv.made, fv.started);
  fv.active.reset();
  fv.running = false;
  data->io.files.loading.fetch_sub(1);  // the tree is drawn from the next frame on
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
  int listed = job->parallel ? gvFileVizWalkParallel(job.get())
                             : gvFileVizWalk(job->root.c_str(), -1, 0, &count, job.get());
  gvFileVizFlush(job.get());
  GVfileVizEvent end;
  end.job = job;
  end.listed = listed;
  bool posted = !data->io.files.cancel.load() && gvPostFileViz(data, std::move(end));
  if (!posted) {
    data->io.fileviz.running = false;
    data->io.files.loading.fetch_sub(1);
  }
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
  fv.started = fv.lastNote;
  fv.folder = root;
  // A load while it runs: frames drain the hand-overs up to the load budget and leave the data
  // trees undrawn, so they stay short however large the tree grows; the walk's end shows it all.
  data->io.files.loading.fetch_add(1);
  auto job = std::make_shared<GVfileVizJob>();
  fv.active = job;
  job->data = data;
  job->root = root;
  job->parallel = gFileVizParallel.load();
  job->capacity = (long)kGVnodeMax - data->map.nodeCount;
  auto* holder = new (std::nothrow) std::shared_ptr<GVfileVizJob>(job);
  data->io.files.loaderThreads.fetch_add(1);
  if (!holder || gvosBeginThread(gvFileVizThread, holder) == 0) {
    delete holder;
    data->io.files.loaderThreads.fetch_sub(1);
    data->io.files.loading.fetch_sub(1);
    fv.running = false;
    gvPostMsg(data, "err 7505 - FileViz thread not started", kGVmsgLevelError);
    return false;
  }
  return true;
}

bool gvFileVizRunning(GVdata* data) { return gvData(data)->io.fileviz.running.load(); }

void gvFileVizStop(GVdata* data) { gvData(data)->io.fileviz.stop = true; }

void gvFileVizParallel(bool on) { gFileVizParallel.store(on); }
