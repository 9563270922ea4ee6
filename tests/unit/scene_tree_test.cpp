// Node trees: placement, capacity, links, removal and the pointers it re-chooses, the active
// node, traversal, moves and deep trees.
#include <cmath>

#include "scene_test_util.h"

TEST_F(SceneTest, RootPinsFollowTheSquareSpiral) {
  startScene();
  const float expect[10][2] = {{0, 0},  {7.5f, 0},     {7.5f, 7.5f}, {0, 7.5f},  {-7.5f, 7.5f},
                               {-7.5f, 0}, {-7.5f, -7.5f}, {0, -7.5f}, {7.5f, -7.5f}, {15, -7.5f}};
  for (int i = 0; i < 10; i++) {
    GVnode* p = pin();
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->translate[0], expect[i][0]) << i;
    EXPECT_FLOAT_EQ(p->translate[1], expect[i][1]) << i;
  }
  float x, y;
  gvSpiralPosition(1224, 1, 1, &x, &y);
  EXPECT_EQ(x, -24.0f);
  EXPECT_EQ(y, -12.0f);
  for (int k : {1225, 5000, -1}) {
    gvSpiralPosition(k, 7.5f, 7.5f, &x, &y);
    EXPECT_EQ(x, 0.0f) << k;
    EXPECT_EQ(y, 0.0f) << k;
  }
  // Data roots 1225 (number 1224) and 1226 (past the spiral: the origin).
  GVnode* last = nullptr;
  for (int i = 10; i < 1226; i++) last = pin();
  GVnode* spiralEnd = d->map.roots[4 + 1224];
  EXPECT_FLOAT_EQ(spiralEnd->translate[0], -180.0f);
  EXPECT_FLOAT_EQ(spiralEnd->translate[1], -90.0f);
  EXPECT_EQ(last->translate[0], 0.0f);
  EXPECT_EQ(last->translate[1], 0.0f);
}

TEST_F(SceneTest, ChildPinsFillRowsAndWrapIntoHalfTurns) {
  startScene();
  GVnode* root = pin();
  root->topo = kGVtopoCube;  // none of grid, torus, pin or rod
  struct Case { int n; float x; float y; } cases[] = {
      {1, 0, 0},       {2, -15, 0},     {24, 15, 0},  // -345 wraps to 15
      {25, 0, 15},     {145, 0, 90},    {146, 0, -15}, {147, -15, -15}, {266, 0, -90},
      {267, -30, 0},   {268, -45, 0},  // past 266 the row stays at y 0
  };
  int made = 0;
  for (const Case& c : cases) {
    GVnode* child = nullptr;
    while (made < c.n) {
      child = pin(root);
      made++;
    }
    ASSERT_NE(child, nullptr);
    EXPECT_FLOAT_EQ(child->translate[0], c.x) << c.n;
    EXPECT_FLOAT_EQ(child->translate[1], c.y) << c.n;
    EXPECT_EQ(child->topo, kGVtopoPin) << c.n;
    EXPECT_EQ(root->child_index, c.n - 1);
  }
  EXPECT_EQ(gvWrap180(-2160.0f), 0.0f);
  EXPECT_EQ(gvWrap180(180.0f), 180.0f);
  EXPECT_EQ(gvWrap180(-180.0f), -180.0f);
  EXPECT_EQ(gvWrap180(541.0f), -179.0f);
  float far = gvWrap180(-6.0e7f);  // whole turns at once, however far
  EXPECT_TRUE(far >= -180.0f && far <= 180.0f) << far;

  // Ring parents turn their new children into tori; a grid parent uses the unit spiral.
  for (int topo : {kGVtopoTorus, kGVtopoPin, kGVtopoRod}) {
    GVnode* p = pin();
    p->topo = topo;
    GVnode* c = pin(p);
    EXPECT_EQ(c->topo, kGVtopoTorus) << topo;
    EXPECT_EQ(c->geometry, 7) << topo;
    EXPECT_FLOAT_EQ(c->tag_offset[1], 1.5f);
  }
  GVnode* g = pin();
  g->topo = kGVtopoGrid;
  GVnode* c1 = pin(g);
  GVnode* c2 = pin(g);
  EXPECT_FLOAT_EQ(c1->translate[0], 1.0f);
  EXPECT_FLOAT_EQ(c1->translate[1], 0.0f);
  EXPECT_FLOAT_EQ(c2->translate[0], 1.0f);
  EXPECT_FLOAT_EQ(c2->translate[1], 1.0f);
}

