// The scene's tables in the record: allocation, release and the one reset of every scene field.
#include "scene/map.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "scene/idmap.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "scene/scene_internal.h"
#include "scene/tree.h"
#include "scene/walk.h"

// A big table (its own mapping, from calloc) may be backed by huge pages: a load of a million
// rows then touches a few of them instead of thousands of small pages on the main thread.
static void gvAdviseHuge(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  uintptr_t from = ((uintptr_t)p + kHuge - 1) & ~(kHuge - 1);
  uintptr_t to = ((uintptr_t)p + bytes) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // a refusal keeps small pages
#else
  (void)p, (void)bytes;
#endif
}

template <typename T>
static T* gvTableNew(size_t count, const char* failure, bool* ok) {
  T* p = static_cast<T*>(calloc(count, sizeof(T)));
  if (!p) {
    gvTermWrite(failure);
    *ok = false;
  } else {
    gvAdviseHuge(p, count * sizeof(T));
  }
  return p;
}

void gvRegionNodeInit(GVnode* region) {
  gvInitNode(region);  // id 0 with the rest: the region belongs to no tree
  region->hide = 1;
}

// Each scene part of the record (see the list beside GVdata in core/data.h) back to a freshly
// made one: a start value is written once, in its struct. The caller has released the nodes.
template <typename Part>
static void gvScenePartReset(Part& part) {
  part = Part{};
}

static void gvSceneFieldsReset(GVdata* data) {
  gvMapSortClear(data);  // the used part of the id-map tables, while their counts are still there
  gvTagListClear(data);  // record tags and their hash
  GVio& io = data->io;
  gvScenePartReset<GVmapScene>(data->map);
  gvScenePartReset<GVioScene>(io);
  gvScenePartReset<GVlinkQueuesScene>(io.links);
  gvScenePartReset<GVtexturesScene>(io.textures);
  gvScenePartReset<GVmodelsScene>(io.models);
  gvScenePartReset<GVhudScene>(io.hud);
  gvScenePartReset<GVconsoleScene>(io.console);
  gvScenePartReset<GVfilesScene>(io.files);
  gvScenePartReset<GVnavScene>(io.window.nav);
  gvScenePartReset<GVmouseScene>(io.mouse);
  // Frame fields that name nodes: gone now, not at the next frame's rebuild.
  io.hud.tagCount = 0;
  io.hud.hoverNode = 0;
  // The region node takes the node defaults (gvInitNode), not a struct's initialisers.
  gvFreeNodeRare(&io.mouse.regionNode);  // its extent, once dragged
  gvRegionNodeInit(&io.mouse.regionNode);
  // Tag edit writes the console line into the active node's tag every frame: the node it was
  // started on is gone, and the line must not land in the tag of the new active node.
  GVconsole& con = io.console;
  if (con.mode == kGVconsoleModeTagEdit) {
    con.mode = kGVconsoleModeOff;
    con.inputActive = 0;
    con.selectAll = 0;
    gvPostMsg(data, "Leave Console", kGVmsgLevelStatus);
    gvPostMsg(data, "Keyboard: Game Mode", kGVmsgLevelStatus);
  }
}

int gvMapInit(GVdata* data) {
  GVmap& m = data->map;
  m.nodeCount = 0;  // a second call forgets the trees (their nodes stay in the pool)
  m.nodeRootCount = 0;
  memset(m.descIndex, 0, sizeof m.descIndex);

  // Each table is sized by its own element type: the pointer tables are 8 bytes an entry here.
  bool ok = true;
  bool fresh = !m.roots;
  if (!m.roots) m.roots = gvTableNew<GVnode*>(kGVnodeRootMax, "err 4273 - malloc failed to allocate root node array\n", &ok);
  if (!ok) return 4273;
  if (!m.nodeById) m.nodeById = gvTableNew<GVnode*>(kGVnodeMax, "err 4276 - malloc failed to allocate nodeID array\n", &ok);
  if (!ok) return 4276;
  if (!m.orphanParentIds) m.orphanParentIds = gvTableNew<int>(kGVnodeMax, "err 4277 - malloc failed to allocate parentID array\n", &ok);
  if (!ok) return 4277;
  if (!m.fileIdTable) m.fileIdTable = gvTableNew<GVnode*>(kGVnodeMax, "err 4278 - malloc failed to allocate sortID array\n", &ok);
  if (!ok) return 4278;
  if (!m.orphanIds) m.orphanIds = gvTableNew<int>(kGVnodeMax, "err 4279 - malloc failed to allocate nodeID array\n", &ok);
  if (!ok) return 4279;

  // calloc zeroed fresh tables (and left their pages untouched); a second call zeroes them again.
  if (!fresh) {
  memset(m.roots, 0, sizeof(GVnode*) * kGVnodeRootMax);
  memset(m.nodeById, 0, sizeof(GVnode*) * kGVnodeMax);
  memset(m.fileIdTable, 0, sizeof(GVnode*) * kGVnodeMax);
  memset(m.orphanIds, 0, sizeof(int) * kGVnodeMax);
  memset(m.orphanParentIds, 0, sizeof(int) * kGVnodeMax);
  }
  gvSceneFieldsReset(data);
  return 0;
}

void gvMapFree(GVdata* data) {
  GVmap& m = data->map;
  free(m.roots);
  free(m.nodeById);
  free(m.fileIdTable);
  free(m.orphanIds);
  free(m.orphanParentIds);
  m.roots = m.nodeById = m.fileIdTable = nullptr;
  m.orphanIds = m.orphanParentIds = nullptr;
}

// ------------------------------------------------------------------------------------------------
// Whole-scene release
// ------------------------------------------------------------------------------------------------

