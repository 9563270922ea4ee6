// Picking in the real window: the one-pixel identity pass against the whole identity frame, the
// mouse flow on top of it, and clicks outside the window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "ctrl/mouse.h"
#include "gl_env.h"
#include "gl_scene.h"
#include "model_files.h"
#include "render/draw_math.h"
#include "render/hud.h"
#include "render/models.h"
#include "render/pick.h"
#include "render/render.h"
#include "scene/node.h"
#include "scene/tree.h"

namespace {

// The shared scratch, with wide pins: spheres.
struct Pins : vt::GlScratch {
  using GlScratch::GlScratch;
  GVnode* pin(float x, float y) { return node(nullptr, kGVtopoSphere, 3, x, y); }
};

}  // namespace

TEST(GlPick, OnePixelPassReadsWhatTheWholeIdentityFrameShows) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::stepFrames(2);  // the window has its size
  Pins s(d);
  GVnode* a = s.pin(-6, 10);
  GVnode* b = s.pin(6, 10);
  gvDrawFrame(d);  // positions of this scene
  d->io.window.picking = 1;
  std::vector<unsigned char> full;
  int w = 0, h = 0;
  vt::drawAndReadFrame(full, &w, &h);
  d->io.window.picking = 0;
  ASSERT_GT(w, 0);
  int checked = 0, hits = 0;

  for (int y = 0; y < h; y += 17)
    for (int x = 0; x < w; x += 19) {
      const unsigned char* px = &full[((size_t)y * w + x) * 4];
      int want = gvPickDecode(px);
      ASSERT_EQ(gvPickPass(d, x, y), want) << x << "," << y;
      checked++;
      hits += want != 0;

    }
  EXPECT_GT(checked, 100);
  EXPECT_GT(hits, 0);
  // Each pin, at a pixel the whole image gives it, is read back by the one-pixel pass.
  for (GVnode* n : {a, b}) {
    int at = -1;
    for (int i = 0; i < w * h && at < 0; i++)
      if (gvPickDecode(&full[(size_t)i * 4]) == n->id) at = i;
    ASSERT_GE(at, 0) << n->id;
    EXPECT_EQ(gvPickPass(d, at % w, at / w), n->id);
  }
  EXPECT_EQ(gvPickPass(d, -1, 10), 0);  // outside the window: nothing is read
  EXPECT_EQ(gvPickPass(d, 10, h), 0);
}

TEST(GlPick, AClickOnAPinPostsItsSummaryAndTheBackgroundPicksNothing) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::stepFrames(2);  // the window has its size
  Pins s(d);
  GVnode* p = s.pin(0, 10);
  d->io.window.background_rgba[0] = d->io.window.background_rgba[1] = d->io.window.background_rgba[2] = 1.0f;
  gvDrawFrame(d);
  int x = (int)p->screenPos[0], y = d->io.window.height - (int)p->screenPos[1];
  vt::TermCapture cap;
  gvMouseButtonAt(d, kGVbuttonLeft, kGVbuttonPress, x, y, 10.0);
  gvMouseButtonAt(d, kGVbuttonLeft, kGVbuttonRelease, x, y, 10.1);
  gvFlushMsgQueue(d);
  EXPECT_EQ(d->map.active, p);
  EXPECT_EQ(p->selected, 1);
  EXPECT_NE(cap.text().find("solo    pin  level: 1   id: " + std::to_string(p->id)), std::string::npos) << cap.text();
  gvMouseButtonAt(d, kGVbuttonLeft, kGVbuttonPress, 3, d->io.window.height - 3, 11.0);
  EXPECT_EQ(d->io.mouse.pickedId, 0);  // white background, still id 0
  gvMouseButtonAt(d, kGVbuttonLeft, kGVbuttonRelease, 3, d->io.window.height - 3, 11.1);
}

// ---------------------------------------------------------------------------------------------
// The pass near the cursor: trees whose bounds from the last displayed frame miss the pixel are
// not drawn, and the id read is the one the whole identity frame shows.

namespace {

// Plain roots, trees, a linked pair, a tagged root, a rod, a fat torus and a model.
struct Near : Pins {
  GVnode *plain, *cube, *torus, *rod, *tree, *leaf, *deep, *linkA, *linkB, *link, *tagged, *model = nullptr;
  int modelId = 0;

