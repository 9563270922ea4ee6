// Input entry points used by the spine: keyboard and mouse handlers and per-frame mouse upkeep.
// The command dispatcher is in ctrl/commands.h, the key tables in ctrl/keyboard.h.
#pragma once

#include "ctrl/commands.h"

struct GVdata;

void gvKeyboardDefaults(GVdata* data);  // key state and key tables (gvInitKeyboard)
void gvKeyDown(unsigned char key);
void gvKeyUp(unsigned char key);
void gvSpecialDown(int key);
void gvSpecialUp(int key);

void gvMouseInit(GVdata* data);
void gvMouseButton(int button, int state, int x, int y);
void gvMouseMotion(int x, int y);   // motion with a button held
void gvMousePassive(int x, int y);  // motion without a button
void gvMouseDrag(int x, int y);     // the same two, under the names the window registers
void gvMouseMove(int x, int y);
void gvMouseWheel(int wheel, int direction, int x, int y);
void gvMouseSmoothUpdate(GVdata* data);  // per frame: averaged motion from the smoothing ring
void gvMouseClearMotion(GVdata* data);   // per frame: the averaged motion is applied once
void gvHoverStep(GVdata* data);          // per frame, before drawing: the title under a resting cursor
void gvCtrlDefaults(GVdata* data);       // control area: the tools list (the region node as tool 0)