void gvSceneClear(GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvSceneClear");
  data = gvData(data);
  if (!data) return;
  GVmap& m = data->map;
  if (m.nodeById) {
    int last = m.nodeIdCounter < kGVnodeMax ? m.nodeIdCounter : kGVnodeMax - 1;
    for (int id = 1; id <= last; id++) {
      GVnode* n = m.nodeById[id];
      if (!n) continue;
      if (m.hooks.nodeReleased) m.hooks.nodeReleased(n, data);
      m.nodeById[id] = nullptr;
      gvNodeFreeParts(n);
      gvNodeFreeStorage(data, n);
    }
  }
  if (m.roots) memset(m.roots, 0, sizeof(GVnode*) * (size_t)m.nodeRootCount);
  m.nodeRootCount = 0;
  m.nodeCount = 0;
  gvSceneFieldsReset(data);
}

void gvSceneFree(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVmap& m = data->map;
  gvSceneClear(data);
  gvNodePoolFree(data);
  gvWalkStackFree(m.walkStack);
  gvUpdateListsFree(m);
  free(m.orphanNodeIds);
  m.orphanNodeIds = nullptr;
  gvTagListClear(data);
  free(m.recordTags);
  free(m.sortTags);
  free(m.recordTagHash);
  m.recordTags = m.sortTags = nullptr;
  m.recordTagHash = nullptr;
}

// ------------------------------------------------------------------------------------------------
// Replacing the scene
// ------------------------------------------------------------------------------------------------

// The start-up nodes a reset keeps: the null node, the camera root with its three preset
// cameras, the main grid and the HUD root with its items. Everything else is scene data.
static void gvMarkKept(GVmap& m, std::vector<unsigned char>& keep, GVsceneKeep what) {
  auto mark = [&](const GVnode* n) {
    if (n && n->id > 0 && n->id < (int)keep.size()) keep[n->id] = 1;
  };
  const int kTypes[kGVrootFirstData] = {kGVnodeTypeNull, kGVnodeTypeCamera, kGVnodeTypeGrid, kGVnodeTypeHud};
  for (int r = 0; r < kGVrootFirstData && r < m.nodeRootCount; r++) {
    GVnode* root = m.roots[r];
    if (!root || root->type != kTypes[r]) continue;
    mark(root);
    if (r == kGVrootHud || what == kGVsceneKeepStartTrees) {
      GVwalkStack stack;
      gvWalkPre(stack, root, kGVwalkNoLinks, [&](GVnode* n, GVnode*) {
        mark(n);
        return kGVwalkEnter;
      });
    } else if (r == kGVrootCamera) {
      for (int i = 0; i < 3 && i < root->child_count; i++)
        if (root->child[i] && root->child[i]->type == kGVnodeTypeCamera)
          mark(root->child[i]);
    }
  }
}

bool gvSceneBusy(GVdata* data) {
  data = gvData(data);
  if (!data || data->io.files.loading.load() <= 0) return false;
  gvPostMsg(data, "err 4296 - a file is still loading, the scene is kept", kGVmsgLevelError);
  return true;
}

bool gvSceneReset(GVdata* data, GVsceneKeep what) {
  GV_MAIN_THREAD_ONLY("gvSceneReset");
  data = gvData(data);
  if (!data || !data->map.nodeById || !data->map.roots) return false;
  if (gvSceneBusy(data)) return false;
  GVmap& m = data->map;
  int last = m.nodeIdCounter < kGVnodeMax ? m.nodeIdCounter : kGVnodeMax - 1;
  std::vector<unsigned char> keep((size_t)last + 1, 0);
  gvMarkKept(m, keep, what);

  // Kept nodes hold only kept children: links and data below them go with the rest.
  int kept = 0;
  for (int id = 1; id <= last; id++) {
    GVnode* n = m.nodeById[id];
    if (!n || !keep[id]) continue;
    kept++;
    int w = 0;
    for (int i = 0; i < n->child_count; i++) {
      GVnode* c = n->child[i];
      if (c && c->id > 0 && c->id <= last && keep[c->id] && c->parent == n) n->child[w++] = c;
    }
    for (int i = w; i < n->child_count; i++) n->child[i] = nullptr;
    n->child_count = w;
    if (n->child_index >= w) n->child_index = 0;
    n->selected = 0;
  }
  // The kept prefix of the root list, read while every root is still there.
  int roots = 0;
  while (roots < kGVrootFirstData && roots < m.nodeRootCount && m.roots[roots] && keep[m.roots[roots]->id]) roots++;
  for (int id = 1; id <= last; id++) {
    GVnode* n = m.nodeById[id];
    if (!n || keep[id]) continue;
    if (m.hooks.nodeReleased) m.hooks.nodeReleased(n, data);
    m.nodeById[id] = nullptr;
    gvNodeFreeParts(n);
    gvNodeFreeStorage(data, n);
  }
  for (int r = roots; r < m.nodeRootCount; r++) m.roots[r] = nullptr;
  m.nodeRootCount = roots;
  m.nodeCount = kept;
  gvSceneFieldsReset(data);

  // The start-up pointers: the root camera active and current, the main grid current.
  if (m.nodeRootCount == 0) gvDefaultScene(data);  // nothing was kept: the start-up scene again
  if (m.nodeRootCount > kGVrootGrid && m.roots[kGVrootGrid]->type == kGVnodeTypeGrid)
    m.currentGrid = m.roots[kGVrootGrid];
  if (m.nodeRootCount > kGVrootCamera && m.roots[kGVrootCamera]->type == kGVnodeTypeCamera) {
    gvSetActiveNode(m.roots[kGVrootCamera], data);
    m.prevActive = nullptr;
  }
  return true;
}
