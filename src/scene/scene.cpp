// The default scene built at start-up and the HUD root.
#include "scene/scene.h"

#include "core/data.h"

void gvDefaultScene(GVdata* data) {
  data = gvData(data);
  if (!data || !data->map.roots || data->map.nodeRootCount > 0) return;
  // The order fixes the ids that stored scenes carry: null node 1, cameras 2..5, grid 6.
  gvNodeNew(nullptr, data, kGVnodeTypeNull);
  GVnode* cam = gvNodeNew(nullptr, data, kGVnodeTypeCamera);
  if (cam) {
    gvSetCameraPreset(cam, 0);
    for (int preset = 1; preset <= 3; preset++) {
      GVnode* c = gvNodeNew(cam, data, kGVnodeTypeCamera);
      if (c) gvSetCameraPreset(c, preset);
    }
  }
  GVnode* grid = gvNodeNew(nullptr, data, kGVnodeTypeGrid);
  if (grid) grid->texture_id = 1;
  if (cam) gvSetActiveNode(cam, data);
}

GVnode* gvHudRootNew(GVdata* data) {
  data = gvData(data);
  if (!data || !data->map.roots) return nullptr;
  GVmap& m = data->map;
  if (m.nodeRootCount > kGVrootHud && m.roots[kGVrootHud] && m.roots[kGVrootHud]->type == kGVnodeTypeHud)
    return m.roots[kGVrootHud];
  return gvNodeNew(nullptr, data, kGVnodeTypeHud);
}
