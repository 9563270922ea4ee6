// Framing: the camera glides to a view that holds a box of the scene, looking down from the
// south at an oblique angle. The box is measured from the nodes' placement (no GL), so a load
// can be framed the moment its nodes are in.
#pragma once

struct GVdata;
struct GVnode;

constexpr float kGVfitTilt = 35.0f;     // degrees from straight down: oblique, from the south
constexpr float kGVfitHeading = 0.0f;   // facing north
constexpr float kGVfitMargin = 0.88f;   // share of the view the box may fill
constexpr float kGVfitMinSize = 2.0f;   // a box is at least this wide on each axis (a single pin)

// A box that grows by points; empty until the first.
struct GVbox {
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool any = false;
  void add(const float p[3]);
};

// Grows box by every node of the tree below root (root included), as the drawing places them.
void gvTreeBox(GVdata* data, GVnode* root, GVbox* box);
// Grows box by the data roots whose id is at least firstId (0: all of them) and their trees;
// selectedOnly: only selected nodes count (their whole subtrees). Returns the nodes counted.
int gvRootsBox(GVdata* data, int firstId, bool selectedOnly, GVbox* box);

// The orbit distance at which a camera looking along (tilt, heading) at the box's centre holds
// all its corners in a view of fovDeg (vertical) and aspect, with the margin.
// free: the part of the view the box should fill, as x0, y0, x1, y1 in -1..1 (the HUD panels
// keep the rest); null for all of it. shift: where the orbit target goes instead of the box's
// centre so that the box stands in the middle of that part (null when not wanted).
float gvFitDistance(const GVbox& box, float tiltDeg, float headingDeg, float fovDeg, float aspect,
                    const float free[4] = nullptr, float shift[3] = nullptr);

// The current camera glides to frame box (as to a picked node); false when there is none.
bool gvCameraFrameBox(GVdata* data, const GVbox& box);
// Frames the data roots with ids from firstId (0: the whole scene) unless one of them is a
// camera (a scene that brings its own view keeps it). False when nothing was framed.
bool gvFrameNewNodes(GVdata* data, int firstId);
// The fit command: the whole scene, or the selection. Says what it did.
void gvFitView(GVdata* data, bool selection);
// Per frame for the current camera while it glides to a framed view: the angles and distance.
// Returns the glide share k it used (0 when not framing).
float gvFrameGlideStep(GVnode* cam, GVdata* data);