TEST_F(SceneTest, ChildGridsAreOrientedByTheirNumber) {
  startScene();
  GVnode* main = d->map.roots[2];
  struct Case { float r[3]; float t[3]; } cases[] = {
      {{90, 90, 180}, {0, 0, 0}}, {{90, 0, 180}, {0, 0, 0}},  {{90, 90, 180}, {90, 0, 0}},
      {{90, 90, 180}, {-90, 0, 0}}, {{90, 0, 180}, {0, 90, 0}}, {{90, 0, 180}, {0, -90, 0}},
      {{0, 0, 0}, {0, 0, 90}},    {{0, 0, 0}, {0, 0, -90}},   {{0, 0, 0}, {0, 0, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    n++;
    GVnode* g = gvNodeNew(main, d, kGVnodeTypeGrid);
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 3; i++) {
      EXPECT_FLOAT_EQ(g->rotate[i], c.r[i]) << "grid " << n << " axis " << i;
      EXPECT_FLOAT_EQ(g->translate[i], c.t[i]) << "grid " << n << " axis " << i;
    }
    EXPECT_EQ(g->branch_level, 1);
  }
  EXPECT_EQ(main->child_count, 9);
  EXPECT_GE(main->childCapacity, 9);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(SceneTest, CapacityLimitsRefuseWithTheirMessageAndCreateNothing) {
  startScene();
  GVmap& m = d->map;
  {
    vt::TermCapture cap;
    int saved = m.nodeCount;
    m.nodeCount = kGVnodeMax;
    EXPECT_EQ(pin(), nullptr);
    m.nodeCount = saved;
    EXPECT_NE(cap.text().find("err 4487 - kGVnodeMax hit: 4002200 max"), std::string::npos);
  }
  // The root list has its own limit.
  int savedRoots = m.nodeRootCount;
  m.nodeRootCount = kGVnodeRootMax;
  {
    vt::TermCapture cap;
    EXPECT_EQ(pin(), nullptr);
    EXPECT_NE(cap.text().find("err 4489 - kGVnodeRootMax hit: 4002200 max"), std::string::npos);
  }
  m.nodeRootCount = savedRoots;
  // The last id is handed out once; after it the counter would repeat ids, so creation stops.
  m.nodeIdCounter = kGVnodeMax - 3;
  GVnode* a = pin();
  GVnode* b = pin();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->id, kGVnodeMax - 2);
  EXPECT_EQ(b->id, kGVnodeMax - 1);
  int roots = m.nodeRootCount, nodes = m.nodeCount;
  {
    vt::TermCapture cap;
    EXPECT_EQ(pin(), nullptr);
    EXPECT_EQ(pin(a), nullptr);
    EXPECT_EQ(countOf(cap.text(), "err 4487 - kGVnodeMax hit"), 2);
  }
  EXPECT_EQ(m.nodeRootCount, roots);
  EXPECT_EQ(m.nodeCount, nodes);
  EXPECT_EQ(a->child_count, 0);
  EXPECT_EQ(m.nodeById[kGVnodeMax - 1], b);
  EXPECT_EQ(sceneProblems(d), "");

}

TEST_F(SceneTest, LinksSitInBothEndsAndRefusalsLeaveNothingBehind) {
  startScene();
  GVnode* a = pin();
  GVnode* b = pin();
  GVnode* link = gvNodeLink(d, b, a);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->parent, a);
  EXPECT_EQ(link->child[0], b);
  EXPECT_EQ(link->child_count, 0);
  EXPECT_EQ(a->child[0], link);
  EXPECT_EQ(b->child[0], link);
  EXPECT_EQ(link->branch_level, 1);
  EXPECT_EQ(sceneProblems(d), "");

  int nodes = d->map.nodeCount;
  vt::TermCapture cap;
  EXPECT_EQ(gvNodeLink(d, nullptr, a), nullptr);
  EXPECT_EQ(gvNodeLink(d, b, nullptr), nullptr);
  EXPECT_EQ(gvNodeLink(d, a, a), nullptr);
  EXPECT_EQ(gvNodeLink(d, link, a), nullptr);
  EXPECT_EQ(gvNodeNew(link, d, kGVnodeTypePin), nullptr);  // would overwrite the far end
  EXPECT_FALSE(gvNodeAttach(d, nullptr, a));
  EXPECT_EQ(d->map.nodeCount, nodes);
  EXPECT_EQ(a->child_count, 1);
  EXPECT_EQ(b->child_count, 1);
  EXPECT_EQ(link->child[0], b);
  std::string t = cap.text();
  EXPECT_NE(t.find("err 2827 - Cannot attach NULL node"), std::string::npos);
  EXPECT_NE(t.find("err 2838 - Could not create link"), std::string::npos);
  EXPECT_NE(t.find("err 2839"), std::string::npos);
  EXPECT_NE(t.find("err 4493"), std::string::npos);

  // Deleting either end takes the link out of the other end's array.
  GVnode* c = pin(a);
  GVnode* l2 = gvNodeLink(d, b, c);
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(b->child_count, 2);
  gvNodeDelete(d, c);
  EXPECT_EQ(b->child_count, 1);
  EXPECT_EQ(b->child[0], link);
  gvNodeDelete(d, b);
  EXPECT_EQ(a->child_count, 0);
  EXPECT_EQ(sceneProblems(d), "");
}

