// The per-frame update: rates, limits, angle wraps, topologies, facets, freeze, colour shift,
// links, cameras and the loader's data roots.
#include <algorithm>
#include <cmath>

#include "core/forkjoin.h"
#include "scene/scene_internal.h"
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
  EXPECT_NEAR(gvNodeRareOf(cam).rotate_vec[0], std::cos(a) * std::sin(h), 1e-5);
  EXPECT_NEAR(gvNodeRareOf(cam).rotate_vec[1], std::cos(a) * std::cos(h), 1e-5);
  EXPECT_NEAR(gvNodeRareOf(cam).rotate_vec[2], -std::sin(a), 1e-5);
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
// On the main thread's list.
bool serialListed(GVdata* d, const GVnode* n) {
  const GVmap& m = d->map;
  for (int i = 0; i < m.updateListCount; i++)
    if (m.updateList[i] == n) return true;
  return false;
}
bool packed(GVdata* d, const GVnode* n) {
  const GVmap& m = d->map;
  for (int i = 0; i < m.updateHotCount; i++)
    if (m.updateHot[i].node == n) return true;
  return false;
}
bool listed(GVdata* d, const GVnode* n) { return serialListed(d, n) || packed(d, n); }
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

// A camera drag makes the camera active and its end the pin again: neither needs a walk, since
// the camera tree is walked every frame and the pin was gathered as the active node. A node the
// list does not hold needs one.
TEST_F(SceneTest, TheActiveNodeMovesToTheCameraAndBackWithoutAWalk) {
  startScene();
  std::vector<int> edited;
  gEdited = &edited;
  d->map.hooks.dragEdit = [](GVnode* n, GVdata*) { gEdited->push_back(n->id); };
  d->io.mouse.tool = 4;
  GVnode* a = pin();
  GVnode* other = pin();
  GVnode* cam = d->map.roots[kGVrootCamera];
  gvSetActiveNode(a, d);
  frame();
  long long walks = d->map.updateGathers;
  struct Step {
    GVnode* active;
    bool walk;
    std::vector<int> edited;
  } steps[] = {
      {cam, false, {}},          // the old active pin stays listed but takes no edit
      {a, false, {a->id}},       // listed as the active node before
      {cam, false, {}},
      {other, true, {other->id}},  // never gathered: the pass walks to find it
      {a, true, {a->id}},          // that walk left the still pin out
  };
  for (const Step& s : steps) {
    gvSetActiveNode(s.active, d);
    edited.clear();
    if (s.active == cam) a->rotate[1] = 400.0f;  // listed though not active: visited like the full pass
    frame();
    EXPECT_EQ(d->map.updateGathers - walks, s.walk ? 1 : 0) << s.active->id;
    EXPECT_EQ(edited, s.edited) << s.active->id;
    EXPECT_TRUE(s.active == cam || listed(d, s.active)) << s.active->id;
    if (s.active == cam) {
      EXPECT_NEAR(a->rotate[1], 40.0f, 1e-4);
    }
    walks = d->map.updateGathers;
  }
  d->map.hooks.dragEdit = nullptr;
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
  EXPECT_EQ(d->map.updateHotCount, 0);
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

// [SECTION] The packed pass on several threads

class UpdateThreads : public SceneTest {};  // also run under ThreadSanitizer

TEST_F(UpdateThreads, NodesThatCallOutOrAreRewrittenStayOnTheMainThreadTheRestArePacked) {
  startScene();
  GVnode* sphere = pin();  // a pin's topology: its children wrap on a sphere
  GVnode* cube = pin();
  cube->topo = kGVtopoCube;
  GVnode* subscribed = pin();
  subscribed->ch_input_id = 2;
  GVnode* camera = gvNodeNew(sphere, d, kGVnodeTypeCamera);
  struct Case {
    const char* what;
    GVnode* node;
    int where;  // 0 neither, 1 main thread, 2 packed
  } cases[] = {
      {"a moving root", pin(), 2},
      {"a moving child on a sphere", pin(sphere), 2},
      {"a spinning type 3 node", gvNodeNew(sphere, d, kGVnodeType3), 2},
      {"a growing grid below a pin", gvNodeNew(sphere, d, kGVnodeTypeGrid), 2},
      {"a moving link", gvNodeLink(d, cube, sphere), 2},
      {"a colour-shifting child", pin(sphere), 2},
      {"a child of a cube (facet lines)", pin(cube), 1},
      {"a selected node (drag edits)", pin(), 1},
      {"the active node", pin(), 1},
      {"a channel subscriber", pin(), 1},
      {"a child of a channel subscriber", pin(subscribed), 1},
      {"a camera below a data root", camera, 1},
      {"the main grid", d->map.roots[kGVrootGrid], 1},
      {"a still node", pin(sphere), 0},
  };
  for (Case& c : cases) c.node->rotate_rate[1] = 1.0f;
  cases[4].node->translate_rate[0] = 0.5f;
  cases[5].node->rotate_rate[1] = 0.0f;
  cases[5].node->color_shift = 1.0f;
  cases[7].node->selected = 1;
  gvSetActiveNode(cases[8].node, d);
  cases[9].node->ch_input_id = 1;
  cases[12].node->rotate_rate[1] = 0.0f;
  cases[12].node->scale_rate[0] = 0.5f;
  cases[13].node->rotate_rate[1] = 0.0f;
  gvUpdateTouch(d);
  frame();
  for (const Case& c : cases) {
    EXPECT_EQ(serialListed(d, c.node), c.where == 1) << c.what;
    EXPECT_EQ(packed(d, c.node), c.where == 2) << c.what;
  }
}

namespace {
struct RunMode {
  const char* name;
  bool all;     // a full serial pass every frame
  int threads;  // of the packed pass
  int chunk;    // packed nodes a thread takes at a time
};

struct RunResult {
  std::vector<float> values;  // every node's state on some frames and after the run, in creation order
  std::string printed;        // the terminal lines (facet changes), in order
  int packedMost = 0;         // the most packed and main-thread nodes of any frame
  int serialMost = 0;
  int listedFrames = 0;       // frames that used the lists
};

// A flat (many roots, a few families) or deep (chains) scene with every kind of node the pass
// treats apart: moving, spinning, growing, colour-shifting, frozen, limited, selected, active,
// channel-driven (fields and a parent's topology rewritten between frames without a touch, as
// the channel step does), on every parent topology (cube parents print facet changes), links,
// grids, other types, a camera below a data root. On set frames: new rates and limits, a new
// selection and topology, deletions of a subtree and of a root, a new active node, a move to
// another parent, freezing, new nodes, rates taken away.
RunResult updateRun(GVdata* d, bool deep, const RunMode& mode) {
  GVmap& m = d->map;
  int base = m.nodeIdCounter;
  gvDefaultScene(d);
  gvHudRootNew(d);
  m.updateAll = mode.all ? 1 : 0;
  m.updateThreads = mode.threads;
  m.updateChunk = mode.chunk;
  RunResult out;
  vt::TermCapture cap;
  std::vector<int> ids;  // creation order; deleted nodes are looked up and skipped
  unsigned seed = 4242;
  auto rnd = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 8) % (unsigned)n);
  };
  auto node = [&](size_t i) { return m.nodeById[ids[i]]; };
  auto add = [&](GVnode* parent, int type) {
    GVnode* n = gvNodeNew(parent, d, type);
    ids.push_back(n->id);
    return n;
  };
  if (!deep) {
    for (int r = 0; r < 600; r++) {
      GVnode* root = add(nullptr, kGVnodeTypePin);
      root->topo = r % kGVtopoCount;
      if (r % 10 == 0)
        for (int k = 0; k < 5; k++) add(root, k == 4 ? kGVnodeTypeGrid : k == 3 ? kGVnodeType3 : kGVnodeTypePin);
    }
  } else {
    for (int c = 0; c < 12; c++) {
      GVnode* parent = nullptr;
      for (int k = 0; k < 60; k++) {
        parent = add(parent, k == 30 ? kGVnodeTypeVideo : kGVnodeTypePin);
        parent->topo = (c * 5 + k * 7) % kGVtopoCount;
      }
    }
  }
  add(node(3), kGVnodeTypeCamera)->translate_rate[0] = 1.0f;
  std::vector<size_t> subscribers;
  for (size_t i = 0; i < ids.size(); i++) {
    GVnode* n = node(i);
    if (n->type == kGVnodeTypeCamera) continue;
    n->translate[0] = (float)(rnd(400) - 200);
    n->translate[1] = (float)(rnd(400) - 200);
    switch (rnd(10)) {
      case 0: n->translate_rate[0] = 7.5f; n->translate_rate[1] = -3.25f; break;
      case 1: n->rotate_rate[0] = 5.0f; n->rotate_rate[1] = 11.0f; n->rotate_rate[2] = -13.0f; break;
      case 2: n->scale_rate[0] = 0.01f; n->color_shift = 1; n->color_index = 23; break;
      case 3: n->translate_rate[2] = -1; n->freeze = (unsigned char)rnd(2); break;
      case 4:
        n->translate_rate[0] = 4.0f;
        n->translate_rate[2] = -2.0f;
        n->trigger_hi[0] = 1;
        n->set_hi[0] = 150.0f;
        n->trigger_lo[2] = 1;
        n->set_lo[2] = -30.0f;
        break;
      case 5: n->color_shift = -2.5f; n->color_index = rnd(60) - 30; break;
      case 6: n->ch_input_id = 1 + rnd(3); subscribers.push_back(i); break;
      case 7: n->translate[0] = 179.5f; n->translate_rate[0] = 0.25f; n->rotate_rate[1] = -1.0f; break;
      default: break;  // still
    }
  }
  for (int k = 0; k < 6; k++) gvNodeLink(d, node(10 + k), node(100 + 7 * k))->translate_rate[0] = 2.0f + k;
  m.roots[kGVrootGrid]->scale_rate[1] = 0.001f;
  auto snapshot = [&] {
    for (size_t i = 0; i < ids.size(); i++) {
      GVnode* n = node(i);
      if (!n) {
        out.values.push_back(-1e30f);
        continue;
      }
      for (int a = 0; a < 3; a++) out.values.insert(out.values.end(), {n->translate[a], n->rotate[a], n->scale[a]});
      out.values.insert(out.values.end(), {(float)n->facet, (float)n->color_index, (float)n->color[0],
                                           (float)n->color[1], (float)n->color[2], (float)n->topo});
    }
  };
  for (int f = 0; f < 100; f++) {
    if (f % 10 == 5) snapshot();  // wraps that differ may agree again later
    // The channel step: subscribers' fields, topology included, with no touch.
    for (size_t i : subscribers) {
      GVnode* n = node(i);
      if (!n) continue;
      n->translate[0] = (float)((f * 37 + (int)i) % 400 - 200);
      n->translate_rate[1] = (float)(f % 5 - 2);
      n->topo = f % 2 ? kGVtopoSphere : kGVtopoCylinder;
      n->color_index = f;
    }
    switch (f) {
      case 10:
        for (size_t i = 5; i < ids.size(); i += 23)
          if (GVnode* n = node(i)) {
            n->rotate_rate[2] = 4.0f;
            n->trigger_lo[0] = 1;
            n->set_lo[0] = -20.0f;
          }
        gvUpdateTouch(d);
        break;
      case 20:
        node(12)->selected = 1;
        node(12)->translate[0] = 500.0f;
        node(13)->selected = 1;
        node(deep ? 40 : 30)->topo = kGVtopoCube;  // a parent
        gvUpdateTouch(d);
        break;
      case 30:
        gvNodeRemove(true, node(deep ? 130 : 70), d);  // a subtree
        gvNodeRemove(true, node(deep ? 600 : 400), d);
        break;
      case 40: gvSetActiveNode(node(deep ? 200 : 150), d); break;
      case 50: gvNodeReparent(d, node(deep ? 250 : 210), node(deep ? 500 : 21)); break;
      case 60:
        node(12)->selected = 0;
        for (size_t i = 0; i < ids.size(); i += 17)
          if (GVnode* n = node(i)) n->freeze = !n->freeze;
        gvUpdateTouch(d);
        break;
      case 70:
        for (int k = 0; k < 40; k++) add(k % 2 ? nullptr : node(deep ? 300 : 90), kGVnodeTypePin)->rotate_rate[1] = 3.0f;
        break;
      case 80:
        for (size_t i = 0; i < ids.size(); i += 3)
          if (GVnode* n = node(i)) n->translate_rate[0] = n->translate_rate[1] = 0.0f;
        gvUpdateTouch(d);
        break;
      default: break;
    }
    d->io.deleteMsgCount = 0;
    bool listedFrame = !mode.all && !m.updateRescan;
    gvUpdateNodes(d);
    if (listedFrame) out.listedFrames++;
    out.packedMost = std::max(out.packedMost, m.updateHotCount);
    out.serialMost = std::max(out.serialMost, m.updateListCount);
  }
  snapshot();
  // The facet lines; ids keep counting from run to run, so they are named from the run's first.
  std::istringstream lines(cap.text());
  for (std::string line; std::getline(lines, line);) {
    int id = 0, facet = 0;
    if (sscanf(line.c_str(), "id: %d   facet: %d", &id, &facet) == 2)
      out.printed += std::to_string(id - base) + " " + std::to_string(facet) + "\n";
  }
  gvSceneClear(d);
  m.updateAll = -1;
  m.updateThreads = 0;
  m.updateChunk = 0;
  return out;
}
}  // namespace

