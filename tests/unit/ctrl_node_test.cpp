// Node navigation and selection commands, and the demo scenes.
#include <cmath>

#include "ctrl_fixture.h"

using CtrlNode = CtrlTest;

// The new-node line: "%sid: %-7d level: %d".
static std::string newLine(const char* prefix, int id, int level) {
  // Pads the id with spaces on the right to seven characters, as %-7d does: id 8 becomes "8" and
  // six spaces, and the space before "level" makes seven. The size test keeps the unsigned
  // subtraction from going below zero for ids of seven digits or more.
  std::string num = std::to_string(id);
  return std::string(prefix) + "id: " + num + std::string(num.size() < 7 ? 7 - num.size() : 0, ' ') +
         " level: " + std::to_string(level);
}

// [SECTION] New and delete

TEST_F(CtrlNode, NewInAnEmptySceneMakesARootPinWithAChildAndActivatesIt) {
  // Taken before the command, so that the count below measures what New added and not what the
  // fixture had already built.
  int nodes = d->map.nodeCount;
  // The literal id depends on how many nodes the fixture's scene makes first; a fixed node added
  // there would shift it.
  EXPECT_EQ(run1(kGVcmdNew), "New pin id: 8       level: 1");
  ASSERT_EQ(d->map.nodeRootCount, 5);
  // Four fixed roots fill indices 0 to 3, so the first data root is at index 4. The ASSERT above
  // guards this read.
  GVnode* r = d->map.roots[4];
  EXPECT_EQ(r->type, kGVnodeTypePin);
  EXPECT_EQ(r->child_count, 1);
  // Two more nodes: the new root pin and the child made along with it.
  EXPECT_EQ(d->map.nodeCount, nodes + 2);
  EXPECT_EQ(d->map.active, r);
  EXPECT_EQ(d->map.currentPin, r);
}

// New looks at where the active pin stands: a root without children gets a child, a root with
// children gets a new root beside it, and a pin below the root gets a child of its own. Shift asks
// for a child in each place.
TEST_F(CtrlNode, NewByTheActivePinsPlace) {
  GVnode* lone = root();
  activate(lone);
  // The id is predicted as one more than the lone pin's, so no other node may be made between
  // root() and this command. A child of a root is level 2, since roots count as level 1.
  EXPECT_EQ(run1(kGVcmdNew), newLine("New pin ", lone->id + 1, 2));
  EXPECT_EQ(lone->child_count, 1);
  EXPECT_EQ(d->map.active, lone);  // a new child stays in the background

  // The old count is also the index at which the next root is placed, which is how the new root is
  // found below.
  int roots = d->map.nodeRootCount;
  run(kGVcmdNew);  // a root with children: a new root glyph
  EXPECT_EQ(d->map.nodeRootCount, roots + 1);
  EXPECT_EQ(d->map.active, d->map.roots[roots]);
  EXPECT_EQ(d->map.roots[roots]->child_count, 1);

  activate(lone);
  run(kGVcmdNew, kGVmodShift);  // with Shift any pin gets a child
  EXPECT_EQ(lone->child_count, 2);
  // This child has no children yet and sits below the root, which is the third case: it becomes a
  // parent and stays active.
  GVnode* c = lone->child[0];
  activate(c);
  run(kGVcmdNew);
  EXPECT_EQ(c->child_count, 1);
  EXPECT_EQ(d->map.active, c);
}

// Cameras differ from pins in that a new camera becomes active at once. Each New below therefore
// starts from the camera the previous one made, and the order of the three runs matters.
TEST_F(CtrlNode, NewCameraIsAChildOfTheRootOrASiblingOfAFirstLevelCamera) {
  root();  // data roots exist: the active type decides
  activate(cam());
  // The root camera already has children from the default scene, so the new one is appended at
  // index n.
  int n = cam()->child_count;
  auto line = run1(kGVcmdNew);
  ASSERT_EQ(cam()->child_count, n + 1);
  GVnode* made = cam()->child[n];
  EXPECT_EQ(line, newLine("New camera ", made->id, 2));
  EXPECT_EQ(d->map.active, made);
  EXPECT_EQ(d->map.currentCam, made);
  // The active camera is now child n, at the first level. New adds its sibling at n + 1, so the
  // root camera's count grows again.
  run(kGVcmdNew);  // first level: a sibling
  EXPECT_EQ(cam()->child_count, n + 2);
  // The sibling at n + 1 became active in the step before, so it is the one that receives the
  // child.
  run(kGVcmdNew, kGVmodShift);  // with Shift: its own child
  EXPECT_EQ(cam()->child[n + 1]->child_count, 1);
}

