// [SECTION] The identity pass
// [SECTION] Screen bounds of the roots
// [SECTION] Node summaries
#include "render/pick.h"

#include <GL/gl.h>

#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "core/forkjoin.h"
#include "render/draw_math.h"
#include "render/glyph.h"
#include "render/matrix.h"
#include "render/render.h"
#include "render/shapes.h"
#include "render/textbox.h"
#include "scene/node.h"
#include "scene/walk.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] The identity pass
// ---------------------------------------------------------------------------------------------

int gvPickDecode(const unsigned char rgba[4]) {
  int id = gvIdentityId(rgba);
  return id >= 0 && id < kGVnodeMax ? id : 0;
}

// Ids are read back exactly only from 8 bits a channel; say so once when the buffer has fewer.
static void gvCheckColorDepth(GVdata* data) {
  bool& checked = data->io.render.colorDepthChecked;
  if (checked) return;
  checked = true;
  GLint r = 0, g = 0, b = 0;
  glGetIntegerv(GL_RED_BITS, &r);
  glGetIntegerv(GL_GREEN_BITS, &g);
  glGetIntegerv(GL_BLUE_BITS, &b);
  if (r < 8 || g < 8 || b < 8)
    gvPostMsgf(data, kGVmsgLevelError, "warn 7431 - colour buffer has %d/%d/%d bits, picking needs 8 a channel", (int)r, (int)g,
               (int)b);
}