// The nodes' update on several threads: the scene after 100 frames is the one a full serial
// pass makes, value for value and line for line, whatever the threads and their shares.
TEST_F(UpdateThreads, AHundredFramesMatchTheFullSerialPass) {
  const RunMode modes[] = {
      {"listed, one thread", false, 1, 0},
      {"listed, 4 threads, 2 nodes a share", false, 4, 2},
      {"listed, 16 threads, 1 node a share", false, 16, 1},
      {"listed, 3 threads, 64 nodes a share", false, 3, 64},
  };
  for (bool deep : {false, true}) {
    RunResult full = updateRun(d, deep, {"full", true, 1, 0});
    ASSERT_GT(full.values.size(), 5000u);
    EXPECT_GT(countOf(full.printed, "\n"), 5);
    for (const RunMode& mode : modes) {
      RunResult r = updateRun(d, deep, mode);
      const char* shape = deep ? "deep" : "flat";
      EXPECT_GT(r.listedFrames, 80) << shape << ", " << mode.name;
      EXPECT_GT(r.packedMost, 300) << shape << ", " << mode.name;
      EXPECT_GT(r.serialMost, 40) << shape << ", " << mode.name;
      ASSERT_EQ(r.values.size(), full.values.size()) << shape << ", " << mode.name;
      for (size_t i = 0; i < full.values.size(); i++)
        ASSERT_EQ(r.values[i], full.values[i]) << shape << ", " << mode.name << ": value " << i;
      EXPECT_EQ(r.printed, full.printed) << shape << ", " << mode.name;
    }
  }
}

