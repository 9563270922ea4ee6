// Scene building and the per-frame node update.
#include "scene/scene.h"

#include "core/data.h"

void gvDefaultScene(GVdata* data) { (void)data; }  // default scene
void gvUpdateNodes(GVdata* data) { (void)data; }   // node update pass
