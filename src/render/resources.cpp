// Rendering resources made once the GL context exists, the per-frame uploads and the link
// queues allocated at start-up.
#include <cstdlib>

#include "core/data.h"
#include "core/msg.h"
#include "render/hud.h"
#include "render/render.h"
#include "render/textures.h"
#include "scene/scene.h"

void gvTexturesInit(GVdata* data) { gvInitTextures(data); }
void gvTexturesPending(GVdata* data) { gvSyncTextures(data); }
void gvModelsReset(GVdata* data) { (void)data; }        // model list and importer
void gvModelsPending(GVdata* data) { (void)data; }      // compiling models read by loaders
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
  q.linkQueCount = q.linkPreQueCount = 0;
  return 0;
}

void gvLinkQueuesFree(GVdata* data) {
  GVlinkQueues& q = data->io.links;
  free(q.linkQue);
  free(q.linkPreQue);
  q.linkQue = q.linkPreQue = nullptr;
  q.linkQueCount = q.linkPreQueCount = 0;
}