// The data root keeps the scene from counting as empty, the case in which New would make a root
// pin whatever is active.
TEST_F(CtrlNode, NewGridUnderTheMainGrid) {
  root();
  GVnode* grid = d->map.roots[kGVrootGrid];
  activate(grid);
  auto line = run1(kGVcmdNew);
  ASSERT_EQ(grid->child_count, 1);
  // rfind with position 0 can match only at the start, so this is a prefix test. The id and level
  // after it are left open.
  EXPECT_EQ(line.rfind("New grid id: ", 0), 0u) << line;
  EXPECT_EQ(d->map.active, grid->child[0]);
  EXPECT_EQ(d->map.currentGrid, grid->child[0]);
}

TEST_F(CtrlNode, DeleteRemovesTheActiveTreeAndLockedRootsStay) {
  GVnode* r = root();
  child(r);
  activate(r);
  // Counted once both the root and its child exist, so a drop of two shows that the whole subtree
  // went and not just the active node.
  int nodes = d->map.nodeCount;
  run(kGVcmdDelete);
  EXPECT_EQ(d->map.nodeCount, nodes - 2);
  EXPECT_EQ(d->map.nodeRootCount, 4);
  activate(cam());
  // The refusal posts a line and leaves the root count at the four fixed roots.
  EXPECT_EQ(run1(kGVcmdDelete), "Root id: 2  type: 1 Locked - Delete Disabled");
  EXPECT_EQ(d->map.nodeRootCount, 4);
}

// [SECTION] Stepping

TEST_F(CtrlNode, NextAndPreviousWrapOverTheDataRoots) {
  GVnode* r[3] = {root(), root(), root()};
  // Starts at the last root, so the first step must wrap. It lands on r[0], the first data root,
  // and passes over the fixed roots that come earlier in the array.
  activate(r[2]);
  run(kGVcmdNext);
  EXPECT_EQ(d->map.active, r[0]);
  run(kGVcmdPrev);
  EXPECT_EQ(d->map.active, r[2]);
  run(kGVcmdPrev);
  EXPECT_EQ(d->map.active, r[1]);
}

// The nth Shift step in a row moves n * n roots: from index 0 to 1, then 5, then 14. The fourth
// would reach 14 + 16 = 30 and stops at 19, the last of the twenty roots, where a plain step would
// wrap.
TEST_F(CtrlNode, ShiftStepsGrowAsTheSquareOfTheRepeatCountAndClamp) {
  std::vector<GVnode*> r;
  for (int i = 0; i < 20; i++) r.push_back(root());
  activate(r[0]);
  run(kGVcmdNext, kGVmodShift);  // 1
  EXPECT_EQ(d->map.active, r[1]);
  run(kGVcmdNext, kGVmodShift);  // 4
  EXPECT_EQ(d->map.active, r[5]);
  run(kGVcmdNext, kGVmodShift);  // 9
  EXPECT_EQ(d->map.active, r[14]);
  run(kGVcmdNext, kGVmodShift);  // 16, clamped at the last root
  EXPECT_EQ(d->map.active, r[19]);
  // The count goes up even when the step was clamped.
  EXPECT_EQ(d->io.keyboard.stepRepeat, 4);
  run(kGVcmdPrev);  // without Shift: one step, and the count starts again
  EXPECT_EQ(d->map.active, r[18]);
  EXPECT_EQ(d->io.keyboard.stepRepeat, 0);
  // The count was reset by the plain step, so this Shift step is one root again and not 25.
  run(kGVcmdPrev, kGVmodShift);
  EXPECT_EQ(d->map.active, r[17]);
}

TEST_F(CtrlNode, SiblingStepsStartWhereTheActiveChildIs) {
  GVnode* r = root();
  GVnode* c[4] = {child(r), child(r), child(r), child(r)};
  activate(c[1]);  // as a pick does: the parent's index still names the newest child
  // The stale index is part of the case: a step that trusted it would go on from child 3 and wrap
  // to child 0 instead of reaching child 2.
  EXPECT_EQ(r->child_index, 3);
  run(kGVcmdNext);
  EXPECT_EQ(d->map.active, c[2]);
  // The step also brings the parent's index back in line with the active child.
  EXPECT_EQ(r->child_index, 2);
  // From child 2, two plain steps go to child 3 and then past the end to child 0.
  run(kGVcmdNext);
  run(kGVcmdNext);
  EXPECT_EQ(d->map.active, c[0]);  // wraps
  run(kGVcmdPrev, kGVmodShift);    // clamped at the first
  EXPECT_EQ(d->map.active, c[0]);
}

