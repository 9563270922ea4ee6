// The loaded table's axes in the scene and its colour and size key on the HUD. What they say is
// worked out at load time (io/tablekey.h); here they are only placed and drawn.
#pragma once

#include "io/tablekey.h"

struct GVdata;
struct GVtableKey;

constexpr float kGVkeyPanelWidth = 12.0f + 9.0f * kGVkeyLineChars;  // pixels: the key panel, top right under the frame rate
constexpr float kGVkeyLine = 15.0f;         // pixels per key line (the 9 by 15 font)

struct GVhudRect {
  float x0, y0, x1, y1;  // HUD pixels from the window centre, y up
};

// The key panel's rectangle for a window of w by h pixels; its height from the key's lines.
GVhudRect gvKeyPanelRect(const GVtableKey& key, int w, int h);
int gvKeyLineCount(const GVtableKey& key);
// True when r overlaps a HUD panel drawn this frame (the panel column, the frame-rate box, the
// key, the console, the load bar): labels there are left out.
bool gvHudCovers(GVdata* data, const GVhudRect& r);

// Scene pass: the axis lines and ticks (not in the pick pass).
void gvDrawTableAxes(GVdata* data);
// HUD pass: the tick labels and axis titles at their projected places, then the key panel.
void gvDrawTableAxisLabels(GVdata* data);
void gvDrawTableKey(GVdata* data);
