// [SECTION] Node storage
// [SECTION] Walk stack
// [SECTION] Child arrays and node parts
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/data.h"
#include "core/helpers.h"
#include "core/msg.h"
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

struct GVnodePool {
  GVnode** chunks = nullptr;
  int chunkCount = 0;
  int chunkMax = 0;
  int usedInLast = kGVpoolChunkNodes;  // nodes carved from the newest chunk
  GVnode* freeList = nullptr;          // released nodes, linked through their parent field
};

GVnode* gvNodeAlloc(GVdata* data) {
  if (gvAllocFault()) return nullptr;
  data->map.updateRescan = true;  // a new node may move from its first frame on
#if VESK_NODE_POOL
  GVmap& m = data->map;
  if (!m.nodePool) {
    m.nodePool = new (std::nothrow) GVnodePool();
    if (!m.nodePool) return nullptr;
  }
  GVnodePool& p = *m.nodePool;
  if (p.freeList) {
    GVnode* n = p.freeList;
    p.freeList = n->parent;
    return n;
  }
  if (p.usedInLast == kGVpoolChunkNodes) {
    if (p.chunkCount == p.chunkMax) {
      int max = p.chunkMax ? p.chunkMax * 2 : 64;
      GVnode** grown = static_cast<GVnode**>(realloc(p.chunks, sizeof(GVnode*) * max));
      if (!grown) return nullptr;
      p.chunks = grown;
      p.chunkMax = max;
    }
    size_t bytes = sizeof(GVnode) * kGVpoolChunkNodes;
    bytes = (bytes + 63) & ~size_t(63);
    GVnode* chunk = static_cast<GVnode*>(aligned_alloc(64, bytes));  // cache-line aligned nodes
    if (!chunk) return nullptr;
    p.chunks[p.chunkCount++] = chunk;
    p.usedInLast = 0;
  }
  return p.chunks[p.chunkCount - 1] + p.usedInLast++;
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
  for (int i = 0; i < p->chunkCount; i++) free(p->chunks[i]);
  free(p->chunks);
  delete p;
  data->map.nodePool = nullptr;
}

// [SECTION] Walk stack

bool gvWalkReserve(GVdata* data, int depth) {
  GVmap& m = data->map;
  if (depth <= m.walkStackMax) return true;
  int max = m.walkStackMax ? m.walkStackMax : 256;
  while (max < depth) max = max > (1 << 29) ? depth : max * 2;
  GVwalkFrame* grown = static_cast<GVwalkFrame*>(realloc(m.walkStack, sizeof(GVwalkFrame) * (size_t)max));
  if (!grown) return false;
  m.walkStack = grown;
  m.walkStackMax = max;
  return true;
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
  free(node->data);
  node->data = nullptr;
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
