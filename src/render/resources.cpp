// Rendering resources made once the GL context exists, and the per-frame uploads.
#include <cstdlib>

#include "core/data.h"
#include "core/msg.h"
#include "render/render.h"

void gvBuildDisplayLists(GVdata* data) { (void)data; }  // display lists of the shapes
void gvTexturesInit(GVdata* data) { (void)data; }       // texture list and the image folder scan
void gvTexturesPending(GVdata* data) { (void)data; }    // uploads of textures read by loaders
void gvModelsReset(GVdata* data) { (void)data; }        // model list and importer
void gvModelsPending(GVdata* data) { (void)data; }      // compiling models read by loaders
void gvHudInit(GVdata* data) { (void)data; }            // HUD tree and text-tag lists

int gvLinkQueuesInit(GVdata* data) {
  GVlinkQueues& q = data->io.links;
  q.linkQue = static_cast<GVnode**>(calloc(kGVlinkQueMax, sizeof(GVnode*)));
  q.linkPreQue = static_cast<GVnode**>(calloc(kGVlinkQueMax, sizeof(GVnode*)));
  if (!q.linkQue || !q.linkPreQue) {
    gvTermWrite("err 4280 - malloc failed to allocate link queues\n");
    return 4280;
  }
  q.linkQueCount = q.linkPreQueCount = 0;
  q.highlightSelection = 1;
  return 0;
}