  explicit Near(GVdata* data) : Pins(data) {
    plain = node(nullptr, kGVtopoPin, kGVgeoPin, -14, 6);
    cube = node(nullptr, kGVtopoCube, kGVgeoCube, -8, 14);
    torus = node(nullptr, kGVtopoTorus, kGVgeoTorus, 10, 16);
    torus->ratio = 0.6f;
    rod = node(nullptr, kGVtopoRod, kGVgeoCylinder, 0, 20);
    rod->ratio = 0.4f;
    rod->scale[2] = 0.8f;
    // Children beside their parents (the default topology), where the camera sees them.
    tree = node(nullptr, kGVtopoDefault, kGVgeoSphere, 2, 8);
    leaf = node(tree, kGVtopoDefault, kGVgeoSphere, 3, 0);
    deep = node(leaf, kGVtopoDefault, kGVgeoCube, 0, 2);
    for (float& k : deep->scale) k = 1.5f;
    linkA = pin(-4, 24);
    linkB = node(node(nullptr, kGVtopoDefault, kGVgeoSphere, 8, 26), kGVtopoDefault, kGVgeoSphere, -3, 0);
    {
      vt::TermCapture quiet;
      link = gvNodeLink(d, linkB, linkA);
    }
    tagged = node(nullptr, kGVtopoPin, kGVgeoPin, 14, 6);
    tagged->tag_mode = 1;
    gvSetNodeTag(tagged, d);
  }
  ~Near() {
    if (!modelId) return;
    vt::TermCapture quiet;
    gvModelsReset(d);  // as start-up left it
  }
  // A cube model on a root, large: its shape is its file's, not a code's.
  bool addModel() {
    std::string file = std::string(d->io.files.appPath) + "usr/global/models/gl_near.ply";
    vt::writeCubePly(file);
    bool ok;
    {
      vt::TermCapture quiet;
      ok = gvFileOpenAuto_modelTest("gl_near.ply", d);
    }
    remove(file.c_str());
    if (!ok) return false;
    modelId = d->io.models.lastId;
    vt::stepFrames(2);  // compiled by the frame's pass
    model = node(nullptr, kGVtopoCube, modelId, -16, 20);
    for (float& k : model->scale) k = 3.0f;
    return true;
  }
};

// A displayed frame drawn with the cursor at rest: it keeps the bounds.
void restedFrame(GVdata* d) {
  gvMousePassiveAt(d, 1, 1);
  gvDrawFrame(d);
}

// The ids of the whole identity frame, every tree drawn.
std::vector<int> wholeIds(GVdata* d, int* w, int* h) {
  std::vector<unsigned char> px;
  d->io.window.picking = 1;
  vt::drawAndReadFrame(px, w, h);
  d->io.window.picking = 0;
  std::vector<int> ids(px.size() / 4);
  for (size_t i = 0; i < ids.size(); i++) ids[i] = gvPickDecode(&px[i * 4]);
  return ids;
}

// The near pass against the whole identity frame across a grid of pixels and at pixels of each
// node of `focus`; returns the pixels checked, and how many of them the near pass drew the
// trees of in part only.
struct Checked {
  int pixels = 0, partial = 0;
};
Checked expectSameIds(GVdata* d, const std::vector<GVnode*>& focus, const char* what) {
  int w = 0, h = 0;
  std::vector<int> ids = wholeIds(d, &w, &h);
  Checked c;
  if (w <= 0) {
    ADD_FAILURE() << what << ": no frame";
    return c;
  }
  int trees = 0;
  for (int i = kGVrootFirstData; i < d->map.nodeRootCount; i++) trees += d->map.roots[i] != nullptr;
  auto check = [&](int x, int y) {
    int want = ids[(size_t)y * w + x];
    EXPECT_EQ(gvPickPass(d, x, y), want) << what << " at " << x << "," << y;
    c.pixels++;
    c.partial += d->io.window.pickTrees < trees;
  };
  for (int y = 3; y < h; y += 23)
    for (int x = 5; x < w; x += 29) check(x, y);
  for (GVnode* const& n : focus) {  // pixels spread over all the node shows
    std::vector<int> at;
    for (int i = 0; i < w * h; i++)
      if (ids[(size_t)i] == n->id) at.push_back(i);
    EXPECT_FALSE(at.empty()) << what << ": node " << n->id << " (focus " << (&n - focus.data()) << ") shows nowhere";
    for (int k = 0; k < 5 && !at.empty(); k++) {
      int i = at[(at.size() - 1) * (size_t)k / 4];
      check(i % w, i / w);
    }
  }
  return c;
}

}  // namespace

