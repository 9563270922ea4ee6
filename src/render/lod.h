// Level of detail of the scene pass: each node's shape is drawn in the cheapest form whose
// outline on screen lies within a pixel of its full drawing. Out of view: not sent. Bounds under
// a pixel across: a point of its colour. A small upright pin wholly in the window: an impostor,
// one point sprite wearing a picture of the full pin lit as seen from there (made once per
// direction of view and kept). Otherwise, by the outline error each cheaper mesh has per pixel of
// the shape's width: a coarse shape of a few triangles (a pin under kGVlodThinPixels: its outline
// in two triangles turned to the eye), a middle pin (the full one without the ball's hidden
// lower half, cut into triangles as the full drawing is), or its display list, exactly as with
// the level of detail off. Points, meshes and sprites of a pass are batched and drawn in one
// array each (sprites: one draw per picture), whenever a batch fills and at the end
// (gvLodFlush).
//
// The pass also keeps, per root, the screen rectangle its tree covered (every member's bounds
// projected), for code that wants to know what lies under a pixel without drawing everything.
// The math here needs no window; the batches are drawn by lod.cpp, the only GL user of this file.
#pragma once

#include <cstdint>

#include "render/matrix.h"

struct GVdata;
struct GVnode;

enum GVlodLevel : uint8_t {
  kGVlodFull = 0,    // drawn with its display list
  kGVlodCoarse = 1,  // a few triangles in the coarse batch
  kGVlodPoint = 2,   // one point in the point batch
  kGVlodCulled = 3,  // wholly outside the view: nothing sent
  kGVlodMiddle = 4,  // a pin's middle mesh in the coarse batch
  kGVlodSprite = 5,  // one point sprite wearing the pin's own lit picture
};
constexpr int kGVlodLevels = 6;

constexpr float kGVlodPointPixels = 1.0f;   // bounds across fewer pixels than this: a point
constexpr float kGVlodErrorPixels = 1.0f;   // a cheaper form's outline stays this close to the full one
constexpr float kGVlodThinPixels = 3.0f;    // a pin narrower than this: two triangles facing the eye
// A sprite's bounds' radius in pixels at most: bigger ones would need too many pictures to keep
// each within half a pixel of the true view (pins up to about 17 pixels wide).
constexpr float kGVlodSpritePixels = 48.0f;

// Where a geometry code's shape lies in its own frame (before the one-unit drop some codes get):
// a sphere holding it, and its width (the pin's: the head's diameter) which sets how fine its
// facets must be. The errors are the farthest a cheaper mesh's outline strays from the full
// drawing's, per pixel of width (both polygons lie between their circles' inscribed and outer
// rings, so a mesh of k sides strays at most 1 - cos(pi / k) of the radius).
struct GVlodShape {
  float centreZ;
  float radius;
  float width;
  bool known;   // false for models and unknown codes: always drawn in full, bounds unknown
  bool coarse;  // a coarse mesh exists for it (the solid plain shapes)
  float coarseError = 0.0f;  // the coarse mesh's outline error per pixel of width
  float middleError = 0.0f;  // the middle mesh's (0: there is none)
  bool sprite = false;       // an impostor can stand for it (the solid pin)
};
// The shape of a node's geometry (a torus's size follows its ratio).
GVlodShape gvLodShapeOf(int geometry, float ratio);

// The view a pass classifies against: the camera's view matrix, the projection's terms and the
// viewport. ok is false for a projection that is not a plain perspective (then all is full).
struct GVlodView {
  GVmat4 view;
  float p0, p5, zNear, zFar, n0, n5;
  float halfW, halfH;   // half the viewport in pixels
  float vpX, vpY;       // the viewport's corner
  float eye[3];         // the eye in the world
  bool ok;
};
GVlodView gvLodViewOf(const float view[16], const double projection[16], const int viewport[4], int height);

