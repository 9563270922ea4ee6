// [SECTION] Node storage
// [SECTION] Walk stack
// [SECTION] Child arrays and node parts
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "scene/nodechunk.h"
#include "scene/scene_internal.h"

// [SECTION] Node storage

#if defined(__SANITIZE_ADDRESS__)
#define VESK_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_NODE_POOL 0
#endif
#endif
#ifndef VESK_NODE_POOL
#define VESK_NODE_POOL 1
#endif

constexpr int kGVpoolChunkNodes = 16384;

namespace {
struct GVstorageRegion {
  void* base;
  size_t bytes;
};
}  // namespace

struct GVnodePool {
  GVstorageRegion* regions = nullptr;  // every mapping the pool owns: its own chunks and adopted ones
  int regionCount = 0;
  int regionMax = 0;
  GVnode* carve = nullptr;             // the pool's newest chunk, carved in order
  int usedInLast = kGVpoolChunkNodes;  // nodes carved from it
  GVnode* freeList = nullptr;          // released nodes, linked through their parent field
};

struct GVnodeChunk {
#if VESK_NODE_POOL
  GVstorageRegion region{};
  GVnode* nodes = nullptr;             // capacity nodes, then capacity pin records
  GVpin* pins = nullptr;
#else
  GVnode** nodes = nullptr;            // one allocation a node, as the pool does in these builds
#endif
  int capacity = 0;
  GVtextBox* (*newTag)() = nullptr;
};

#if VESK_NODE_POOL
constexpr size_t kGVhugePage = size_t(2) << 20;
constexpr size_t kGVpage = 4096;

// Anonymous memory, 2 MiB aligned so that the kernel may back it with huge pages (asked for,
// where it allows them). Zero-filled; null when the mapping fails.
static void* gvStorageMap(size_t* bytes) {
  size_t len = (*bytes + kGVpage - 1) & ~(kGVpage - 1);
  size_t span = len + kGVhugePage;
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  uintptr_t at = ((uintptr_t)m + kGVhugePage - 1) & ~(uintptr_t)(kGVhugePage - 1);
  size_t head = at - (uintptr_t)m;
  if (head) munmap(m, head);
  if (span - head > len) munmap(reinterpret_cast<char*>(at) + len, span - head - len);
#ifdef MADV_HUGEPAGE
  if (len >= kGVhugePage) madvise(reinterpret_cast<void*>(at), len, MADV_HUGEPAGE);  // a refusal keeps small pages
#endif
  *bytes = len;
  return reinterpret_cast<void*>(at);
}
#endif

static void gvStorageUnmap(const GVstorageRegion& r) {
  if (r.base) munmap(r.base, r.bytes);
}

#if VESK_NODE_POOL
static GVnodePool* gvPool(GVdata* data) {
  GVmap& m = data->map;
  if (!m.nodePool) m.nodePool = new (std::nothrow) GVnodePool();
  return m.nodePool;
}

static bool gvPoolAddRegion(GVnodePool& p, const GVstorageRegion& r) {
  if (p.regionCount == p.regionMax) {
    int max = p.regionMax ? p.regionMax * 2 : 64;
    GVstorageRegion* grown = static_cast<GVstorageRegion*>(realloc(p.regions, sizeof(GVstorageRegion) * max));
    if (!grown) return false;
    p.regions = grown;
    p.regionMax = max;
  }
  p.regions[p.regionCount++] = r;
  return true;
}
#endif

GVnode* gvNodeAlloc(GVdata* data) {
  if (gvAllocFault()) return nullptr;
  data->map.updateRescan = true;  // a new node may move from its first frame on
#if VESK_NODE_POOL
  GVnodePool* pp = gvPool(data);
  if (!pp) return nullptr;
  GVnodePool& p = *pp;
  if (p.freeList) {
    GVnode* n = p.freeList;
    p.freeList = n->parent;
    return n;
  }
  if (p.usedInLast == kGVpoolChunkNodes) {
    GVstorageRegion r;
    r.bytes = sizeof(GVnode) * kGVpoolChunkNodes;
    r.base = gvStorageMap(&r.bytes);
    if (!r.base) return nullptr;
    if (!gvPoolAddRegion(p, r)) {
      gvStorageUnmap(r);
      return nullptr;
    }
    p.carve = static_cast<GVnode*>(r.base);
    p.usedInLast = 0;
  }
  return p.carve + p.usedInLast++;
#else
  (void)data;
  return static_cast<GVnode*>(malloc(sizeof(GVnode)));
#endif
}

void gvNodeFreeStorage(GVdata* data, GVnode* node) {
  if (!node) return;
  data->map.updateRescan = true;  // the update list may hold it
#if VESK_NODE_POOL
  GVnodePool* p = data->map.nodePool;
  if (!p) return;
  node->type = -1;  // a stale pointer now reads as no known type
  node->parent = p->freeList;
  p->freeList = node;
#else
  (void)data;
  free(node);
#endif
}

void gvNodePoolFree(GVdata* data) {
  GVnodePool* p = data->map.nodePool;
  if (!p) return;
  for (int i = 0; i < p->regionCount; i++) gvStorageUnmap(p->regions[i]);
  free(p->regions);
  delete p;
  data->map.nodePool = nullptr;
}

// Chunks built off the main thread.

