// The scene's tables in the record: allocation, release and the one reset of every scene field.
#include "scene/map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/data.h"
#include "core/msg.h"
#include "scene/tree.h"

template <typename T>
static T* gvTableNew(size_t count, const char* failure, bool* ok) {
  T* p = static_cast<T*>(calloc(count, sizeof(T)));
  if (!p) {
    gvTermWrite(failure);
    *ok = false;
  }
  return p;
}

int gvMapInit(GVdata* data) {
  GVmap& m = data->map;
  m.selectToggle = 0;
  m.nodeCount = 0;
  m.nodeRootCount = 0;
  m.activeRootIndex = 0;
  m.active = m.prevActive = m.currentCam = m.currentGrid = m.currentPin = m.currentHudItem = nullptr;
  m.nodesReady = false;
  m.tagsReady = false;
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
  m.orphanCount = 0;
  m.linkOrphanCount = 0;

  snprintf(m.hintText, sizeof m.hintText, "%s", "Press '1' key to get hints!!!");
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
