// The level of detail in the real window: pixels change only where shapes are under the
// thresholds, coarse shapes show their node's colour where the node is, selected and hidden
// nodes look as they do in full, picking gives the same ids, and each root's screen bounds hold
// every pixel its tree draws.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/data.h"
#include "ctrl/ctrl_data.h"
#include "gl_env.h"
#include "gl_image.h"
#include "gl_scene.h"
#include "lod_scene.h"
#include "render/glyph.h"
#include "render/lod.h"
#include "scene/node.h"

namespace {

// The frame a node's own shape is drawn in, from its root down (roots and their children).
GVmat4 shapeFrame(GVdata* d, const GVnode* n) {
  GVnode* grid = d->map.roots[kGVrootGrid];
  const GVnode* root = n->parent ? n->parent : n;
  GVmat4 m = gvMatIdentity();
  gvPlaceRoot(m, grid, root);
  if (!root->hide && root->topo != kGVtopoRod) gvMatScale(m, root->scale[0], root->scale[1], root->scale[2]);
  if (n->parent) gvPlaceChild(m, const_cast<GVnode*>(n), root);
  return gvLodShapeFrame(n, m, n->parent == nullptr);
}

GVlodPlace placeOf(GVdata* d, const GVnode* n) {
  const GVwindow& w = d->io.window;
  GVlodView v = gvLodViewOf(w.view, w.projection, w.viewport, w.height);
  return gvLodPlaceOf(v, shapeFrame(d, n), gvLodShapeOf(n->geometry, n->ratio));
}

// Every node of the roots' trees (one level of children).
std::vector<GVnode*> members(const std::vector<GVnode*>& roots) {
  std::vector<GVnode*> out;
  for (GVnode* r : roots) {
    out.push_back(r);
    for (int i = 0; i < r->child_count; i++) out.push_back(r->child[i]);
  }
  return out;
}

int rootIndexOf(GVdata* d, const GVnode* n) {
  for (int i = 0; i < d->map.nodeRootCount; i++)
    if (d->map.roots[i] == n) return i;
  return -1;
}

bool sameRgb(const uint8_t* a, const uint8_t* b) { return !memcmp(a, b, 3); }

// Draws the scene with the level of detail off and on (the HUD off: it shows the frame rate).
void offAndOn(GVdata* d, vt::Image* off, vt::Image* on) {
  int lod = d->io.window.lod;
  d->io.window.hudOff = 1;
  d->io.window.lod = 0;
  *off = vt::frame();
  d->io.window.lod = 1;
  *on = vt::frame();
  d->io.window.lod = lod;
}

}  // namespace

TEST(GlLod, PixelsChangeOnlyWhereShapesAreUnderTheThresholds) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::GlScratch s(d);
  vt::stepFrames(1);
  vt::LodField f = vt::makeLodField(s, d);
  vt::Image off, on;
  offAndOn(d, &off, &on);
  int points = 0, coarse = 0;
  gvLodCounts(&points, &coarse);
  // Where the small ones are: the circles their bounds project into.
  std::vector<uint8_t> small((size_t)on.w * on.h, 0);
  int wantPoints = 0, wantCoarse = 0, wantSprites = 0, wantMiddle = 0, full = 0;
  for (GVnode* n : members(f.roots)) {
    GVlodPlace p = placeOf(d, n);
    if (p.level == kGVlodFull) full++;
    if (p.level == kGVlodFull || p.level == kGVlodCulled) continue;
    if (p.level == kGVlodMiddle) wantMiddle++;
    (p.level == kGVlodPoint ? wantPoints : p.level == kGVlodSprite ? wantSprites : wantCoarse)++;  // middle pins are in the coarse batch
    float r = p.r + 1.5f;
    for (int y = (int)(p.y - r); y <= (int)(p.y + r); y++)
      for (int x = (int)(p.x - r); x <= (int)(p.x + r); x++)
        if (x >= 0 && y >= 0 && x < on.w && y < on.h && std::hypot(x - p.x, y - p.y) <= r) small[(size_t)y * on.w + x] = 1;
  }
  // The scene holds all three levels, and the pass drew what the levels say.
  EXPECT_GT(full, 10);
  EXPECT_GT(wantCoarse, 10);
  EXPECT_GT(wantPoints, 10);
  EXPECT_GT(wantSprites, 10);
  EXPECT_GT(wantMiddle, 0);
  EXPECT_EQ(points, wantPoints);
  EXPECT_EQ(coarse, wantCoarse);
  EXPECT_EQ(gvLodSpriteCount(), wantSprites);
  int inside = 0, outside = 0;
  for (int y = 0; y < on.h; y++)
    for (int x = 0; x < on.w; x++) {
      if (sameRgb(on.at(x, y), off.at(x, y))) continue;
      (small[(size_t)y * on.w + x] ? inside : outside)++;
    }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0) << inside << " pixels differ where they may";
}

