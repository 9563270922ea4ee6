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

// Screen bounds of the roots' trees, gathered by each displayed scene pass and used by the next
// pick pass (render/ only). A tree is drawn by the pick when its bounds contain the pixel, when
// they are unknown (a model, a link, no displayed pass yet) or when it changed since the pass
// (its hash differs); so the pick reads the same id as a pass that draws every tree.
struct GVmat4;
void gvPickBoundsPassBegin(GVdata* data, int step, int end);  // a scene pass over roots first..end by step
void gvPickBoundsPassEnd(GVdata* data);
void gvPickBoundsRootBegin();
bool gvPickBoundsRecording();  // this pass keeps bounds (callers may skip work they need only for it)
// One node as the pass draws it: mv its view-space frame (a root's own scale included unless it
// is a rod or hidden), after its screen position was written.
void gvPickBoundsNode(GVdata* data, const GVnode* node, const GVmat4& mv);
void gvPickBoundsUnknown();  // the root being drawn has something the bounds do not cover
void gvPickBoundsRootEnd(GVdata* data, int index, const GVnode* root);  // root may be null
// In the pick pass: whether the root at index must be drawn.
bool gvPickDrawsRoot(GVdata* data, int index, const GVnode* root);

// "root    pin  level: 1   id: 42    " and, with a record id, " rec: ... tag: <title>".
void gvNodeSummary(const GVnode* node, char* out, int outSize);
void gvPostNodeSummary(GVnode* node, GVdata* data);