TEST_F(CtrlNode, NextAtAFixedRootGoesToItsCurrentChild) {
  activate(cam());
  // Set by hand to a value other than 0, so that the test can tell the remembered child from
  // simply the first one.
  cam()->child_index = 1;
  run(kGVcmdNext);
  EXPECT_EQ(d->map.active, cam()->child[1]);
  run(kGVcmdNext);  // a child camera steps through its siblings
  EXPECT_EQ(d->map.active, cam()->child[2]);
}

// A plain Child or Parent moves one level, while Shift runs to the end of the chain, down to the
// leaf or up to the root. At either end the command posts an error and leaves the active node as
// it was.
TEST_F(CtrlNode, ChildAndParentWithTheirErrors) {
  GVnode* r = root();
  GVnode* c1 = child(r);
  GVnode* c2 = child(c1);
  activate(r);
  run(kGVcmdChild);
  EXPECT_EQ(d->map.active, c1);
  // Back to the root, so that the Shift run has two levels to go down.
  activate(r);
  run(kGVcmdChild, kGVmodShift);
  EXPECT_EQ(d->map.active, c2);
  EXPECT_EQ(run1(kGVcmdChild), "err 3582 - child node is NULL");
  EXPECT_EQ(d->map.active, c2);
  run(kGVcmdParent);
  EXPECT_EQ(d->map.active, c1);
  activate(c2);
  run(kGVcmdParent, kGVmodShift);
  EXPECT_EQ(d->map.active, r);
  // The plain and the Shift form stop for the same reason but post different error numbers, so
  // both are checked.
  EXPECT_EQ(run1(kGVcmdParent), "err 3585 - parent node has NULL parent");
  EXPECT_EQ(run1(kGVcmdParent, kGVmodShift), "err 3584 - parent node has NULL parent");
  EXPECT_EQ(d->map.active, r);
}

TEST_F(CtrlNode, ALinkIsALeafForChildSteps) {
  GVnode* a = root();
  GVnode* b = root();
  // The link ends up below a, as the run from a at the end of this test shows.
  GVnode* link = gvNodeLink(d, b, a);
  ASSERT_NE(link, nullptr);
  activate(link);
  EXPECT_EQ(run1(kGVcmdChild), "err 3582 - child node is NULL");
  activate(a);
  run(kGVcmdChild, kGVmodShift);  // the chain ends at the link, not at its far end
  EXPECT_EQ(d->map.active, link);
}

// In this pick mode the stepping commands set turn rates on the camera instead of changing the
// active node. The matching Up code ends the turn when the key is released.
TEST_F(CtrlNode, ArrowsSteerTheCameraInCameraPickMode) {
  activate(cam());
  d->io.mouse.pick_mode = kGVpickCamera;
  run(kGVcmdNext);
  EXPECT_FLOAT_EQ(cam()->rotate_rate[1], -0.05f);
  run(kGVcmdNextUp);
  EXPECT_EQ(cam()->rotate_rate[1], 0.0f);
  run(kGVcmdChild);
  EXPECT_FLOAT_EQ(cam()->rotate_rate[0], 0.05f);
  EXPECT_EQ(d->map.active, cam());
}

// [SECTION] Modes

TEST_F(CtrlNode, CameraModeStepsThroughTheCameraTree) {
  GVnode* r = root();
  activate(r);
  // The first press enters the mode and activates the root camera. Later presses, already in the
  // mode, post the camera line alone and move on by one.
  EXPECT_EQ(run1(kGVcmdCamera), "mode: Camera||L-drag Move in XY, R-drag for XZ|tool: Move|camera id: 2");
  EXPECT_EQ(d->io.mouse.tool, 5);
  EXPECT_EQ(d->io.mouse.pick_mode, kGVpickCamera);
  EXPECT_EQ(d->map.active, cam());
  EXPECT_EQ(run1(kGVcmdCamera), "camera id: 3");
  EXPECT_EQ(run1(kGVcmdCamera), "camera id: 4");
  EXPECT_EQ(run1(kGVcmdCamera), "camera id: 5");
  EXPECT_EQ(run1(kGVcmdCamera), "camera id: 2");  // after the last, back to the root camera
  EXPECT_EQ(run1(kGVcmdCamera), "camera id: 3");
}