TEST(GlLod, ACoarsePinShowsItsColourWhereItStandsAndPicksAsItsNode) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::GlScratch s(d);
  vt::stepFrames(1);
  const GVnode* cam = d->map.currentCam;
  std::vector<GVnode*> pins;
  static const unsigned char kColours[6][3] = {{230, 40, 40}, {40, 230, 40}, {60, 60, 240},
                                                {230, 230, 40}, {40, 230, 230}, {230, 40, 230}};
  for (int i = 0; i < 6; i++) {  // far enough to be coarse, apart so that none hides another
    float x, y;
    vt::lodAhead(cam, 150.0f + 10.0f * (float)i, (float)(i - 3) * 12.0f, &x, &y);
    GVnode* n = s.node(nullptr, kGVtopoPin, 16, x, y, 0.0f);
    memcpy(n->color, kColours[i], 3);
    if (i >= 4) n->scale[0] = n->scale[1] = n->scale[2] = 0.5f;  // thin: two triangles facing the eye
    n->rotate[0] = 2.0f;  // a turned pin gets a mesh, not a sprite
    pins.push_back(n);
  }
  vt::Image off, on;
  offAndOn(d, &off, &on);
  int lod = d->io.window.lod;
  d->io.window.lod = 1;
  for (size_t i = 0; i < pins.size(); i++) {
    GVnode* n = pins[i];
    GVlodPlace place = placeOf(d, n);
    ASSERT_EQ(place.level, kGVlodCoarse) << i;
    EXPECT_EQ(place.width < kGVlodThinPixels, i >= 4) << i << ": " << place.width << " pixels wide";
    // A point on the cone just under the head, in the window.
    GVmat4 k = shapeFrame(d, n);
    float local[3] = {0.0f, 0.0f, 4.2f}, world[3];
    gvMatPoint(k, local, world);
    GVmat4 view;
    memcpy(view.m, d->io.window.view, sizeof view.m);
    float win[3];
    ASSERT_TRUE(gvProject(view, d->io.window.projection, d->io.window.viewport, world, win));
    int x = (int)std::lround(win[0]), y = (int)std::lround(win[1]);
    const uint8_t* p = on.at(x, y);
    const uint8_t* q = off.at(x, y);
    // Lit as in full: the same channel leads, and the shade is near the full drawing's.
    int lead = kColours[i][0] >= kColours[i][1] && kColours[i][0] >= kColours[i][2] ? 0 : kColours[i][1] >= kColours[i][2] ? 1 : 2;
    EXPECT_GT(p[lead], 40) << i;
    for (int c = 0; c < 3; c++) {
      if (kColours[i][c] < 100) {
        EXPECT_LT(p[c], p[lead]) << i << " channel " << c;
      }
      EXPECT_LE(std::abs((int)p[c] - (int)q[c]), 60) << i << " channel " << c;
    }
    // The pick pass draws in full whatever the level: the same id as with it off.
    EXPECT_EQ(vt::pickAt(d, (float)x, (float)y), n->id) << i;
    d->io.window.lod = 0;
    EXPECT_EQ(vt::pickAt(d, (float)x, (float)y), n->id) << i;
    d->io.window.lod = 1;
  }
  d->io.window.lod = lod;
}

// A selected pin keeps its full drawing and markers; a hidden one is drawn at no level.
TEST(GlLod, SelectedAndHiddenPinsLookAsInFull) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::GlScratch s(d);
  vt::stepFrames(1);
  d->io.mouse.pick_mode = kGVpickPin;
  const GVnode* cam = d->map.currentCam;
  float x, y;
  vt::lodAhead(cam, 150.0f, 0.0f, &x, &y);
  GVnode* pin = s.node(nullptr, kGVtopoPin, 16, x, y, 0.0f);
  pin->color[0] = 255, pin->color[1] = 0, pin->color[2] = 255;
  vt::lodAhead(cam, 60.0f, 3.0f, &x, &y);
  GVnode* tiny = s.node(nullptr, kGVtopoPin, 3, x, y, 1.0f);
  tiny->scale[0] = tiny->scale[1] = tiny->scale[2] = 0.015f;
  tiny->color[0] = 255, tiny->color[1] = 0, tiny->color[2] = 255;
  vt::Image off, on;
  offAndOn(d, &off, &on);
  ASSERT_EQ(placeOf(d, pin).level, kGVlodSprite);
  ASSERT_EQ(placeOf(d, tiny).level, kGVlodPoint);
  EXPECT_FALSE(on.rgba == off.rgba);  // plain, both are drawn cheaper
  pin->selected = 1;
  tiny->selected = 1;
  offAndOn(d, &off, &on);
  EXPECT_TRUE(on.rgba == off.rgba) << "a selected node is drawn in full, markers and all";
  pin->selected = tiny->selected = 0;
  pin->hide = tiny->hide = 1;
  offAndOn(d, &off, &on);
  EXPECT_TRUE(on.rgba == off.rgba);
  int magenta = 0;
  for (int py = 0; py < on.h; py++)
    for (int px = 0; px < on.w; px++) {
      const uint8_t* p = on.at(px, py);
      if (p[0] > 60 && p[2] > 60 && p[1] < 30) magenta++;
    }
  EXPECT_EQ(magenta, 0) << "a hidden node leaves no pixel";
  // Hidden nodes still say where they are.
  EXPECT_GE(pin->screenPos[2], 0.0f);
  EXPECT_LE(pin->screenPos[2], 1.0f);
}

