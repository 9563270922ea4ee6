// Picking: the identity image of one frame read back under the cursor, and the one-line node
// summary posted after a pick. The flow that acts on the id (tool click, link ends, create
// requests) is gvPick in ctrl/mouse.h.
#pragma once

struct GVdata;
struct GVnode;

constexpr int kGVsummaryMax = 256;  // bytes of a node summary line

// Draws the identity image of a frame into the back buffer, restricted to the one pixel at
// window (x, y) (origin bottom left), and returns the id read there. 0 for the background, for
// a colour outside the id range and for a pixel outside the window (nothing is drawn then).
int gvPickPass(GVdata* data, int x, int y);
// The id an identity pixel encodes; 0 for ids at or above kGVnodeMax.
int gvPickDecode(const unsigned char rgba[4]);

// "root    pin  level: 1   id: 42    " and, with a record id, " rec: ... tag: <title>".
void gvNodeSummary(const GVnode* node, char* out, int outSize);
void gvPostNodeSummary(GVnode* node, GVdata* data);