GVnodeChunk* gvNodeChunkNew(int nodes, GVtextBox* (*newTag)()) {
  if (nodes <= 0) return nullptr;
  GVnodeChunk* c = new (std::nothrow) GVnodeChunk();
  if (!c) return nullptr;
  c->capacity = nodes;
  c->newTag = newTag;
#if VESK_NODE_POOL
  // Nodes first (whole cache lines, so every node stays line aligned), then the pin records.
  c->region.bytes = (sizeof(GVnode) + sizeof(GVpin)) * (size_t)nodes;
  c->region.base = gvStorageMap(&c->region.bytes);
  if (!c->region.base) {
    delete c;
    return nullptr;
  }
  c->nodes = static_cast<GVnode*>(c->region.base);
  c->pins = reinterpret_cast<GVpin*>(c->nodes + nodes);
#else
  c->nodes = static_cast<GVnode**>(calloc((size_t)nodes, sizeof(GVnode*)));
  if (!c->nodes) {
    delete c;
    return nullptr;
  }
#endif
  return c;
}

int gvNodeChunkCapacity(const GVnodeChunk* chunk) { return chunk ? chunk->capacity : 0; }

GVnode* gvNodeBuildPin(GVnodeChunk* c, int index) {
  if (!c || index < 0 || index >= c->capacity) return nullptr;
  if (gvAllocFault()) return nullptr;  // counted as the node's own storage
#if VESK_NODE_POOL
  GVnode* n = c->nodes + index;
  gvInitNode(n);
  n->type = kGVnodeTypePin;
  gvInitNodePinIn(n, c->pins + index);
  if (c->newTag) n->tag = c->newTag();  // null: the main thread makes it as for any node
#else
  GVnode* n = static_cast<GVnode*>(malloc(sizeof(GVnode)));
  if (!n) return nullptr;
  gvInitNode(n);
  n->type = kGVnodeTypePin;
  if (gvInitNodePin(n) != 0) {
    free(n);
    return nullptr;
  }
  if (c->newTag) n->tag = c->newTag();
  c->nodes[index] = n;
#endif
  return n;
}

void gvNodeChunkFree(GVnodeChunk* c) {
  if (!c) return;
#if VESK_NODE_POOL
  // A built node owns only its tag and its stored-only columns outside the chunk until the
  // main thread links it.
  for (int i = 0; i < c->capacity; i++) {  // never built: zero, nothing owned
    free(c->nodes[i].tag);
    free(c->nodes[i].rare);
  }
  gvStorageUnmap(c->region);
#else
  for (int i = 0; i < c->capacity; i++) {
    GVnode* n = c->nodes[i];
    if (!n) continue;
    gvNodeFreeParts(n);
    free(n);
  }
  free(c->nodes);
#endif
  delete c;
}

bool gvNodeChunkAdopt(GVdata* data, GVnodeChunk* c) {
  GV_MAIN_THREAD_ONLY("gvNodeChunkAdopt");
  if (!c) return false;
#if VESK_NODE_POOL
  GVnodePool* p = gvPool(data);
  if (!p || !gvPoolAddRegion(*p, c->region)) return false;
#else
  (void)data;
  free(c->nodes);  // each node is its own allocation, freed by itself from now on
#endif
  delete c;
  return true;
}

void gvNodeDiscardBuilt(GVdata* data, GVnode* node) {
  GV_MAIN_THREAD_ONLY("gvNodeDiscardBuilt");
  if (!node) return;
  gvNodeFreeParts(node);
  gvNodeFreeStorage(data, node);
}

// [SECTION] Child arrays and node parts

bool gvChildGrow(GVdata* data, GVnode* parent) {
  int cap = parent->childCapacity > 0 ? parent->childCapacity * 2 : kGVchildInline;
  GVnode** grown = static_cast<GVnode**>(gvTryMalloc(sizeof(GVnode*) * (size_t)cap));
  if (!grown) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4492 - malloc failed, child array of id: %d not grown", parent->id);
    return false;
  }
  int keep = parent->child_count;
  if (keep > parent->childCapacity) keep = parent->childCapacity;
  memcpy(grown, parent->child, sizeof(GVnode*) * (size_t)keep);
  memset(grown + keep, 0, sizeof(GVnode*) * (size_t)(cap - keep));
  if (parent->child != parent->childInline) free(parent->child);
  parent->child = grown;
  parent->childCapacity = cap;
  return true;
}

bool gvChildRemove(GVnode* parent, const GVnode* child) {
  if (!parent || !child) return false;
  GVnode** c = parent->child;
  int n = parent->child_count;
  for (int i = n - 1; i >= 0; i--) {
    if (c[i] != child) continue;
    memmove(c + i, c + i + 1, sizeof(GVnode*) * (size_t)(n - 1 - i));
    n--;
    c[n] = nullptr;
    parent->child_count = n;
    parent->child_index = i < n ? i : (n > 0 ? n - 1 : 0);
    return true;
  }
  return false;
}

void gvNodeFreeParts(GVnode* node) {
  gvFreeNodeData(node);
  gvFreeNodeRare(node);
  free(node->tag);
  node->tag = nullptr;
  if (node->child != node->childInline) free(node->child);
  node->child = node->childInline;
  node->childCapacity = kGVchildInline;
}

void gvFileIdForget(GVdata* data, GVnode* node) {
  GVmap& m = data->map;
  int f = node->fileId;
  if (f > 0 && f < kGVnodeMax && m.fileIdTable && m.fileIdTable[f] == node) m.fileIdTable[f] = nullptr;
}