// A node attached below itself or below one of its descendants would make every walk of the
// tree endless: refused, the child arrays as they were.
TEST_F(SceneTest, AttachRefusesLoops) {
  startScene();
  GVnode* a = pin();
  GVnode* b = pin(a);
  GVnode* c = pin(b);
  GVnode* other = pin();
  struct Case {
    GVnode* node;
    GVnode* parent;
  } cases[] = {{a, a}, {a, b}, {a, c}, {b, c}};
  for (const Case& k : cases) {
    int counts[3] = {a->child_count, b->child_count, c->child_count};
    vt::TermCapture cap;
    EXPECT_FALSE(gvNodeAttach(d, k.node, k.parent)) << k.node->id << " under " << k.parent->id;
    EXPECT_NE(cap.text().find("err 2828 - Cannot attach id: " + std::to_string(k.node->id) + " below itself"),
              std::string::npos)
        << cap.text();
    EXPECT_EQ(a->child_count, counts[0]);
    EXPECT_EQ(b->child_count, counts[1]);
    EXPECT_EQ(c->child_count, counts[2]);
  }
  EXPECT_EQ(sceneProblems(d), "");
  // Beside the tree, not inside it, is allowed.
  EXPECT_TRUE(gvNodeAttach(d, other, c));
  EXPECT_EQ(c->child_count, 1);
  EXPECT_EQ(c->child[0], other);
  c->child_count = 0;  // undo: other keeps its own root
}