// The bounds a root's tree leaves for the next frame hold every pixel the tree drew and every
// member's screen position, at either setting; a tree out of view has empty bounds.
TEST(GlLod, EachRootsScreenBoundsHoldItsTree) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::GlScratch s(d);
  vt::stepFrames(1);
  const GVnode* cam = d->map.currentCam;
  float x, y;
  vt::lodAhead(cam, 70.0f, 4.0f, &x, &y);
  GVnode* root = s.node(nullptr, kGVtopoPin, 16, x, y, 0.0f);
  root->color[0] = 255, root->color[1] = 120, root->color[2] = 0;
  for (int c = 0; c < 12; c++) {
    GVnode* n = s.node(root, kGVtopoPin, c % 2 ? 16 : 3, -170.0f + 30.0f * (float)c, 25.0f * (float)c, 0.0f);
    n->scale[0] = n->scale[1] = n->scale[2] = 0.4f;
    n->color[0] = 255, n->color[1] = 120, n->color[2] = 0;
  }
  vt::lodAhead(cam, -40.0f, 0.0f, &x, &y);
  GVnode* behind = s.node(nullptr, kGVtopoPin, 16, x, y, 0.0f);
  int lod = d->io.window.lod;
  d->io.window.hudOff = 1;
  for (int setting : {0, 1}) {
    d->io.window.lod = setting;
    vt::Image img = vt::frame();
    const GVrootScreenBounds* b = gvLodRootBounds(rootIndexOf(d, root));
    ASSERT_NE(b, nullptr) << setting;
    EXPECT_EQ(b->id, root->id);
    EXPECT_EQ(b->known, 1);
    int orange = 0, outside = 0;
    for (int py = 0; py < img.h; py++)
      for (int px = 0; px < img.w; px++) {
        const uint8_t* p = img.at(px, py);
        if (p[0] < 40 || p[2] > 30 || p[1] > p[0]) continue;  // the tree's orange, lit or not
        orange++;
        if (px + 0.5f < b->x0 || px + 0.5f > b->x1 || py + 0.5f < b->y0 || py + 0.5f > b->y1) outside++;
      }
    EXPECT_GT(orange, 50) << setting;
    EXPECT_EQ(outside, 0) << setting;
    for (GVnode* n : members({root})) {
      EXPECT_GE(n->screenPos[0], b->x0) << setting;
      EXPECT_LE(n->screenPos[0], b->x1) << setting;
      EXPECT_GE(n->screenPos[1], b->y0) << setting;
      EXPECT_LE(n->screenPos[1], b->y1) << setting;
    }
    const GVrootScreenBounds* e = gvLodRootBounds(rootIndexOf(d, behind));
    ASSERT_NE(e, nullptr);
    EXPECT_GT(e->x0, e->x1) << "behind the camera: nothing on screen";
  }
  // A member drawn with markers reaches past its shape: the bounds no longer vouch.
  d->io.mouse.pick_mode = kGVpickPin;
  root->child[3]->selected = 1;
  vt::frame();
  ASSERT_NE(gvLodRootBounds(rootIndexOf(d, root)), nullptr);
  EXPECT_EQ(gvLodRootBounds(rootIndexOf(d, root))->known, 0);
  root->child[3]->selected = 0;
  // The pick pass leaves the last frame's bounds alone.
  uint32_t pass = gvLodPass().pass;
  vt::pickAt(d, 10.0f, 10.0f);
  EXPECT_EQ(gvLodPass().pass, pass);
  d->io.window.lod = lod;
}
