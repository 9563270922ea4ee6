// The per-frame update: rates, limits, angle wraps, topologies, facets, freeze, colour shift,
// links, cameras and the loader's data roots.
#include <cmath>

#include "scene_test_util.h"

TEST_F(SceneTest, RatesAccumulateAndAnglesWrapOncePerFrame) {
  startScene();
  struct Case {
    const char* what;
    float rotate[3], rotateRate[3];
    int frames;
    float expect[3];
  } cases[] = {
      {"heading wraps past 360", {90, 350, 0}, {0, 5, 0}, 3, {90, 5, 0}},
      {"heading wraps below 0", {90, 2, 0}, {0, -3, 0}, 1, {90, 359, 0}},
      {"tilt stops at 180", {170, 0, 0}, {4, 0, 0}, 5, {180, 0, 0}},
      {"tilt stops at 0", {6, 0, 0}, {-4, 0, 0}, 3, {0, 0, 0}},
      {"roll wraps past 180", {90, 0, 175}, {0, 0, 6}, 1, {90, 0, -179}},
      {"roll wraps below -180", {90, 0, -178}, {0, 0, -5}, 1, {90, 0, 177}},
      {"one correction a frame", {90, 725, 0}, {0, 0, 0}, 1, {90, 365, 0}},
  };
  for (const Case& c : cases) {
    GVnode* p = pin();
    for (int i = 0; i < 3; i++) {
      p->rotate[i] = c.rotate[i];
      p->rotate_rate[i] = c.rotateRate[i];
    }
    for (int f = 0; f < c.frames; f++) frame();
    for (int i = 0; i < 3; i++) EXPECT_NEAR(p->rotate[i], c.expect[i], 1e-4) << c.what << " axis " << i;
  }
}

TEST_F(SceneTest, TranslateScaleAndLimits) {
  startScene();
  GVnode* p = pin();
  p->translate[0] = 0;
  p->translate[1] = 0;
  p->translate_rate[0] = 2;
  p->translate_rate[2] = -1;  // trigger_lo z holds it at z = 0
  p->scale_rate[1] = 0.5f;
  p->trigger_hi[0] = 1;
  p->set_hi[0] = 5;
  for (int f = 0; f < 4; f++) frame();
  EXPECT_FLOAT_EQ(p->translate[0], 5.0f);
  EXPECT_FLOAT_EQ(p->translate[2], 0.0f);
  EXPECT_FLOAT_EQ(p->scale[1], 1.5f * 1.5f * 1.5f * 1.5f);
  EXPECT_FLOAT_EQ(p->scale[0], 1.0f);

  // The main grid only grows; other grids move like pins.
  GVnode* main = d->map.roots[2];
  main->scale_rate[0] = 1.0f;
  main->translate_rate[0] = 3.0f;
  GVnode* child = gvNodeNew(main, d, kGVnodeTypeGrid);
  child->translate_rate[1] = 2.0f;
  frame();
  EXPECT_FLOAT_EQ(main->scale[0], 2.0f);
  EXPECT_FLOAT_EQ(main->translate[0], 0.0f);
  EXPECT_FLOAT_EQ(child->translate[1], 2.0f);
}

TEST_F(SceneTest, FreezeSkipsTheNodeButNotItsChildrenAndColourShiftFollowsTheIndex) {
  startScene();
  GVnode* root = pin();
  GVnode* mid = pin(root);
  GVnode* leaf = pin(mid);
  for (GVnode* n : {root, mid, leaf}) n->translate_rate[2] = 1.0f;
  root->freeze = 1;
  mid->freeze = 1;
  mid->color_shift = 1;
  mid->color_index = 2;
  leaf->color_shift = 1;
  leaf->color_index = 22;  // reduced and stored back
  frame();
  EXPECT_FLOAT_EQ(root->translate[2], 0.0f);
  EXPECT_FLOAT_EQ(mid->translate[2], 0.0f);
  EXPECT_FLOAT_EQ(leaf->translate[2], 1.0f);
  EXPECT_EQ(mid->color[0], 50);  // frozen: no shift
  EXPECT_EQ(leaf->color_index, 2);
  EXPECT_EQ(leaf->color[0], 255);
  EXPECT_EQ(leaf->color[1], 0);
  EXPECT_EQ(leaf->color[3], 255);
}

TEST_F(SceneTest, ALinkIsUpdatedOncePerFrame) {
  startScene();
  GVnode* a = pin();
  GVnode* b = pin();
  GVnode* link = gvNodeLink(d, b, a);
  link->translate_rate[2] = 1.0f;
  frame();
  frame();
  EXPECT_FLOAT_EQ(link->translate[2], 2.0f);
}

TEST_F(SceneTest, CubeParentsMoveChildrenAcrossFacets) {
  startScene();
  GVnode* cube = pin();
  cube->topo = kGVtopoCube;
  struct Case { int facet; float x, y; int expect; float ex, ey; } cases[] = {
      {2, 181, 0, 4, -179, 0},   {3, 181, 0, 2, -179, 0},  {6, 181, 0, 2, -179, 0},
      {4, 181, 0, 1, -179, 0},   {5, 181, 0, 1, -179, 0},  {1, 181, 0, 3, -179, 0},
      {2, -181, 0, 3, 179, 0},   {3, -181, 0, 1, 179, 0},  {5, -181, 0, 2, 179, 0},
      {1, -181, 0, 4, 179, 0},   {3, 0, 181, 5, 0, -179},  {6, 0, 181, 3, 0, -179},
      {4, 0, -181, 6, 0, 179},   {5, 0, -181, 4, 0, 179},  {2, 181, 181, 5, -179, -179},
      {1, 180, -180, 1, 180, -180},
  };
  for (const Case& c : cases) {
    GVnode* p = pin(cube);
    p->facet = c.facet;
    p->translate[0] = c.x;
    p->translate[1] = c.y;
    vt::TermCapture cap;
    frame();
    EXPECT_EQ(p->facet, c.expect) << c.facet << " " << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(p->translate[0], c.ex);
    EXPECT_FLOAT_EQ(p->translate[1], c.ey);
    bool moved = c.expect != c.facet || c.x != c.ex;
    if (moved) {
      EXPECT_NE(cap.text().find("id: " + std::to_string(p->id) + "   facet: "), std::string::npos);
    }
    gvNodeRemove(true, p, d);
  }
}