TEST(GlPick, TheNearPassReadsWhatTheWholeIdentityFrameShows) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::stepFrames(2);
  Near s(d);
  bool haveModel = s.addModel();
  EXPECT_TRUE(haveModel) << "the cube model was not imported";
  restedFrame(d);
  ASSERT_TRUE(d->io.window.pickBounds.valid);
  std::vector<GVnode*> focus = {s.plain, s.cube, s.torus, s.rod, s.leaf, s.deep, s.linkA, s.linkB, s.link, s.tagged};
  if (s.model) focus.push_back(s.model);
  Checked c = expectSameIds(d, focus, "still scene");
  EXPECT_GT(c.pixels, 300);
  EXPECT_GT(c.partial, c.pixels / 2);  // most pixels need only some of the trees

  // The tag box picks its node, off the node's own shape.
  const float* sp = s.tagged->screenPos;
  ASSERT_TRUE(gvNodeTagBox(s.tagged));
  int tx = (int)(sp[0] + gvNodeTagBox(s.tagged)->width - 3), ty = (int)(sp[1] + gvNodeTagBox(s.tagged)->height - 3);
  EXPECT_EQ(gvPickPass(d, tx, ty), s.tagged->id);

  // Without a resting cursor the frames keep no bounds: the pass draws every tree.
  d->io.window.pickArm = 0;
  gvDrawFrame(d);
  EXPECT_FALSE(d->io.window.pickBounds.valid);
  EXPECT_EQ(gvPickPass(d, tx, ty), s.tagged->id);
  int trees = 0;
  for (int i = kGVrootFirstData; i < d->map.nodeRootCount; i++) trees += d->map.roots[i] != nullptr;
  EXPECT_EQ(d->io.window.pickTrees, trees);
}

TEST(GlPick, WhatChangedSinceTheLastFrameIsStillPickedRight) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::stepFrames(2);
  // Each change is made after the frame that kept the bounds, with no frame between it and the
  // picks, and may move a tree out of its bounds or into another's.
  struct Case {
    const char* what;
    std::function<GVnode*(Near&)> change;  // returns the node to look for (null: none)
  };
  const Case cases[] = {
      {"a child moved", [](Near& s) { s.leaf->translate[0] += 4.0f, s.leaf->translate[1] -= 2.0f; return s.leaf; }},
      {"a grandchild grown", [](Near& s) { for (float& k : s.deep->scale) k = 6.0f; return s.deep; }},
      {"a root moved", [](Near& s) { s.plain->translate[0] += 9.0f, s.plain->translate[1] += 3.0f; return s.plain; }},
      {"a root turned", [](Near& s) { s.cube->rotate[0] = 70.0f; return s.cube; }},
      {"a root grown", [](Near& s) { for (float& k : s.cube->scale) k = 3.0f; return s.cube; }},
      {"a torus fattened", [](Near& s) { s.torus->ratio = 1.5f; return s.torus; }},
      {"a rod lengthened", [](Near& s) { s.rod->scale[2] = 2.5f; return s.rod; }},
      {"a shape swapped", [](Near& s) { s.plain->geometry = kGVgeoTorus, s.plain->ratio = 1.0f; return s.plain; }},
      {"a child added", [](Near& s) { return s.node(s.tree, kGVtopoDefault, kGVgeoCube, -3, 3); }},
      {"a root added", [](Near& s) { GVnode* n = s.pin(4, 12); for (float& k : n->scale) k = 2.0f; return n; }},
      {"a tag shown", [](Near& s) { s.plain->tag_mode = 1; gvSetNodeTag(s.plain, s.d); return s.plain; }},
      {"a root hidden", [](Near& s) { s.cube->hide = 1; return s.tree; }},
      {"a root selected", [](Near& s) { s.d->io.mouse.pick_mode = kGVpickPin; s.cube->selected = 1; return s.cube; }},
      {"the current pin changed", [](Near& s) {
         s.d->io.mouse.pick_mode = kGVpickPin;
         s.d->map.currentPin = s.leaf;
         return s.leaf;
       }},
      {"the camera moved", [](Near& s) { s.d->map.currentCam->translate[0] += 6.0f; return s.cube; }},
      {"the grid scaled", [](Near& s) { s.d->map.roots[kGVrootGrid]->scale[0] *= 1.3f; return s.cube; }},
  };
  GVnode* grid = d->map.roots[kGVrootGrid];
  float gridScale[3];
  memcpy(gridScale, grid->scale, sizeof gridScale);
  for (const Case& k : cases) {
    Near s(d);
    restedFrame(d);
    ASSERT_TRUE(d->io.window.pickBounds.valid) << k.what;
    GVnode* look = k.change(s);
    std::vector<GVnode*> focus;
    if (look) focus.push_back(look);
    expectSameIds(d, focus, k.what);
    memcpy(grid->scale, gridScale, sizeof gridScale);
  }
  // A root removed since: what lay behind it, or the background, is read where it was.
  Near s(d);
  restedFrame(d);
  int x = (int)s.tree->screenPos[0], y = (int)s.tree->screenPos[1] + 8;
  {
    vt::TermCapture quiet;
    gvNodeRemove(true, s.tree, d);
  }
  s.roots.erase(std::find(s.roots.begin(), s.roots.end(), s.tree));
  int w = 0, h = 0;
  std::vector<int> ids = wholeIds(d, &w, &h);
  EXPECT_EQ(gvPickPass(d, x, y), ids[(size_t)y * w + x]);
  EXPECT_NE(ids[(size_t)y * w + x], s.leaf->id);
  expectSameIds(d, {}, "a root removed");
}
