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

// [SECTION] The list of nodes that can change

namespace {
bool listed(GVdata* d, const GVnode* n) {
  const GVmap& m = d->map;
  for (int i = 0; i < m.updateListCount; i++)
    if (m.updateList[i] == n) return true;
  return false;
}
}  // namespace

TEST_F(SceneTest, ANodeThatGetsSomethingThatMovesItIsUpdatedFromTheNextFrameAndDropsOutWithoutIt) {
  startScene();
  struct Case {
    const char* what;
    void (*give)(GVnode*);
    void (*take)(GVnode*);
  } cases[] = {
      {"a rate", [](GVnode* n) { n->translate_rate[0] = 1; }, [](GVnode* n) { n->translate_rate[0] = 0; }},
      {"a spin", [](GVnode* n) { n->rotate_rate[1] = 1; }, [](GVnode* n) { n->rotate_rate[1] = 0; }},
      {"a growth", [](GVnode* n) { n->scale_rate[2] = 0.1f; }, [](GVnode* n) { n->scale_rate[2] = 0; }},
      {"a channel", [](GVnode* n) { n->ch_input_id = 3; }, [](GVnode* n) { n->ch_input_id = 0; }},
      {"a selection", [](GVnode* n) { n->selected = 1; }, [](GVnode* n) { n->selected = 0; }},
      {"a colour shift", [](GVnode* n) { n->color_shift = 1; }, [](GVnode* n) { n->color_shift = 0; }},
  };
  GVnode* root = pin();
  GVnode* n = pin(root);
  GVnode* still = pin(root);
  for (const Case& c : cases) {
    frame();
    frame();
    EXPECT_FALSE(listed(d, n)) << c.what;
    c.give(n);
    gvUpdateTouch(d);  // what every command, load and subscription does
    frame();
    EXPECT_TRUE(listed(d, n)) << c.what;
    // Visited again without another touch: a stray angle is wrapped on the next frame.
    n->rotate[1] = 400.0f;
    frame();
    EXPECT_FALSE(d->map.updateRescan) << c.what;
    EXPECT_NEAR(n->rotate[1], c.give == cases[1].give ? 41.0f : 40.0f, 1e-4) << c.what;
    c.take(n);
    gvUpdateTouch(d);
    frame();
    EXPECT_FALSE(listed(d, n)) << c.what;
    n->rotate[1] = 400.0f;  // no longer visited
    frame();
    EXPECT_FLOAT_EQ(n->rotate[1], 400.0f) << c.what;
    n->rotate[1] = 40.0f;
  }
  EXPECT_FALSE(listed(d, still));
  EXPECT_FALSE(listed(d, root));
}

TEST_F(SceneTest, ALimitOrAnActiveNodeTakesEffectOnTheNextFrame) {
  startScene();
  GVnode* p = pin();
  p->translate[0] = 9;
  frame();
  frame();
  p->trigger_hi[0] = 1;
  p->set_hi[0] = 4;
  gvUpdateTouch(d);
  frame();
  EXPECT_FLOAT_EQ(p->translate[0], 4.0f);
  EXPECT_FALSE(listed(d, p));  // held by its limit, it cannot move again by itself

  // The active node is visited while it is active, with no touch needed.
  GVnode* q = pin();
  frame();
  gvSetActiveNode(q, d);
  frame();
  EXPECT_TRUE(listed(d, q));
  q->rotate[2] = 190.0f;
  frame();
  EXPECT_FLOAT_EQ(q->rotate[2], -170.0f);
}

TEST_F(SceneTest, ADeletedNodeLeavesTheList) {
  startScene();
  GVnode* root = pin();
  GVnode* kid = pin(root);
  GVnode* other = pin();
  kid->translate_rate[0] = 1;
  other->translate_rate[0] = 1;
  frame();
  ASSERT_TRUE(listed(d, kid));
  float x = other->translate[0];
  gvNodeRemove(true, root, d);
  frame();  // under ASan a stale entry would be read here
  EXPECT_FALSE(listed(d, kid));
  EXPECT_TRUE(listed(d, other));
  frame();
  EXPECT_FLOAT_EQ(other->translate[0], x + 2.0f);
  gvSceneClear(d);
  EXPECT_EQ(d->map.updateListCount, 0);
}

namespace {
// A mixed scene: still and moving pins and children on every topology, links, a cube parent
// whose children cross facets, frozen and colour-shifting nodes; edits on set frames as a user
// would make them. Returns every node's state after 100 frames, in creation order.
std::vector<float> mixedRun(GVdata* d, bool all) {
  gvDefaultScene(d);
  gvHudRootNew(d);
  d->map.updateAll = all ? 1 : 0;
  std::vector<GVnode*> nodes;
  unsigned seed = 12345;
  auto rnd = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 8) % (unsigned)n);
  };
  for (int r = 0; r < 30; r++) {
    GVnode* root = gvNodeNew(nullptr, d, kGVnodeTypePin);
    root->topo = 1 + r % 12;
    nodes.push_back(root);
    for (int k = 0; k < 6; k++) {
      GVnode* c = gvNodeNew(k < 3 ? root : nodes[nodes.size() - 1], d, kGVnodeTypePin);
      nodes.push_back(c);
    }
  }
  for (size_t i = 0; i < nodes.size(); i++) {
    GVnode* n = nodes[i];
    switch (rnd(6)) {
      case 0: n->translate_rate[0] = 7.5f; n->translate_rate[1] = -3.25f; break;
      case 1: n->rotate_rate[1] = 11.0f; n->rotate_rate[2] = -13.0f; break;
      case 2: n->scale_rate[0] = 0.01f; n->color_shift = 1; n->color_index = 23; break;
      case 3: n->translate_rate[2] = -1; n->freeze = rnd(2); break;
      default: break;  // still
    }
  }
  gvNodeLink(d, nodes[5], nodes[40])->translate_rate[0] = 2.0f;
  for (int f = 0; f < 100; f++) {
    if (f == 20) {  // commands: a new rate, a limit, a selection, a deletion
      nodes[10]->rotate_rate[0] = 3.0f;
      nodes[11]->trigger_hi[1] = 1;
      nodes[11]->set_hi[1] = -50.0f;
      nodes[12]->selected = 1;
      nodes[12]->translate[0] = 500.0f;
      gvUpdateTouch(d);
    }
    if (f == 40) {
      gvNodeRemove(true, nodes[70], d);
      for (int k = 70; k < 77; k++) nodes[k] = nullptr;
      nodes[10]->rotate_rate[0] = 0.0f;
      gvUpdateTouch(d);
    }
    if (f == 60) gvSetActiveNode(nodes[100], d);
    d->io.deleteMsgCount = 0;
    gvUpdateNodes(d);
  }
  std::vector<float> out;
  for (GVnode* n : nodes) {
    if (!n) continue;
    for (int a = 0; a < 3; a++) out.insert(out.end(), {n->translate[a], n->rotate[a], n->scale[a]});
    out.insert(out.end(), {(float)n->facet, (float)n->color_index, (float)n->color[0], (float)n->color[1]});
  }
  gvSceneClear(d);
  return out;
}
}  // namespace

TEST_F(SceneTest, AHundredFramesOfAMixedSceneMatchTheFullPass) {
  std::vector<float> listed = mixedRun(d, false);
  std::vector<float> full = mixedRun(d, true);
  ASSERT_EQ(listed.size(), full.size());
  ASSERT_GT(listed.size(), 1000u);
  for (size_t i = 0; i < listed.size(); i++) ASSERT_EQ(listed[i], full[i]) << "value " << i;
  d->map.updateAll = -1;
}
