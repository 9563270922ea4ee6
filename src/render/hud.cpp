// The heads-up display pass and the console panel layout (drawn in pixel units on top of the
// scene). The panels, the FPS box and the console panel come with the HUD itself.
#include "core/data.h"
#include "render/render.h"

void gvDrawHud(GVdata* data) { (void)data; }
void gvLayoutConsole(GVdata* data) { (void)data; }
