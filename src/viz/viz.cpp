// GitViz, JSON and HTTP state.
#include "viz/viz.h"

#include "core/data.h"

void gvJsonInit(GVdata* data) { data->io.json.root = nullptr; }
void gvHttpInit(GVdata* data) { data->io.http.lib = nullptr; }  // client binding
void gvGitvizInit(GVdata* data) { data->io.gitviz.requestPending = false; }
void gvGitvizStep(GVdata* data) { (void)data; }                 // request step
