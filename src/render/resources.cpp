// Rendering resources made once the GL context exists, the per-frame uploads and the link
// queues allocated at start-up.
#include <cstdlib>

#include "core/data.h"
#include "core/msg.h"
#include <assimp/cimport.h>
#include <assimp/scene.h>

#include "render/hud.h"
#include "render/models.h"
#include "render/render.h"
#include "render/textures.h"
#include "scene/scene.h"

// Textures first: a model's material may name an image already in the list.
void gvTexturesInit(GVdata* data) {
  gvInitTextures(data);
  gvLoadModelDir(data);
}
void gvTexturesPending(GVdata* data) { gvSyncTextures(data); }

void gvModelsReset(GVdata* data) {
  data = gvData(data);
  GVmodels& m = data->io.models;
  for (void*& s : m.scenes) {
    if (s) aiReleaseImport(static_cast<const aiScene*>(s));
    s = nullptr;
  }
  for (GVmodelEntry& e : m.geolist) e = GVmodelEntry();
  for (GVmodelEntry*& e : m.extGeoMap) e = nullptr;
  static_cast<GVmodelCounts&>(m) = GVmodelCounts{};
  static_cast<GVmodelsScene&>(m) = GVmodelsScene{};  // no node waits for a model now
  gvAssimpInit(data);
}
void gvModelsPending(GVdata* data) { gvSyncModels(data); }
// The HUD tree starts with its root, so that root pins begin at index 4 as the scene pass
// expects. The tag hooks are wired before it (gvWireHooks): every HUD item is made with its tag.
void gvHudInit(GVdata* data) {
  data->io.console.level = 2;  // hud_level: FPS, three console lines and the panel column
  gvTagsInit(data);
  gvTextBoxInit(&data->io.hud.fps);
  gvInitHudTree(data);
}

int gvLinkQueuesInit(GVdata* data) {
  GVlinkQueues& q = data->io.links;
  q.linkQue = static_cast<GVnode**>(calloc(kGVlinkQueMax, sizeof(GVnode*)));
  if (!q.linkQue) {
    gvTermWrite("err 4282 - malloc failed to allocate linkQue\n");
    return 4282;
  }
  q.linkPreQue = static_cast<GVnode**>(calloc(kGVlinkQueMax, sizeof(GVnode*)));
  if (!q.linkPreQue) {
    gvTermWrite("err 4283 - malloc failed to allocate linkPreQue\n");
    return 4283;
  }
  return 0;
}

void gvLinkQueuesFree(GVdata* data) {
  GVlinkQueues& q = data->io.links;
  free(q.linkQue);
  free(q.linkPreQue);
  q.linkQue = q.linkPreQue = nullptr;
  q.linkQueCount = q.linkPreQueCount = 0;
}