TEST_F(SceneTest, ChildrenStayOnTheirParentsTopology) {
  startScene();
  struct Case { int topo; float x, y, ex, ey; } cases[] = {
      {kGVtopoCylinder, 190, 95, -170, -85},  {kGVtopoZCylinder, -190, -95, 170, 85},
      {kGVtopoSphere, 190, -190, -170, 170},  {kGVtopoRod, -200, 200, 160, -160},
      {kGVtopoZTorus, 181, 0, -179, 0},       {kGVtopoDefault, 500, 500, 500, 500},
      {kGVtopoGrid, 500, -500, 500, -500},
  };
  for (const Case& c : cases) {
    GVnode* parent = pin();
    parent->topo = c.topo;
    GVnode* p = pin(parent);
    p->translate[0] = c.x;
    p->translate[1] = c.y;
    frame();
    EXPECT_FLOAT_EQ(p->translate[0], c.ex) << c.topo;
    EXPECT_FLOAT_EQ(p->translate[1], c.ey) << c.topo;
  }
  // A root has no parent topology to hold it.
  GVnode* root = pin();
  root->translate[0] = 400;
  frame();
  EXPECT_FLOAT_EQ(root->translate[0], 400.0f);
}

TEST_F(SceneTest, RootCameraLooksAlongTiltAndHeadingAfterTheFirstFrame) {
  startScene();
  GVnode* cam = d->map.roots[1];
  frame();
  const double k = 57.29578;
  double a = (90.0 - 75.0) / k, h = 30.0 / k;
  EXPECT_NEAR(cam->rotate_vec[0], std::cos(a) * std::sin(h), 1e-5);
  EXPECT_NEAR(cam->rotate_vec[1], std::cos(a) * std::cos(h), 1e-5);
  EXPECT_NEAR(cam->rotate_vec[2], -std::sin(a), 1e-5);
  // Free camera rates move it along its heading; a floor holds its height.
  GVnode* side = d->map.roots[1]->child[2];
  side->translate_rate[1] = 1.0f;
  side->translate_rate[2] = -8.0f;  // 4 down a frame: 7, 3, then held at 2
  side->trigger_lo[2] = 1;
  side->set_lo[2] = 2.0f;
  side->scale_rate[0] = 0.5f;
  frame();
  frame();
  // Heading -90 was wrapped to 270 on the first frame: forward is -x.
  EXPECT_NEAR(side->translate[0], 85.0 - 2.0, 1e-4);
  EXPECT_NEAR(side->translate[1], 0.0, 1e-4);
  EXPECT_FLOAT_EQ(side->translate[2], 2.0f);
  EXPECT_FLOAT_EQ(side->scale[0], 2.0f);  // cameras add their scale rate
}

TEST_F(SceneTest, DataRootsWaitWhileAFileLoads) {
  startScene();
  GVnode* p = pin();
  GVnode* c = pin(p);
  c->translate_rate[0] = 1.0f;
  d->map.roots[2]->scale_rate[0] = 1.0f;
  d->io.files.loading = 1;
  frame();
  EXPECT_FLOAT_EQ(c->translate[0], 0.0f);
  EXPECT_FLOAT_EQ(d->map.roots[2]->scale[0], 2.0f);  // the fixed roots still run
  d->io.files.loading = 0;
  frame();
  EXPECT_FLOAT_EQ(c->translate[0], 1.0f);
}

namespace {
std::vector<int>* gEdited;
int gDone;
}  // namespace

TEST_F(SceneTest, ToolHooksSeeActiveAndSelectedNodesOnly) {
  startScene();
  std::vector<int> edited;
  gEdited = &edited;
  gDone = 0;
  d->map.hooks.dragEdit = [](GVnode* n, GVdata*) { gEdited->push_back(n->id); };
  d->map.hooks.regionTest = [](GVnode* n, GVdata*) { gEdited->push_back(-n->id); };
  d->map.hooks.updateDone = [](GVdata*) { gDone++; };
  GVnode* a = pin();
  GVnode* b = pin();
  pin();
  gvSetActiveNode(a, d);
  b->selected = 1;
  d->io.mouse.tool = 4;
  frame();
  EXPECT_EQ(edited, (std::vector<int>{a->id, b->id}));
  edited.clear();
  d->io.mouse.tool = 1;  // Select: every pin takes the region test instead
  frame();
  EXPECT_EQ(edited.size(), 3u);
  EXPECT_EQ(edited[0], -a->id);
  EXPECT_EQ(gDone, 2);
}

TEST_F(SceneTest, UnknownRootTypesAreReportedNotUpdated) {
  startScene();
  GVnode* p = pin();
  p->type = 42;
  p->translate_rate[0] = 1;
  vt::TermCapture cap;
  frame();
  EXPECT_NE(cap.text().find("err 2559 - unknown node type"), std::string::npos);
  EXPECT_FLOAT_EQ(p->translate[0], 0.0f);
  p->type = kGVnodeTypePin;
}