TEST_F(UpdateThreads, TheirCountComesFromTheRecordTheEnvironmentOrTheProcessors) {
  struct Case {
    int set;          // map.updateThreads
    const char* env;  // VESK_UPDATE_THREADS, null: unset
    int expect;       // 0: one a processor
  } cases[] = {
      {0, nullptr, 0}, {0, "3", 3}, {0, "0", 0}, {0, "many", 0}, {0, "-2", 0},
      {0, "99", kGVforkJoinMax}, {5, "3", 5}, {1, nullptr, 1},
  };
  for (const Case& c : cases) {
    if (c.env) setenv("VESK_UPDATE_THREADS", c.env, 1);
    else unsetenv("VESK_UPDATE_THREADS");
    d->map.updateThreads = c.set;
    int expect = c.expect ? c.expect : gvForkJoinThreads();
    EXPECT_EQ(gvUpdateThreadCount(d), expect) << c.set << " " << (c.env ? c.env : "unset");
  }
  unsetenv("VESK_UPDATE_THREADS");
  d->map.updateThreads = 0;
}

// More still trees than one thread walks: the full pass takes them in stretches side by side,
// and the scene, the gathered lists and their order are those of the one-thread walk.
TEST_F(UpdateThreads, ManyStillTreesSideBySideMatchTheOneThreadWalk) {
  struct Out {
    std::vector<float> values;
    std::vector<int> listed, packed;  // ids, in list order, after every frame
  };
  auto run = [&](int threads) {
    gvDefaultScene(d);
    gvHudRootNew(d);
    GVmap& m = d->map;
    m.updateAll = 1;  // every frame a full walk
    m.updateThreads = threads;
    std::vector<GVnode*> nodes;
    const int roots = kGVparallelNodesMin + 2500;
    for (int k = 0; k < roots; k++) {
      GVnode* r = gvNodeNew(nullptr, d, kGVnodeTypePin);
      nodes.push_back(r);
      // Still ones with angles past their range and limits they are outside of, moving ones,
      // frozen, selected, channel-fed and colour-shifting ones, and small trees among them.
      r->rotate[0] = 370.0f + (float)(k % 7);
      r->rotate[2] = -200.0f;
      if (k % 5 == 1) {
        r->trigger_hi[0] = 1;
        r->set_hi[0] = -3.0f;
        r->translate[0] = 10.0f;
      }
      if (k % 11 == 2) r->translate_rate[1] = 0.5f;
      if (k % 13 == 3) r->freeze = 1;
      if (k % 17 == 4) r->selected = 1;
      if (k % 19 == 5) r->color_shift = 1;
      if (k % 23 == 6) r->ch_input_id = 3;
      if (k % 997 == 7) nodes.push_back(gvNodeNew(r, d, kGVnodeTypePin));
      if (k % 301 == 8) {  // still chains, past their angles and wraps: taken side by side
        GVnode* at = r;
        for (int depth = 0; depth < 3; depth++) {
          at = gvNodeNew(at, d, kGVnodeTypePin);
          at->rotate[1] = 400.0f;
          at->translate[0] = 190.0f + (float)depth;
          nodes.push_back(at);
        }
      }
      if (k % 1201 == 9) {  // children of a cube cross facets with a line: the walk's
        r->topo = kGVtopoCube;
        for (int c = 0; c < 2; c++) {
          GVnode* ch = gvNodeNew(r, d, kGVnodeTypePin);
          ch->translate[0] = 185.0f;
          nodes.push_back(ch);
        }
      }
      if (k % 1601 == 10) {  // a moving child makes its tree the walk's
        GVnode* ch = gvNodeNew(r, d, kGVnodeTypePin);
        ch->rotate_rate[2] = 2.5f;
        nodes.push_back(ch);
      }
    }
    gvSetActiveNode(nodes[roots / 2], d);
    Out out;
    for (int f = 0; f < 3; f++) {
      d->io.deleteMsgCount = 0;
      gvUpdateNodes(d);
      for (int i = 0; i < m.updateListCount; i++) out.listed.push_back(m.updateList[i]->id - nodes[0]->id);
      for (int i = 0; i < m.updateHotCount; i++) out.packed.push_back(m.updateHot[i].node->id - nodes[0]->id);
    }
    for (GVnode* n : nodes) {
      for (int a = 0; a < 3; a++) out.values.insert(out.values.end(), {n->translate[a], n->rotate[a], n->scale[a]});
      out.values.push_back((float)n->facet);
    }
    gvSceneClear(d);
    m.updateAll = -1;
    m.updateThreads = 0;
    return out;
  };
  Out one = run(1);
  ASSERT_GT(one.values.size(), (size_t)kGVparallelNodesMin * 9);
  ASSERT_GT(one.listed.size(), 1000u);
  ASSERT_GT(one.packed.size(), 1000u);
  for (int threads : {2, 7, 16}) {
    SCOPED_TRACE(threads);
    Out many = run(threads);
    ASSERT_EQ(many.values.size(), one.values.size());
    for (size_t i = 0; i < one.values.size(); i++) ASSERT_EQ(many.values[i], one.values[i]) << "value " << i;
    EXPECT_EQ(many.listed, one.listed);
    EXPECT_EQ(many.packed, one.packed);
  }
}