// With Shift the command resets the active camera to its stored preset instead of stepping to the
// next. The child and the root camera are both tried, because each must come back to its own
// values.
TEST_F(CtrlNode, CameraModeWithShiftResetsTheCamerasOwnPreset) {
  GVnode* top = cam()->child[0];  // preset 1, the top view
  activate(top);
  // Moved away from the preset first, since the checks would otherwise pass without a reset.
  top->translate[2] = 3.0f;
  top->rotate[0] = 44.0f;
  EXPECT_EQ(run1(kGVcmdCamera, kGVmodShift), "mode: Camera||L-drag Move in XY, R-drag for XZ|tool: Move|Reset camera id: 3");
  EXPECT_FLOAT_EQ(top->translate[2], 571.75f);
  EXPECT_EQ(top->rotate[0], 0.0f);
  activate(cam());
  cam()->translate[0] = 100.0f;
  run(kGVcmdCamera, kGVmodShift);
  EXPECT_FLOAT_EQ(cam()->translate[0], -27.0f);
}

TEST_F(CtrlNode, GridModeVisitsTheMainGridAndItsChildren) {
  GVnode* grid = d->map.roots[kGVrootGrid];
  EXPECT_EQ(run1(kGVcmdGrid), "mode: Grid|grid id: 6");
  EXPECT_EQ(d->io.mouse.pick_mode, kGVpickGrid);
  EXPECT_EQ(d->map.active, grid);
  EXPECT_EQ(run1(kGVcmdGrid), "grid id: 6");  // no child grids: stays
  // Made directly and not through New, which would have made each grid active and changed where
  // the next step starts.
  GVnode* g1 = gvNodeNew(grid, d, kGVnodeTypeGrid);
  GVnode* g2 = gvNodeNew(grid, d, kGVnodeTypeGrid);
  run(kGVcmdGrid);
  EXPECT_EQ(d->map.active, g1);
  run(kGVcmdGrid);
  EXPECT_EQ(d->map.active, g2);
  // After the last child the walk returns to the main grid, as the camera walk returns to the root
  // camera.
  run(kGVcmdGrid);
  EXPECT_EQ(d->map.active, grid);
}

TEST_F(CtrlNode, GlyphModeWalksRootsAndSiblings) {
  EXPECT_EQ(run1(kGVcmdGlyph), "");  // already in Pin mode, no data: the camera
  EXPECT_EQ(d->map.active, cam());
  // Leaves Pin mode by hand, so that the next Glyph command counts as a change of mode and posts
  // its line.
  d->io.mouse.pick_mode = kGVpickCamera;
  GVnode* a = root();
  GVnode* b = root();
  GVnode* bc[2] = {child(b), child(b)};
  // Activating a and then the camera leaves a as the current pin while a camera is active, the
  // state from which entering the mode has to find its way back.
  activate(a);
  activate(cam());
  EXPECT_EQ(run1(kGVcmdGlyph), "mode: Glyph");
  EXPECT_EQ(d->map.active, a);  // the current pin
  run(kGVcmdGlyph);
  EXPECT_EQ(d->map.active, b);
  run(kGVcmdGlyph);
  EXPECT_EQ(d->map.active, a);  // wraps to the first data root
  run(kGVcmdGlyph, kGVmodShift);
  EXPECT_EQ(d->map.active, b);
  // With a child active the walk stays among its siblings and wraps there, instead of going on to
  // the next root.
  activate(bc[0]);
  run(kGVcmdGlyph);
  EXPECT_EQ(d->map.active, bc[1]);
  run(kGVcmdGlyph);
  EXPECT_EQ(d->map.active, bc[0]);
}

// [SECTION] Everything at once

TEST_F(CtrlNode, SelectAllAlternatesBetweenAllPinsAndNothing) {
  GVnode* r = root();
  GVnode* c = child(r);
  // A selected camera is not what Select ALL is for, but the second press must clear it too; the
  // last sum includes it.
  cam()->selected = 1;
  EXPECT_EQ(run1(kGVcmdSelectAll), "Select ALL");
  EXPECT_EQ(r->selected + c->selected, 2);
  run(kGVcmdSelectAll);
  EXPECT_EQ(r->selected + c->selected + cam()->selected, 0);  // every node deselected
}