int gvPickPass(GVdata* data, int x, int y) {
  data = gvData(data);
  if (!data) return 0;
  GVwindow& w = data->io.window;
  // glReadPixels outside the window leaves the buffer as it was: such a click hits nothing.
  if (x < 0 || y < 0 || x >= w.width || y >= w.height) return 0;
  if (w.glOff) return 0;
  gvCheckColorDepth(data);
  // Only the pixel under the cursor is needed: the scissor keeps the clears and every fragment
  // of the pass to it, so the pass costs the vertex work of a frame and almost no fill.
  glScissor(x, y, 1, 1);
  glEnable(GL_SCISSOR_TEST);
  w.picking = 1;
  w.pickNear = 1;  // and only the trees that can reach that pixel
  w.pickXY[0] = x;
  w.pickXY[1] = y;
  gvDrawFrame(data);
  w.pickNear = 0;
  w.picking = 0;
  unsigned char rgba[4] = {0, 0, 0, 0};
  glReadBuffer(w.stereo ? GL_BACK_LEFT : GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glDisable(GL_SCISSOR_TEST);
  // The next displayed frame redraws the whole back buffer; the scene state is set again there.
  return gvPickDecode(rgba);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Screen bounds of the roots
// ---------------------------------------------------------------------------------------------
// Each displayed scene pass (while the cursor rests) bounds every node it draws by a box in the
// node's view-space frame that holds its shape (as the pick pass draws it: solid), its markers
// when it is selected or current, and its line width; the box is projected to a window
// rectangle and joined with the node's text tag. The pick pass then skips a tree only when its
// rectangle misses the pixel and a hash of its nodes' fields shows that nothing the drawing
// places them by has changed (the scan runs on the fork-join threads).

namespace {

// A box in a node's view-space frame: |x|, |y| <= xy, z0 <= z <= z1.
struct GVlocalBox {
  float xy, z0, z1;
};

constexpr uint32_t kGVhashSeed = 2166136261u;
constexpr uint32_t kGVhashStep = 16777619u;  // odd: a changed node always changes the tree's hash
// Odd factors, one per pair of words of a node.
constexpr uint64_t kGVhashWord[] = {
    0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull,
    0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull, 0x94D049BB133111EBull, 0xBF58476D1CE4E5B9ull,
    0x2545F4914F6CDD1Dull, 0x9FB21C651E98DF25ull, 0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull,
    0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull, 0x1D8E4E27C47D124Full, 0xD1B54A32D192ED03ull,
};

inline uint32_t gvBits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

}  // namespace

inline uint64_t gvPair(uint32_t lo, uint32_t hi) { return (uint64_t)lo | (uint64_t)hi << 32; }

// Every field by which the drawing places, sizes or shows a node and its children; the tag's
// only when it is shown (so a node without one costs no read of those lines). A changed field
// changes the 64-bit sum always and the folded hash but for one case in 2^32.
static uint32_t gvNodeHash(const GVnode* n) {
  const uint64_t* k = kGVhashWord;
  uint64_t h = (uint64_t)(uintptr_t)n * k[0] + (uint64_t)(uintptr_t)n->parent * k[1] +
               gvPair((uint32_t)n->child_count, (uint32_t)n->type | (uint32_t)n->hide << 8 | (uint32_t)n->topo << 16) * k[2] +
               (uint64_t)(uint32_t)n->selected * k[15] +
               gvPair(gvBits(n->translate[0]), gvBits(n->translate[1])) * k[3] +
               gvPair(gvBits(n->translate[2]), gvBits(n->rotate[0])) * k[4] +
               gvPair(gvBits(n->rotate[1]), gvBits(n->rotate[2])) * k[5] +
               gvPair(gvBits(n->scale[0]), gvBits(n->scale[1])) * k[6] +
               gvPair(gvBits(n->scale[2]), (uint32_t)n->facet) * k[7] +
               gvPair((uint32_t)n->branch_level, (uint32_t)n->id) * k[8] +
               gvPair((uint32_t)n->geometry, gvBits(n->line_width)) * k[9] +
               gvPair(gvBits(n->ratio), (uint32_t)n->tag_mode) * k[10];
  if (n->tag_mode) {
    const GVtextBox* tag = gvNodeTagBox(n);
    h += (uint64_t)(uintptr_t)n->tag * k[11] + gvPair(gvBits(n->tag_offset[0]), gvBits(n->tag_offset[1])) * k[12] +
         gvPair(gvBits(n->tag_offset[2]), tag ? gvBits(tag->width) : 0u) * k[13] + (tag ? gvBits(tag->height) : 0u) * k[14];
  }
  return (uint32_t)(h ^ (h >> 32));
}

// The tree's hash in drawing order; false when the walk meets a link at either end (such trees
// have no bounds) or a damaged tree. Reads the tree only.
static bool gvTreeHash(const GVnode* root, GVwalkStack& st, uint32_t* out) {
  uint32_t h = kGVhashSeed * kGVhashStep + gvNodeHash(root);
  GVwalkEnd end = gvWalkPre(st, const_cast<GVnode*>(root), kGVwalkLinkEnds, [&](GVnode* n, GVnode* holder) {
    if (!holder) return kGVwalkEnter;
    if (n->type == kGVnodeTypeLink) return kGVwalkStop;
    if (n->parent != holder) return kGVwalkPrune;  // as the drawing: not this tree's
    h = h * kGVhashStep + gvNodeHash(n);
    return kGVwalkEnter;
  });
  if (end != kGVwalkDone) return false;
  *out = h;
  return true;
}

// x_ndc = p0 * x / d with d = -z: a perspective of the kind gvPerspective makes, or false.
static bool gvPlainPerspective(const double* p, GVboundsPass& b) {
  static const int kZero[] = {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15};
  for (int i : kZero)
    if (p[i] != 0.0) return false;
  if (p[11] != -1.0 || !(p[0] > 0.0) || !(p[5] > 0.0) || p[10] == 1.0) return false;
  double zNear = p[14] / (p[10] - 1.0);
  if (!(zNear > 0.0) || !std::isfinite(zNear) || !std::isfinite(p[0]) || !std::isfinite(p[5])) return false;
  b.p0 = (float)p[0];
  b.p5 = (float)p[5];
  b.zNear = (float)zNear * 0.999f;  // what GL clips is never nearer than this
  return true;
}

// The shape of a geometry code in the frame it is drawn in (after the one-unit drop).
static GVlocalBox gvShapeBoxOf(int geometry, float ratio, bool topoIsPin) {
  GVlocalBox b = {1.0f, -1.0f, 1.0f};  // spheres and the unit polyhedra
  switch (geometry) {
    case kGVgeoWireCube:
    case kGVgeoCube: b = {0.7072f, -0.7072f, 0.7072f}; break;
    case kGVgeoWireCone:
    case kGVgeoCone:
    case kGVgeoWireCylinder:
    case kGVgeoCylinder: b = {1.0f, 0.0f, 2.0f}; break;
    case kGVgeoWireTorus: b = {1.65f, -0.15f, 0.15f}; break;
    case kGVgeoTorus: {
      float r = std::fabs(gvTorusRatio(ratio)) * kGVtorusRing;
      b = {kGVtorusRing + r, -r, r};
      break;
    }
    case 8:
    case 9: b = {1.04f, -1.04f, 1.04f}; break;  // the dodecahedron at 0.6
    case kGVgeoPin:
    case kGVgeoWirePin: b = {0.5f, 0.0f, 5.5f}; break;
    default: break;
  }
  if (gvGeometryDropsOneUnit(geometry, topoIsPin)) b.z0 -= 1.0f, b.z1 -= 1.0f;
  b.xy *= 1.02f;  // tessellation and rounding
  return b;
}

// The same for codes 0..19, from a table made once (the torus by its ratio).
static GVlocalBox gvShapeBox(int geometry, float ratio, bool topoIsPin) {
  struct Table {
    GVlocalBox box[2][kGVgeoCylinder + 1];
    Table() {
      for (int pin = 0; pin < 2; pin++)
        for (int g = 0; g <= kGVgeoCylinder; g++) box[pin][g] = gvShapeBoxOf(g, kGVtorusRatioDefault, pin != 0);
    }
  };
  static const Table table;
  if (geometry == kGVgeoTorus) return gvShapeBoxOf(geometry, ratio, topoIsPin);
  return table.box[topoIsPin ? 1 : 0][geometry];
}

static void gvJoinZ(GVlocalBox& b, float z) {
  if (z < b.z0) b.z0 = z;
  if (z > b.z1) b.z1 = z;
}

static void gvJoin(GVlocalBox& b, const GVlocalBox& o) {
  if (o.xy > b.xy) b.xy = o.xy;
  gvJoinZ(b, o.z0);
  gvJoinZ(b, o.z1);
}

// What the drawing puts in the node's frame mv: the shape (on a child pin's head, or stretched
// into a rod) and, when marked (selected or current), the markers a root or a child gets.
static GVlocalBox gvNodeBox(const GVnode* n, bool marked) {
  bool rod = n->topo == kGVtopoRod;
  GVlocalBox b = gvShapeBox(n->geometry, n->ratio, n->topo == kGVtopoPin);
  float sz = n->scale[2];
  if (rod) {  // S(2 ratio, 2 ratio, 5 s.z) T(0, 0, 1)
    float z0 = (b.z0 + 1.0f) * 5.0f * sz, z1 = (b.z1 + 1.0f) * 5.0f * sz;
    b = {b.xy * std::fabs(2.0f * n->ratio), z0 < z1 ? z0 : z1, z0 < z1 ? z1 : z0};
  } else if (n->parent && n->topo == kGVtopoPin && n->geometry != kGVgeoPin && n->geometry != kGVgeoWirePin) {
    b.z0 += kGVpinHead;
    b.z1 += kGVpinHead;
  }
  if (!marked) return b;
  if (!n->parent) {  // the wire pins of a selected or current root
    GVlocalBox k = {0.6f, -0.11f, 6.25f};
    if (rod) {
      k.z1 = 5.8f;
      gvJoinZ(k, 11.0f * sz);
      gvJoinZ(k, 10.0f * sz + 3.7f);
    }
    gvJoin(b, k);
  } else {  // the rings of a selected or current child
    float r = std::fabs(gvTorusRatio(n->ratio)) * kGVtorusRing * 1.04f;
    gvJoin(b, {kGVtorusRing * 1.04f + r, -r, r});
  }
  return b;
}

static void gvJoinRect(GVboundsPass& p, float x0, float y0, float x1, float y1) {
  if (x0 < p.x0) p.x0 = x0;
  if (y0 < p.y0) p.y0 = y0;
  if (x1 > p.x1) p.x1 = x1;
  if (y1 > p.y1) p.y1 = y1;
}

// The window rectangle of box b in frame mv, widened by margin pixels; false when not finite.
static bool gvJoinBox(GVboundsPass& p, const GVmat4& mv, const GVlocalBox& b, float margin) {
  const float* m = mv.m;
  float cz = 0.5f * (b.z0 + b.z1), ez = 0.5f * (b.z1 - b.z0);
  float c[3], e[3];
  for (int k = 0; k < 3; k++) {
    c[k] = m[12 + k] + m[8 + k] * cz;
    e[k] = (std::fabs(m[k]) + std::fabs(m[4 + k])) * b.xy + std::fabs(m[8 + k]) * ez;
  }
  if (!std::isfinite(c[0] + c[1] + c[2] + e[0] + e[1] + e[2])) return false;
  float dFar = -(c[2] - e[2]), dNear = -(c[2] + e[2]);
  if (dFar < p.zNear) return true;  // wholly before the near plane: nothing is drawn
  if (dNear < p.zNear) dNear = p.zNear;
  float a = 1.0f / dNear, f = 1.0f / dFar;
  float xl = c[0] - e[0], xh = c[0] + e[0], yl = c[1] - e[1], yh = c[1] + e[1];
  float nx0 = (xl * a < xl * f ? xl * a : xl * f) * p.p0, nx1 = (xh * a > xh * f ? xh * a : xh * f) * p.p0;
  float ny0 = (yl * a < yl * f ? yl * a : yl * f) * p.p5, ny1 = (yh * a > yh * f ? yh * a : yh * f) * p.p5;
  float hw = 0.5f * p.vw, hh = 0.5f * p.vh;
  gvJoinRect(p, p.vx + (nx0 + 1.0f) * hw - margin, p.vy + (ny0 + 1.0f) * hh - margin, p.vx + (nx1 + 1.0f) * hw + margin,
             p.vy + (ny1 + 1.0f) * hh + margin);
  return true;
}

static void gvNearScan(GVdata* data, int step, int end);

void gvPickBoundsPassBegin(GVdata* data, int step, int end) {
  GVwindow& w = data->io.window;
  GVpickBounds& b = w.pickBounds;
  GVboundsPass& p = data->io.render.pickPass;
  p.mode = kGVboundsOff;
  if (w.glOff || !data->map.roots) return;
  const GVnode* grid = data->map.roots[kGVrootGrid];
  if (w.picking) {
    w.pickTrees = 0;
    // The bounds hold for the view, projection and viewport they were made with only.
    if (!w.pickNear || w.pickFull || !b.valid || b.step != step || b.size[0] != w.width || b.size[1] != w.height ||
        b.grid != grid || memcmp(b.viewport, w.viewport, sizeof b.viewport) != 0 ||
        memcmp(b.view, w.view, sizeof b.view) != 0 || memcmp(b.projection, w.projection, sizeof b.projection) != 0 ||
        (grid && memcmp(b.gridScale, grid->scale, sizeof b.gridScale) != 0) || b.currentPin != data->map.currentPin ||
        b.currentRoot != data->map.currentPinRootIndex)
      return;
    p.mode = kGVboundsNear;
    gvNearScan(data, step, end);
    return;
  }
  b.valid = 0;
  b.count = 0;
  if (w.pickArm <= 0) return;
  w.pickArm--;
  // While a load runs the data roots are not drawn; bounds wider than an int16 are not kept.
  if (end != data->map.nodeRootCount || w.width > 30000 || w.height > 30000) return;
  if (!gvPlainPerspective(w.projection, p)) return;
  if ((int)b.roots.size() < end) b.roots.resize((size_t)end);
  b.step = step;
  b.size[0] = w.width;
  b.size[1] = w.height;
  memcpy(b.viewport, w.viewport, sizeof b.viewport);
  memcpy(b.view, w.view, sizeof b.view);
  memcpy(b.projection, w.projection, sizeof b.projection);
  b.grid = grid;
  if (grid) memcpy(b.gridScale, grid->scale, sizeof b.gridScale);
  b.currentPin = data->map.currentPin;  // they decide which nodes wear markers
  b.currentRoot = data->map.currentPinRootIndex;
  p.vx = (float)w.viewport[0];
  p.vy = (float)w.viewport[1];
  p.vw = (float)w.viewport[2];
  p.vh = (float)w.viewport[3];
  p.width = (float)w.width;
  p.height = (float)w.height;
  p.mode = kGVboundsRecord;
  b.count = end;
}

void gvPickBoundsPassEnd(GVdata* data) {
  GVwindow& w = data->io.window;
  // A full tag list drew only its first tags: fewer trees would let later tags show.
  GVboundsPass& p = data->io.render.pickPass;
  if (p.mode == kGVboundsRecord) w.pickBounds.valid = data->io.hud.tagCount < kGVtagNodeMax;
  p.mode = kGVboundsOff;
}

// The calls without a record are the drawing's, on the main thread: the pass is the record's.
static GVboundsPass& gvPassOf() { return gvData(nullptr)->io.render.pickPass; }

void gvPickBoundsRootBegin() {
  GVboundsPass& p = gvPassOf();
  p.unknown = false;
  p.x0 = p.y0 = 1e30f;
  p.x1 = p.y1 = -1e30f;
  p.hash = kGVhashSeed;
}

void gvPickBoundsUnknown() { gvPassOf().unknown = true; }

bool gvPickBoundsRecording() {
  const GVboundsPass& p = gvPassOf();
  return p.mode == kGVboundsRecord && !p.unknown;
}

void gvPickBoundsNode(GVdata* data, const GVnode* n, const GVmat4& mv) {
  GVboundsPass& p = data->io.render.pickPass;
  if (p.mode != kGVboundsRecord || p.unknown) return;
  if (n->geometry < 0 || n->geometry > kGVgeoCylinder) {  // models: any size
    p.unknown = true;
    return;
  }
  p.hash = p.hash * kGVhashStep + gvNodeHash(n);
  const GVmap& map = data->map;
  bool current = n->parent ? n == map.currentPin
                           : map.currentPinRootIndex >= 0 && map.currentPinRootIndex < map.nodeRootCount &&
                                 map.roots[map.currentPinRootIndex] == n;
  GVlocalBox box = gvNodeBox(n, current || n->selected);
  float margin = 1.5f + 0.5f * gvLineWidth(n->line_width);
  if (!std::isfinite(box.xy + box.z0 + box.z1 + margin) || !gvJoinBox(p, mv, box, margin)) {
    p.unknown = true;
    return;
  }
  const GVtextBox* tag = n->tag_mode ? gvNodeTagBox(n) : nullptr;
  const float* s = n->screenPos;
  // As gvOfferTag lists it; the HUD pass draws it from the screen position up and right.
  if (n->tag_mode && tag && s[2] >= 0.0f && s[2] <= 1.0f && s[0] >= 0.0f && s[0] <= p.width && s[1] >= 0.0f &&
      s[1] <= p.height) {
    if (!std::isfinite(tag->width + tag->height)) {
      p.unknown = true;
      return;
    }
    gvJoinRect(p, s[0] - 2.0f, s[1] - 2.0f, s[0] + tag->width + 2.0f, s[1] + tag->height + 2.0f);
  }
}

static int16_t gvPixel(float v, float size) {
  float lo = -4.0f, hi = size + 4.0f;
  v = v < lo ? lo : v > hi ? hi : v;
  return (int16_t)((int)(v + 8.0f) - 8);  // the floor, v being at least -4
}

void gvPickBoundsRootEnd(GVdata* data, int index, const GVnode* root) {
  const GVboundsPass& p = data->io.render.pickPass;
  if (p.mode != kGVboundsRecord) return;
  GVpickBounds& b = data->io.window.pickBounds;
  if (index < 0 || index >= (int)b.roots.size()) return;
  GVpickRootBounds& e = b.roots[(size_t)index];
  e.id = root && !p.unknown ? root->id : -1;
  e.hash = p.hash;
  if (p.x0 > p.x1 || p.y0 > p.y1) {  // nothing on screen
    e.x0 = e.y0 = 1;
    e.x1 = e.y1 = 0;
    return;
  }
  e.x0 = gvPixel(p.x0, p.width);
  e.y0 = gvPixel(p.y0, p.height);
  e.x1 = (int16_t)(gvPixel(p.x1, p.width) + 1);
  e.y1 = (int16_t)(gvPixel(p.y1, p.height) + 1);
}

// The lines of a root that its hash reads, fetched ahead of the scan (the roots lie far apart).
static void gvPrefetchRoot(const GVnode* n) {
  if (!n) return;
  const char* p = reinterpret_cast<const char*>(n);
  __builtin_prefetch(p);
  __builtin_prefetch(p + offsetof(GVnode, scale));
  __builtin_prefetch(p + offsetof(GVnode, geometry));
  __builtin_prefetch(p + offsetof(GVnode, tag_mode));
}

// Whether the near pass must draw the root at index: its bounds hold the pixel, are unknown, or
// its tree changed since they were made. Reads the scene only (scan parts run at once).
static bool gvNearDraws(const GVdata* data, int index, GVwalkStack& stack) {
  const GVwindow& w = data->io.window;
  const GVpickBounds& b = w.pickBounds;
  const GVnode* root = data->map.roots[index];
  if (!root) return false;
  if (index >= b.count || index >= (int)b.roots.size()) return true;
  const GVpickRootBounds& e = b.roots[(size_t)index];
  if (e.id != root->id) return true;  // another root, or bounds unknown
  int x = w.pickXY[0], y = w.pickXY[1];
  if (x >= e.x0 && x <= e.x1 && y >= e.y0 && y <= e.y1) return true;
  uint32_t h = 0;
  return !gvTreeHash(root, stack, &h) || h != e.hash;  // changed since: drawn
}

namespace {
struct GVnearScanRun {
  GVdata* data;
  int first, step, visits, parts;
};
}  // namespace

// One part's share of the roots: reads nodes and bounds, writes only its own flags.
static void gvNearScanPart(void* arg, int part) {
  const GVnearScanRun& r = *static_cast<const GVnearScanRun*>(arg);
  int lo = (int)((long long)r.visits * part / r.parts), hi = (int)((long long)r.visits * (part + 1) / r.parts);
  GVnode* const* roots = r.data->map.roots;
  GVrenderState& render = r.data->io.render;  // this part writes its own flags and walks its own stack
  constexpr int kAhead = 8;
  for (int k = lo; k < hi; k++) {
    int i = r.first + k * r.step;
    if (k + kAhead < hi) gvPrefetchRoot(roots[i + kAhead * r.step]);
    render.nearDraw[(size_t)i] = gvNearDraws(r.data, i, render.hashWalks[part]) ? 1 : 0;
  }
}

// The near pass's choice for every root, made before it draws: every root's hash is read, which
// is work for memory more than for drawing, so it is shared out among the fork-join threads.
static void gvNearScan(GVdata* data, int step, int end) {
  std::vector<uint8_t>& nearDraw = data->io.render.nearDraw;
  if (nearDraw.size() < (size_t)end) nearDraw.resize((size_t)end);
  GVnearScanRun r;
  r.data = data;
  r.first = kGVrootFirstData;
  r.step = step;
  r.visits = end > r.first ? (end - r.first + step - 1) / step : 0;
  constexpr int kRootsAPart = 8192;  // fewer are not worth a thread
  int parts = gvForkJoinThreads(), most = r.visits / kRootsAPart;
  if (parts > most) parts = most;
  if (parts > kGVforkJoinMax) parts = kGVforkJoinMax;
  r.parts = parts < 1 ? 1 : parts;
  if (r.parts == 1) gvNearScanPart(&r, 0);
  else gvForkJoinRun(r.parts, gvNearScanPart, &r);
}

bool gvPickDrawsRoot(GVdata* data, int index, const GVnode* root) {
  if (!root) return false;
  GVwindow& w = data->io.window;
  const GVrenderState& r = data->io.render;
  bool draws = r.pickPass.mode != kGVboundsNear || index >= (int)r.nearDraw.size() || r.nearDraw[(size_t)index] != 0;
  if (draws && w.picking) w.pickTrees++;
  return draws;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Node summaries
// ---------------------------------------------------------------------------------------------

static const char* gvSummaryKind(const GVnode* n) {
  if (n->type == kGVnodeTypeLink) return "edge";
  bool root = n->branch_level <= 0;
  if (n->child_count <= 0) return root ? "solo" : "leaf";
  return root ? "root" : "branch";
}

static const char* gvSummaryType(int type) {
  switch (type) {
    case kGVnodeTypeCamera: return " cam ";
    case kGVnodeTypeGrid: return " grid";
    case kGVnodeTypePin: return " pin ";
    case kGVnodeTypeLink: return " link";
    default: return "";
  }
}

void gvNodeSummary(const GVnode* n, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  out[0] = '\0';
  if (!n) return;
  int len = snprintf(out, (size_t)outSize, "%-7s%s level: %-3d id: %-6d", gvSummaryKind(n), gvSummaryType(n->type),
                     n->branch_level + 1, n->id);
  if (n->record_id == 0 || len < 0 || len >= outSize) return;
  // Titles run to 333 characters: the line is cut to its buffer, never overrun.
  const GVtextBox* tag = gvNodeTagBox(n);
  const char* title = tag ? tag->text : "";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"  // a long title is cut at the buffer's end, as meant
#endif
  snprintf(out + len, (size_t)(outSize - len), " rec: %-6" PRId64 " tag: %s", n->record_id, title);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

void gvPostNodeSummary(GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!node || !data) return;
  char line[kGVsummaryMax];
  gvNodeSummary(node, line, sizeof line);
  gvPostMsg(data, line, kGVmsgLevelStatus);
}