TEST_F(SceneTest, DeletingAPinWithThreeChildrenRemovesFourNodes) {
  startScene();
  GVnode* p = pin();
  GVnode* kids[3] = {pin(p), pin(p), pin(p)};
  gvSetActiveNode(kids[1], d);
  int nodes = d->map.nodeCount;
  int ids[4] = {p->id, kids[0]->id, kids[1]->id, kids[2]->id};
  vt::TermCapture cap;
  gvNodeDelete(d, p);
  std::string t = cap.text();
  EXPECT_EQ(d->map.nodeCount, nodes - 4);
  for (int id : ids) EXPECT_EQ(byId(id), nullptr) << id;
  EXPECT_NE(t.find("id: " + std::to_string(ids[0]) + "   childCount: 3"), std::string::npos) << t;
  EXPECT_EQ(countOf(t, "Delete Child id: "), 3);
  for (int i = 1; i < 4; i++)
    EXPECT_NE(t.find("Delete Child id: " + std::to_string(ids[i]) + "   parent id: " + std::to_string(ids[0])),
              std::string::npos);
  EXPECT_EQ(countOf(t, "Delete id: "), 3);  // four removals, three lines a frame
  // Only the fixed roots remain: the camera is active and there is no current pin.
  EXPECT_EQ(d->map.nodeRootCount, 4);
  EXPECT_EQ(d->map.active, d->map.currentCam);
  EXPECT_EQ(d->map.currentPin, nullptr);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(SceneTest, AtMostThreeDeleteLinesAFrame) {
  startScene();
  std::vector<GVnode*> roots;
  for (int i = 0; i < 6; i++) roots.push_back(pin());
  vt::TermCapture cap;
  frame();
  for (int i = 0; i < 4; i++) gvNodeDelete(d, roots[i]);
  EXPECT_EQ(countOf(cap.text(), "Delete id: "), 3);
  frame();  // a new frame may post again
  gvNodeDelete(d, roots[4]);
  EXPECT_EQ(countOf(cap.text(), "Delete id: "), 4);
}

TEST_F(SceneTest, FixedRootsAndHudItemsAreLocked) {
  startScene();
  GVnode* hudItem = gvNodeNew(d->map.roots[3], d, kGVnodeTypeHud);
  gvNodeRareFor(hudItem)->hudType = 5;
  int nodes = d->map.nodeCount;
  for (int r = 0; r < 4; r++) {
    GVnode* root = d->map.roots[r];
    vt::TermCapture cap;
    gvNodeDelete(d, root);
    gvNodeRemove(true, root, d);
    EXPECT_EQ(countOf(cap.text(), "Root id: " + std::to_string(root->id) + "  type: " + std::to_string(root->type) +
                                      " Locked - Delete Disabled"), 2);
    EXPECT_EQ(d->map.roots[r], root);
  }
  vt::TermCapture cap;
  gvNodeDelete(d, hudItem);
  EXPECT_NE(cap.text().find("err 8553 - HUD id: " + std::to_string(hudItem->id) + "  hudType: 5 Locked"),
            std::string::npos);
  gvNodeDelete(d, nullptr);
  EXPECT_NE(cap.text().find("err 8552 - gvNodeRemove, NULL node"), std::string::npos);
  EXPECT_EQ(d->map.nodeCount, nodes);
  EXPECT_EQ(d->map.nodeRootCount, 4);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(SceneTest, DeleteMakesANeighbourActiveNotTheDeletedNode) {
  startScene();
  GVnode* p = pin();
  GVnode* a = pin(p);
  GVnode* b = pin(p);
  GVnode* c = pin(p);
  gvSetActiveNode(c, d);  // p's current child is c, the node being deleted
  gvNodeDelete(d, c);
  EXPECT_EQ(d->map.active, b);
  EXPECT_EQ(d->map.currentPin, b);
  gvNodeDelete(d, a);
  EXPECT_EQ(d->map.active, b);  // a's slot went; the child now at that position
  gvNodeDelete(d, b);
  EXPECT_EQ(d->map.active, p);  // no children left: the parent
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(SceneTest, RemovalReChoosesEveryPointerIntoTheSubtree) {
  startScene();
  GVmap& m = d->map;
  GVnode* keep = pin();
  GVnode* doomed = pin();
  GVnode* inner = pin(doomed);
  GVnode* leaf = pin(inner);
  GVnode* childCam = byId(4);
  GVnode* childGrid = gvNodeNew(m.roots[2], d, kGVnodeTypeGrid);
  GVnode* gridUnder = gvNodeNew(inner, d, kGVnodeTypeGrid);
  gvSetActiveNode(gridUnder, d);
  gvSetActiveNode(leaf, d);  // current pin leaf, previous active gridUnder
  m.linkA = inner;
  ASSERT_EQ(m.currentGrid, gridUnder);
  ASSERT_EQ(m.prevActive, gridUnder);
  gvNodeRemove(true, doomed, d);  // a root: the root now at its index becomes active
  EXPECT_EQ(m.active, keep);  // the last root, as the removed one was the last
  EXPECT_EQ(m.currentGrid, m.roots[2]);
  EXPECT_EQ(m.linkA, nullptr);
  EXPECT_EQ(sceneProblems(d), "");

  // A deleted child camera that was current hands over to its neighbour camera.
  gvSetActiveNode(childCam, d);
  gvNodeDelete(d, childCam);
  EXPECT_EQ(m.currentCam, byId(5));
  EXPECT_EQ(m.active, byId(5));
  EXPECT_EQ(sceneProblems(d), "");
  gvSetActiveNode(childGrid, d);
  gvNodeRemove(true, childGrid, d);  // a plain removal still leaves nothing dangling
  EXPECT_EQ(m.currentGrid, m.roots[2]);
  EXPECT_EQ(m.active, m.roots[2]);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(SceneTest, ARootIsUnlinkedAtItsOwnIndex) {
  startScene();
  GVnode* r[4] = {pin(), pin(), pin(), pin()};
  gvSetActiveNode(d->map.currentCam, d);  // the active tree is the camera's, index 1
  gvNodeRemove(true, r[1], d);
  ASSERT_EQ(d->map.nodeRootCount, 7);
  EXPECT_EQ(d->map.roots[1]->type, kGVnodeTypeCamera);
  EXPECT_EQ(d->map.roots[4], r[0]);
  EXPECT_EQ(d->map.roots[5], r[2]);
  EXPECT_EQ(d->map.roots[6], r[3]);
  EXPECT_EQ(d->map.roots[7], nullptr);
  gvSetActiveNode(r[3], d);
  EXPECT_EQ(d->map.activeRootIndex, 6);
  gvNodeRemove(true, r[0], d);  // an earlier root: the later roots' indices follow
  EXPECT_EQ(gvRootIndex(d, r[3]), 5);
  EXPECT_EQ(r[3]->rootIndex, 5);
  EXPECT_EQ(d->map.activeRootIndex, gvRootIndex(d, d->map.active));
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(SceneTest, SetActiveNodeByTypeAndRootIndex) {
  startScene();
  GVmap& m = d->map;
  GVnode* p = pin();
  GVnode* c = pin(p);
  EXPECT_EQ(gvSetActiveNode(c, d), 4);
  EXPECT_EQ(m.currentPin, c);
  EXPECT_EQ(m.currentPinRootIndex, 4);
  EXPECT_EQ(m.activeRootIndex, 4);
  EXPECT_EQ(gvSetActiveNode(m.roots[2], d), 2);
  EXPECT_EQ(m.currentGrid, m.roots[2]);
  EXPECT_EQ(m.prevActive, c);
  EXPECT_EQ(gvSetActiveNode(nullptr, d), 1);  // null means the current camera
  EXPECT_EQ(m.active, m.currentCam);
  EXPECT_EQ(gvSetActiveNode(m.roots[3], d), 3);  // a HUD item changes nothing else
  EXPECT_EQ(m.active, m.currentCam);
  EXPECT_EQ(m.activeRootIndex, 1);
  vt::TermCapture cap;
  gvSetActiveNode(m.roots[0], d);
  EXPECT_NE(cap.text().find("Err 6842 - node type unknown"), std::string::npos);
  EXPECT_EQ(m.active, m.currentCam);
  m.currentCam = nullptr;
  gvSetActiveNode(nullptr, d);
  EXPECT_NE(cap.text().find("Err 6841 - currentCam is NULL"), std::string::npos);
  EXPECT_EQ(gvRootIndex(d, nullptr), 0);
}

TEST_F(SceneTest, TraverseVisitsChildrenFirstAndLinksOnce) {
  startScene();
  GVnode* a = pin();
  GVnode* a1 = pin(a);
  GVnode* a2 = pin(a);
  GVnode* b = pin();
  GVnode* link = gvNodeLink(d, a1, b);
  static std::vector<int>* seen;
  std::vector<int> ids;
  seen = &ids;
  gvTraverse(d, [](GVnode* n, GVdata*) { seen->push_back(n->id); });
  std::vector<int> expect = {1, 3, 4, 5, 2, 6, 7, a1->id, a2->id, a->id, link->id, b->id};
  EXPECT_EQ(ids, expect);
}

TEST_F(SceneTest, ReparentMovesSubtreesAndRefusesLoops) {
  startScene();
  GVnode* a = pin();
  GVnode* b = pin(a);
  GVnode* c = pin(b);
  GVnode* e = pin();
  EXPECT_TRUE(gvNodeReparent(d, b, e));
  EXPECT_EQ(a->child_count, 0);
  EXPECT_EQ(e->child[0], b);
  EXPECT_EQ(b->branch_level, 1);
  EXPECT_EQ(c->branch_level, 2);
  vt::TermCapture cap;
  EXPECT_FALSE(gvNodeReparent(d, e, c));  // e is above c
  EXPECT_FALSE(gvNodeReparent(d, b, b));
  EXPECT_EQ(countOf(cap.text(), "warn 2830"), 2);
  EXPECT_FALSE(gvNodeReparent(d, d->map.roots[1], a));  // the camera root stays put
  EXPECT_TRUE(gvNodeReparent(d, e, a));                 // a root moves under another root
  EXPECT_EQ(c->branch_level, 3);
  EXPECT_TRUE(gvNodeReparent(d, b, nullptr));  // and a child becomes a root
  EXPECT_EQ(d->map.roots[d->map.nodeRootCount - 1], b);
  EXPECT_EQ(c->branch_level, 1);
  EXPECT_EQ(sceneProblems(d), "");
}

// A chain of 100,000 nodes: every pass walks it without recursion.
TEST_F(SceneTest, DeepChainIsSafeForEveryPass) {
  startScene();
  const int depth = 100000;
  GVnode* top = pin();
  GVnode* n = top;
  for (int i = 1; i < depth; i++) {
    n = pin(n);
    ASSERT_NE(n, nullptr);
  }
  GVnode* bottom = n;
  EXPECT_EQ(bottom->branch_level, depth - 1);
  bottom->translate_rate[0] = 1.0f;
  frame();
  EXPECT_FLOAT_EQ(bottom->translate[0], 1.0f);
  EXPECT_EQ(gvRootIndex(d, bottom), 4);
  static int visited;
  visited = 0;
  gvTraverse(d, [](GVnode*, GVdata*) { visited++; });
  EXPECT_EQ(visited, depth + 7);
  GVnode* e = pin();
  EXPECT_TRUE(gvNodeReparent(d, top, e));
  EXPECT_EQ(bottom->branch_level, depth);
  gvSetActiveNode(bottom, d);
  int before = d->map.nodeCount;
  {
    vt::TermCapture cap;
    gvNodeDelete(d, e);
  }
  EXPECT_EQ(d->map.nodeCount, before - depth - 1);
  EXPECT_EQ(d->map.active, d->map.currentCam);
  EXPECT_EQ(sceneProblems(d), "");
}

// Many trees deleted in one pass: nested and repeated entries are taken once, locked roots stay,
// the root list and the child arrays that stay are compacted with their indices, links to the
// deleted nodes go from both ends, and the active node moves only when it went.
TEST_F(SceneTest, DeletingManyTreesAtOnceKeepsTheRestSound) {
  startScene();
  GVnode* keepA = pin();
  GVnode* r1 = pin();
  GVnode* a = pin(r1);
  GVnode* b = pin(r1);
  pin(a);
  GVnode* keepB = pin();
  GVnode* r2 = pin();
  GVnode* keepParent = pin();
  GVnode* k1 = pin(keepParent);
  GVnode* gone = pin(keepParent);
  GVnode* k2 = pin(keepParent);
  GVnode* link = gvNodeLink(d, r2, keepA);
  ASSERT_NE(link, nullptr);
  gvSetActiveNode(k2, d);
  int nodes = d->map.nodeCount;
  int ids[] = {r1->id, a->id, b->id, r2->id, gone->id, link->id};
  GVnode* list[] = {a, r1, r2, r2, gone, d->map.roots[kGVrootCamera], nullptr};
  EXPECT_EQ(gvNodesDelete(d, list, sizeof list / sizeof list[0]), 7);  // r1 with 3 below it, r2 with its link, gone
  EXPECT_EQ(d->map.nodeCount, nodes - 7);
  for (int id : ids) EXPECT_EQ(byId(id), nullptr) << id;
  ASSERT_EQ(d->map.nodeRootCount, kGVrootFirstData + 3);
  GVnode* want[] = {keepA, keepB, keepParent};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(d->map.roots[kGVrootFirstData + i], want[i]);
    EXPECT_EQ(want[i]->rootIndex, kGVrootFirstData + i);
  }
  EXPECT_EQ(keepA->child_count, 0);  // the link went from its kept end too
  ASSERT_EQ(keepParent->child_count, 2);
  EXPECT_EQ(keepParent->child[0], k1);
  EXPECT_EQ(keepParent->child[1], k2);
  EXPECT_EQ(keepParent->child_index, 1);
  EXPECT_EQ(d->map.active, k2);
  EXPECT_EQ(sceneProblems(d), "");
  // The active node among them: a neighbour takes over.
  GVnode* last[] = {keepB};
  gvSetActiveNode(keepB, d);
  EXPECT_EQ(gvNodesDelete(d, last, 1), 1);
  EXPECT_NE(d->map.active, nullptr);
  EXPECT_EQ(d->map.active, keepParent);
  EXPECT_EQ(sceneProblems(d), "");
}
