// Text tags: the per-frame list of nodes whose tags the HUD pass draws.
#include "core/data.h"
#include "render/render.h"

void gvOfferTag(GVdata* data, GVnode* node) {
  (void)data;
  (void)node;
}