// Roots are level 1, so "Hide level > n" hides a node whose level exceeds n. With n = 1 the root
// stays visible while its child (2) and grandchild (3) are hidden; with n = 3 nothing in this
// chain is. At -1 hiding is off and the nodes all show.
TEST_F(CtrlNode, SelectAllWithTheHideToolStepsTheHideLevel) {
  GVnode* r = root();
  GVnode* c1 = child(r);
  GVnode* c2 = child(c1);
  d->io.mouse.tool = kGVtoolHide;
  EXPECT_EQ(run1(kGVcmdSelectAll), "Hide level > 4");  // -1 wraps to 4
  const int levels[] = {3, 2, 1, 0, -1, 4};
  for (int level : levels) {
    EXPECT_EQ(run1(kGVcmdSelectAll), "Hide level > " + std::to_string(level));
    EXPECT_EQ(r->hide, level == 0 ? 1 : 0) << level;
    EXPECT_EQ(c1->hide, (level >= 0 && level <= 1) ? 1 : 0) << level;
    EXPECT_EQ(c2->hide, (level >= 0 && level <= 2) ? 1 : 0) << level;
  }
}

TEST_F(CtrlNode, SelectAllWithTheTagToolTurnsEveryTagOff) {
  GVnode* r = root();
  GVnode* c = child(r);
  // Two different modes, so that a step or flip of each tag could not bring both to 0.
  r->tag_mode = 3;
  c->tag_mode = 1;
  d->io.mouse.tool = kGVtoolTextTag;
  EXPECT_EQ(run1(kGVcmdSelectAll), "Toggle ALL Text Tags");
  EXPECT_EQ(r->tag_mode + c->tag_mode, 0);
}

TEST_F(CtrlNode, ClearAllDeselectsEveryDataTreeAndKeepsTheActiveNode) {
  GVnode* a = root();
  GVnode* ac = child(a);
  GVnode* b = root();
  for (GVnode* n : {a, ac, b}) n->selected = 1;
  // Activated after the selection, so that clearing the selection can be told apart from losing
  // the active node.
  activate(b);
  EXPECT_EQ(run1(kGVcmdClearAll), "");
  for (GVnode* n : {a, ac, b}) EXPECT_EQ(n->selected, 0);
  EXPECT_EQ(d->map.active, b);
  // The tool in use decides what Clear All acts on, as it does for Select All: the selection by
  // default, or hiding or the tags with these two tools.
  d->io.mouse.tool = kGVtoolHide;
  EXPECT_EQ(run1(kGVcmdClearAll), "Show ALL Nodes");
  d->io.mouse.tool = kGVtoolTextTag;
  EXPECT_EQ(run1(kGVcmdClearAll), "Hide ALL Text Tags");
}

TEST_F(CtrlNode, AxesCycleAndHighlightToggle) {
  const char* expected[] = {"axes: XY", "axes: X", "axes: Y", "axes: Z", "axes: XYZ"};
  for (const char* e : expected) EXPECT_EQ(run1(kGVcmdAxes), e);
  // XZ is not one of the five steps of the cycle, so the command has no place to go on from and
  // returns to XYZ.
  d->io.window.axes[1] = 0;  // XZ, from the HUD buttons: the cycle starts again
  EXPECT_EQ(run1(kGVcmdAxes), "axes: XYZ");
  // Set by hand so that the first toggle is known to turn it off.
  d->io.window.highlightSelection = 1;
  EXPECT_EQ(run1(kGVcmdHighlight), "Highlight Selection: OFF");
  EXPECT_EQ(run1(kGVcmdHighlight), "Highlight Selection: ON");
}

TEST_F(CtrlNode, ToolsCycleOneToEighteen) {
  d->io.mouse.tool = 18;
  run(kGVcmdToolNext);
  EXPECT_EQ(d->io.mouse.tool, 1);
  run(kGVcmdToolNext, kGVmodShift);
  EXPECT_EQ(d->io.mouse.tool, 18);
  d->io.mouse.tool = 1;
  run(kGVcmdToolPrev);
  EXPECT_EQ(d->io.mouse.tool, 18);
  run(kGVcmdToolPrev);
  EXPECT_EQ(d->io.mouse.tool, 17);
}

// [SECTION] Demo scenes

static int countTree(const GVnode* n) {
  // Counts the node itself and then each subtree, so a leaf gives 1.
  int c = 1;
  for (int i = 0; i < n->child_count; i++) c += countTree(n->child[i]);
  return c;
}