// A shape's place on screen: its level and the circle its bounds project into (window pixels,
// origin bottom left). The circle is meaningless for a culled shape; r is infinite when the eye
// is at or inside the bounds.
struct GVlodPlace {
  GVlodLevel level;
  float x, y, r;
  float width;      // the shape's width in pixels (0 unless in view)
  float centre[3];  // the bounds' centre in the world (where a point is drawn)
  float ax, ay;     // the bounds' centre in the eye, x and y over its depth (the view's slant there)
  float scale;      // the frame's uniform scale when it is upright (no turn), else 0
};
// k: the frame the shape is drawn in (world space, scale included, the one-unit drop applied).
GVlodPlace gvLodPlaceOf(const GVlodView& v, const GVmat4& k, const GVlodShape& s);

// The frame a root's shape is drawn in and a child's (m: the node's own frame, world space).
GVmat4 gvLodShapeFrame(const GVnode* n, const GVmat4& m, bool isRoot);

// Screen rectangle of each root's tree in the last scene pass that wrote positions (not the
// pick pass), by root index. A rectangle is empty (x0 > x1) when nothing of the tree was in
// view; known is 0 when some member's bounds could not be told (models, links, rods, markers),
// so the tree may cover any pixel.
struct GVrootScreenBounds {
  int id;          // the root node's id, to check the slot still holds that root
  uint32_t pass;   // the pass that wrote it (see gvLodPass)
  float x0, y0, x1, y1;
  uint8_t known;
  uint8_t level;   // the root's own shape's level
};
struct GVlodPassInfo {
  uint32_t pass;    // counts scene passes that wrote positions; 0 before the first
  int viewport[4];  // the viewport that pass projected into
};
const GVlodPassInfo& gvLodPass();
// The bounds of the root at `index`, or null when the last pass did not write them.
const GVrootScreenBounds* gvLodRootBounds(int index);

// The pass (frame.cpp and glyph.cpp).
void gvLodBegin(GVdata* data);  // before the roots: a new pass, empty batches
bool gvLodActive();             // between gvLodBegin and gvLodFlush
uint32_t gvLodSerial();         // counts gvLodBegin calls (pick passes too)
void gvLodFlush(GVdata* data);  // draws both batches and ends the pass
void gvLodAddPoint(const float xyz[3], const unsigned char rgba[4]);
// The coarse mesh of geometry code `geometry` in frame k with the node's colour.
void gvLodAddCoarse(int geometry, const GVmat4& k, const unsigned char rgba[4]);
// A pin too thin for facets: its outline as two triangles turned to the eye, lit as seen.
void gvLodAddThinPin(const GVmat4& k, const float eye[3], const unsigned char rgba[4]);
// The middle mesh of geometry `geometry` (the pin: its full cone and the upper half of its ball).
void gvLodAddMiddle(int geometry, const GVmat4& k, const unsigned char rgba[4]);
// A pin placed as a sprite (p.level kGVlodSprite). Where the window cannot make pictures, or
// its points are too small for this one, it is drawn as the cheapest mesh within a pixel.
void gvLodAddSprite(const GVlodPlace& p, const GVmat4& k, const float eye[3], const unsigned char rgba[4]);
// A root's tree: begin, widen by each member's circle (or mark it unknown), end by index.
void gvLodTreeBegin();
void gvLodTreeAdd(const GVlodPlace& p);
void gvLodTreeUnknown();
void gvLodTreeEnd(int rootIndex, const GVnode* root, GVlodLevel rootLevel);
// Points and coarse shapes of the current (or last flushed) pass.
void gvLodCounts(int* points, int* coarse);
// The pass's shapes of known bounds by the level their size gave them (by GVlodLevel; with the
// level of detail off they are counted all the same, and all drawn in full).
void gvLodLevelCounts(int counts[kGVlodLevels]);
// Impostors of the current (or last flushed) pass, and the pictures the run keeps for them.
int gvLodSpriteCount();
int gvLodPictureCount();
// Sprite groups of the last pass drawn with a stand-in while their own picture waits (0: settled).
int gvLodPicturesWaiting();
// The coarse shapes not yet drawn (a batch is drawn when it grows big and at the flush):
// world-space vertices with the normals GL lights them by, and three indices per triangle.
struct GVlodVertex {
  float xyz[3];
  float normal[3];
  unsigned char rgba[4];
};
const GVlodVertex* gvLodCoarseVertices(int* count);
const unsigned* gvLodCoarseIndices(int* count);