TEST_F(CtrlNode, SampleGlyphIsARootWithAChainOfNine) {
  GVnode* r = root();
  r->translate[0] = 10.0f;
  r->translate[1] = 30.0f;
  activate(r);
  run(kGVcmdDemoGlyph);
  // Four fixed roots, the pin made above and the sample: the demo adds to the scene and does not
  // clear it.
  ASSERT_EQ(d->map.nodeRootCount, 6);
  GVnode* g = d->map.roots[5];
  EXPECT_FLOAT_EQ(g->translate[0], 7.0f);
  EXPECT_FLOAT_EQ(g->translate[1], 8.0f);
  EXPECT_FLOAT_EQ(g->scale[0], 1.5f);
  EXPECT_FLOAT_EQ(g->rotate[2], 1.7f);
  EXPECT_EQ(countTree(g), 10);
  int depth = 0;
  // Goes down while a node has exactly one child. Nine steps together with a total of ten nodes
  // prove a single chain without branches.
  for (const GVnode* n = g; n->child_count == 1; n = n->child[0]) depth++;
  EXPECT_EQ(depth, 9);
  // It ends in camera mode, with the selection made for the colour pass dropped again.
  EXPECT_EQ(d->map.active, cam());
  EXPECT_EQ(d->io.mouse.pick_mode, kGVpickCamera);
  EXPECT_EQ(g->selected, 0);
  EXPECT_EQ(d->map.selectToggle, 0);
  EXPECT_EQ(g->child[0]->color_index, 2);
}

TEST_F(CtrlNode, LatticeIs32By32By24GlyphsAroundTheOrigin) {
  int nodes = d->map.nodeCount;
  run(kGVcmdDemoLattice);
  // 32 * 32 * 24 = 24,576 roots, each a chain of ten nodes, which gives 245,760 nodes in all.
  EXPECT_EQ(d->map.nodeRootCount - 4, 32 * 32 * 24);
  EXPECT_EQ(d->map.nodeCount - nodes, 32 * 32 * 24 * 10);
  const GVnode* first = d->map.roots[4];
  const GVnode* second = d->map.roots[5];
  // Roots are laid out with x running fastest, then y, then z, so one row is 32 indices on and one
  // layer 32 * 32 = 1024.
  const GVnode* nextRow = d->map.roots[4 + 32];
  const GVnode* nextLayer = d->map.roots[4 + 32 * 32];
  const GVnode* last = d->map.roots[d->map.nodeRootCount - 1];
  // 32 glyphs 5 apart span 31 * 5 = 155, and half of that is 77.5 on either side of the origin. In
  // z the layers are not centred: they start at 0 and end at 23 * 10 = 230.
  EXPECT_FLOAT_EQ(first->translate[0], -77.5f);
  EXPECT_FLOAT_EQ(first->translate[1], -77.5f);
  EXPECT_FLOAT_EQ(first->translate[2], 0.0f);
  EXPECT_FLOAT_EQ(second->translate[0] - first->translate[0], 5.0f);
  EXPECT_FLOAT_EQ(nextRow->translate[1] - first->translate[1], 5.0f);
  EXPECT_FLOAT_EQ(nextLayer->translate[2] - first->translate[2], 10.0f);
  EXPECT_FLOAT_EQ(last->translate[0], 77.5f);
  EXPECT_FLOAT_EQ(last->translate[2], 230.0f);
  EXPECT_EQ(d->map.active, cam());
  EXPECT_EQ(d->io.mouse.pick_mode, kGVpickCamera);
}

TEST_F(CtrlNode, SpinPinAndCameraDemos) {
  run(kGVcmdDemoPin);
  EXPECT_EQ(d->map.nodeRootCount, 5);
  // Unlike New, the pin demo makes a root with no child.
  EXPECT_EQ(d->map.roots[4]->child_count, 0);
  int roots = d->map.nodeRootCount;
  run(kGVcmdDemoSpin);
  EXPECT_EQ(d->map.nodeRootCount, roots + 3);
  EXPECT_NE(d->map.roots[roots]->rotate_rate[2], 0.0f);
  activate(d->map.roots[4]);
  d->io.mouse.pick_mode = kGVpickPin;
  roots = d->map.nodeRootCount;
  // Relies on the camera demo codes being consecutive numbers.
  for (int code = kGVcmdDemoCamera; code <= kGVcmdDemoCamera4; code++) {
    // Each demo leaves a camera active, so the pin is activated again to make the check after the
    // run mean something.
    activate(d->map.roots[4]);
    run(code);
    EXPECT_EQ(d->map.active, cam()) << code;
  }
  // The camera demos add no roots; they work on the cameras that are there.
  EXPECT_EQ(d->map.nodeRootCount, roots);
}
