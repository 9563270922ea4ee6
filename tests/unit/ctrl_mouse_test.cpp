// The mouse without a window: click detection, the selection region, the tools' clicks and drags,
// the wheel, the link tool and the pick flow, with the pick pass replaced by a chosen id.
#include <cmath>

#include "ctrl/mouse.h"
#include "ctrl_fixture.h"
#include "render_fixture.h"
#include "render/camera.h"
#include "render/draw_math.h"
#include "render/pick.h"

namespace {

// The id that the next pick reports; 0 stands for the background.
int gPickId = 0;
// Where the last pick was asked for. No point in the window is negative, so -1 shows that no pick
// took place.
int gPickX = -1, gPickY = -1;
int fakePick(GVdata*, int x, int y) {
  gPickX = x;
  gPickY = y;
  return gPickId;
}

class Mouse : public CtrlTest {
 protected:
  void SetUp() override {
    CtrlTest::SetUp();
    gvCtrlDefaults(d);
    gvMouseInit(d);
    d->io.window.width = 960;
    d->io.window.height = 540;
    d->io.mouse.pickRead = fakePick;
    gPickId = 0;
  }
  // Press and release with a chosen pick; the lines posted meanwhile.
  std::string press(int button, int x, int y, double t, int id) {
    // Set before the event, because most tools pick on the press. It keeps its value until the
    // next press, so Select, which picks on the release of a click, gets the same id.
    gPickId = id;
    return event(button, kGVbuttonPress, x, y, t);
  }
  std::string release(int button, int x, int y, double t) { return event(button, kGVbuttonRelease, x, y, t); }
  std::string event(int button, int state, int x, int y, double t) {
    vt::TermCapture cap;
    gvMouseButtonAt(d, button, state, x, y, t);
    // Messages are queued, so they have to be flushed while the capture is still alive or the
    // returned text would be empty. The time comes in as an argument, which makes click detection
    // independent of the real clock.
    gvFlushMsgQueue(d);
    return cap.text();
  }
  std::string clickOn(GVnode* n, int button = kGVbuttonLeft) {
    // A tenth of a second at one point is well within the limits of a click. A null node gives id
    // 0, the background.
    std::string out = press(button, 100, 100, 1.0, n ? n->id : 0);  // in order: + leaves it open
    return out + release(button, 100, 100, 1.1);
  }
};

}  // namespace

// [SECTION] Click detection and the region

TEST(MouseMath, ClickIsQuickAndShort) {
  // The limit lies near 0.45 s. The cases stay a millisecond to either side, because 1.45 - 1.0 is
  // not exact in binary. The last case is quick enough but was dragged, so it is no click.
  struct {
    double press, release;
    bool dragged, click;
  } cases[] = {{1.0, 1.2, false, true}, {1.0, 1.449, false, true}, {1.0, 1.451, false, false},
               {1.0, 1.5, false, false}, {1.0, 1.1, true, false}};
  for (const auto& c : cases) EXPECT_EQ(gvIsClick(c.press, c.release, c.dragged), c.click) << c.release;
}

TEST(MouseMath, RegionRectOrdersCornersWhateverTheDragDirection) {
  // The second pair is an extent from the origin, not a corner, and may be negative: origin 10, 20
  // with extent -5, -15 gives the rectangle from 5, 5 to 10, 20. A zero extent leaves both corners
  // at the origin.
  struct {
    float ox, oy, ex, ey, lox, loy, hix, hiy;
  } cases[] = {{10, 20, 30, 40, 10, 20, 40, 60}, {10, 20, -5, -15, 5, 5, 10, 20}, {50, 50, 0, 0, 50, 50, 50, 50}};
  for (const auto& c : cases) {
    float o[2] = {c.ox, c.oy}, e[2] = {c.ex, c.ey}, lo[2], hi[2];
    gvRegionRect(o, e, lo, hi);
    EXPECT_EQ(lo[0], c.lox);
    EXPECT_EQ(lo[1], c.loy);
    EXPECT_EQ(hi[0], c.hix);
    EXPECT_EQ(hi[1], c.hiy);
  }
}

TEST(MouseMath, IdentityColourRoundTripsEveryId) {
  for (int id = 0; id < kGVnodeMax; id++) {
    uint8_t rgba[4];
    // The id travels through the colour bytes of a pixel, so encoding and decoding must be exact
    // inverses for each id below the limit. An error here would select the wrong node.
    gvIdentityColor(id, rgba);
    ASSERT_EQ(gvPickDecode(rgba), id);
  }
  const unsigned char beyond[4] = {255, 255, 255, 255};  // white: far above the id range
  EXPECT_EQ(gvPickDecode(beyond), 0);
  uint8_t edge[4];
  // The limit itself is the first id out of range. It has to read as 0, the background, since a
  // larger value could index past the end of the node table.
  gvIdentityColor(kGVnodeMax, edge);
  EXPECT_EQ(gvPickDecode(edge), 0);
}

TEST_F(Mouse, SelectDragMakesARegionAndSlowReleaseIsNoClick) {
  d->io.mouse.tool = kGVtoolSelect;
  std::string out = press(kGVbuttonLeft, 200, 100, 1.0, 0);
  EXPECT_NE(out.find("Origin X:  200  Y: 440"), std::string::npos) << out;
  GVnode* r = d->io.mouse.region;
  EXPECT_EQ(r->hide, 0);
  // Window y runs downwards and region y upwards: 540 - 150 = 390, below the origin at 540 - 100 =
  // 440. The low corner therefore takes the new y and the high corner keeps the old one.
  gvMouseMotionAt(d, 260, 150);
  EXPECT_EQ(r->set_lo[0], 200);
  EXPECT_EQ(r->set_hi[0], 260);
  EXPECT_EQ(r->set_lo[1], 390);
  EXPECT_EQ(r->set_hi[1], 440);
  // The end lies left of and below the origin: 150 - 200 = -50 and 340 - 440 = -100. The message
  // keeps these signs while set_lo and set_hi are put in order. One second between press and
  // release is too slow for a click.
  out = release(kGVbuttonLeft, 150, 200, 2.0);
  EXPECT_NE(out.find("Region W:  -50  H: -100"), std::string::npos) << out;
  EXPECT_EQ(r->hide, 1);
  EXPECT_EQ(r->set_lo[0], 150);
  EXPECT_EQ(r->set_hi[0], 200);
  EXPECT_EQ(r->set_lo[1], 340);
  EXPECT_EQ(r->set_hi[1], 440);
  EXPECT_EQ(r->trigger_hi[0], 1);
  EXPECT_EQ(gPickX, -1);  // no click, no pick
  gvUpdateNodes(d);
  EXPECT_EQ(r->trigger_hi[0], 0);  // the finished flag lasts one update pass

  // 0.5 s without motion: a zero-size region, still no pick.
  press(kGVbuttonLeft, 300, 300, 5.0, 0);
  out = release(kGVbuttonLeft, 300, 300, 5.5);
  EXPECT_NE(out.find("Region W:    0  H: 0"), std::string::npos) << out;
  EXPECT_EQ(gPickX, -1);
}

TEST_F(Mouse, SelectPressInTheHudColumnHidesTheBox) {
  d->io.mouse.tool = kGVtoolSelect;
  press(kGVbuttonLeft, 20, 100, 1.0, 0);
  EXPECT_EQ(d->io.mouse.region->hide, 1);
  // Held for two seconds, so that this release is no click and leads to no pick.
  release(kGVbuttonLeft, 20, 100, 3.0);
  press(kGVbuttonLeft, 150, 100, 4.0, 0);
  EXPECT_EQ(d->io.mouse.region->hide, 0);
}

TEST_F(Mouse, SelectClickPicksAtTheFlippedY) {
  d->io.mouse.tool = kGVtoolSelect;
  GVnode* p = root();
  // Select acts on the release, when it is known whether this was a click or a region drag. The
  // row asked for is 540 - 40 = 500, as the pick pass counts from the bottom.
  press(kGVbuttonLeft, 70, 40, 1.0, p->id);
  release(kGVbuttonLeft, 70, 40, 1.2);
  EXPECT_EQ(gPickX, 70);
  EXPECT_EQ(gPickY, 500);
  EXPECT_EQ(d->map.active, p);
  EXPECT_EQ(p->selected, 1);
  EXPECT_EQ(d->io.mouse.region->hide, 1);
}

TEST_F(Mouse, RegionTestSelectsInsideAndShiftKeepsTheRest) {
  GVnode* in = root();
  GVnode* out = root();
  GVnode* behind = root();
  GVnode* r = d->io.mouse.region;
  r->hide = 0;
  r->set_lo[0] = 100, r->set_lo[1] = 100, r->set_hi[0] = 200, r->set_hi[1] = 200;
  auto place = [](GVnode* n, float x, float y, float z) { n->screenPos[0] = x, n->screenPos[1] = y, n->screenPos[2] = z; };
  place(in, 150, 150, 0.5f);
  place(out, 250, 150, 0.5f);
  place(behind, 150, 150, 1.5f);
  // Both start selected, so the test can tell a node that was cleared from one that was left
  // alone.
  out->selected = behind->selected = 1;
  d->io.keyboard.shift = 1;
  for (GVnode* n : {in, out, behind}) gvRegionTest(n, d);
  EXPECT_EQ(in->selected, 1);
  EXPECT_EQ(out->selected, 1);  // Shift adds to the earlier selection
  d->io.keyboard.shift = 0;
  // Without Shift a node in view but outside the rectangle loses its selection. The node with
  // depth 1.5 is not in view: it is neither added, although x and y lie inside, nor cleared.
  for (GVnode* n : {in, out, behind}) gvRegionTest(n, d);
  EXPECT_EQ(out->selected, 0);
  EXPECT_EQ(behind->selected, 1);  // depth outside 0..1: left alone
  r->hide = 1;
  in->selected = 0;
  gvRegionTest(in, d);
  EXPECT_EQ(in->selected, 0);  // a hidden region selects nothing
}

// [SECTION] Clicks, navigation and create

TEST_F(Mouse, ComboClickOnAPinMakesItActiveSelectedAndPostsItsSummary) {
  GVnode* a = root();
  GVnode* b = root();
  // Selected beforehand to show that the left click clears it and that the right click later on
  // brings it back without touching the first pin.
  b->selected = 1;
  std::string out = press(kGVbuttonLeft, 10, 10, 1.0, a->id);
  // The word solo stands for a root pin without children. The summary is posted on the press,
  // before it is known whether the press becomes a click or a drag.
  EXPECT_NE(out.find("solo    pin  level: 1   id: " + std::to_string(a->id)), std::string::npos) << out;
  EXPECT_EQ(d->map.active, a);
  EXPECT_EQ(a->selected, 1);
  EXPECT_EQ(b->selected, 0);  // a left click on an unselected node clears the rest first
  EXPECT_EQ(d->io.mouse.cam_mode, kGVcamModeLeftEdit);
  release(kGVbuttonLeft, 10, 10, 1.1);
  EXPECT_EQ(d->io.mouse.cam_mode, 0);
  press(kGVbuttonRight, 10, 10, 2.0, b->id);
  EXPECT_EQ(b->selected, 1);  // right toggles
  EXPECT_EQ(a->selected, 1);
  EXPECT_EQ(d->io.mouse.cam_mode, kGVcamModeRightEdit);
  release(kGVbuttonRight, 10, 10, 2.1);
}

TEST_F(Mouse, BackgroundDragsSteerTheCameraByButtons) {
  GVnode* p = root();
  activate(p);
  press(kGVbuttonLeft, 10, 10, 1.0, 0);
  EXPECT_EQ(d->io.mouse.cam_mode, kGVcamModeExamine);
  EXPECT_EQ(d->map.active, d->map.currentCam);
  // The left button is still down, and it is the pair of buttons that gives orbit and zoom. The
  // right button alone, further down, flies.
  press(kGVbuttonRight, 10, 10, 1.1, 0);
  EXPECT_EQ(d->io.mouse.cam_mode, kGVcamModeOrbitZoom);
  release(kGVbuttonRight, 10, 10, 1.2);
  release(kGVbuttonLeft, 10, 10, 1.3);
  EXPECT_EQ(d->io.mouse.cam_mode, 0);
  EXPECT_EQ(d->map.active, p);  // the pin is current again
  // A nonzero distance, so that the check after the press can see it being cleared. Flying drops
  // the orbit distance.
  gvNodeRareFor(cam())->proximity[0] = 50;
  press(kGVbuttonRight, 10, 10, 2.0, 0);
  EXPECT_EQ(d->io.mouse.cam_mode, kGVcamModeFly);
  EXPECT_EQ(gvNodeRareOf(cam()).proximity[0], 0);
  release(kGVbuttonRight, 10, 10, 2.1);
  EXPECT_EQ(d->map.active, d->map.currentCam);  // after flying the camera stays active
}

TEST_F(Mouse, CameraPickModeTargetsThePinButSteersTheCamera) {
  GVnode* p = root();
  d->io.mouse.pick_mode = kGVpickCamera;
  press(kGVbuttonLeft, 10, 10, 1.0, p->id);
  // The picked id is dropped and the pin becomes the current target instead. If it stayed picked,
  // the drag would edit the pin rather than steer the camera.
  EXPECT_EQ(d->io.mouse.pickedId, 0);
  EXPECT_EQ(d->map.currentPin, p);
  EXPECT_EQ(d->map.active, d->map.currentCam);
  EXPECT_EQ(d->io.mouse.cam_mode, kGVcamModeExamine);
  EXPECT_EQ(p->selected, 0);
}

TEST_F(Mouse, CreateClickOnTheBackgroundMakesARootGlyph) {
  d->io.mouse.tool = kGVtoolCreate;
  int roots = d->map.nodeRootCount;
  std::string out = press(kGVbuttonLeft, 10, 10, 1.0, 0);
  out += release(kGVbuttonLeft, 10, 10, 1.2);
  // Has to stop the test on failure, because the next line reads the slot just past the old roots,
  // which is filled only if a root was added.
  ASSERT_EQ(d->map.nodeRootCount, roots + 1) << out;
  GVnode* r = d->map.roots[roots];
  EXPECT_EQ(r->child_count, 1);
  char line[64];
  snprintf(line, sizeof line, "New pin id: %6d level: 1", r->id);
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(out.find("Mouse IF"), std::string::npos);
  EXPECT_EQ(d->map.active, r);

  // The same on the root just made: a child of its own type.
  out = clickOn(r);
  // The root already had one child from its own creation, so the new one is at index 1, on level
  // 2.
  EXPECT_EQ(r->child_count, 2);
  snprintf(line, sizeof line, "New pin id: %6d level: 2", r->child[1]->id);
  EXPECT_NE(out.find(line), std::string::npos) << out;
}

TEST_F(Mouse, SlowOrDraggedReleasesNeitherCreateNorDelete) {
  d->io.mouse.tool = kGVtoolCreate;
  int roots = d->map.nodeRootCount;
  press(kGVbuttonLeft, 10, 10, 1.0, 0);
  // Half a second is over the click limit of about 0.45 s, so the request made by the press is
  // dropped.
  release(kGVbuttonLeft, 10, 10, 1.5);
  EXPECT_EQ(d->map.nodeRootCount, roots);
  GVnode* p = root();
  int nodes = d->map.nodeCount;
  press(kGVbuttonRight, 10, 10, 2.0, p->id);
  // The squared length, 900, is far over the limit of 20, so the release at 0.1 s is still no
  // click.
  gvMouseMotionAt(d, 40, 10);  // 30 px: a real drag
  release(kGVbuttonRight, 40, 10, 2.1);
  EXPECT_EQ(d->map.nodeCount, nodes);
  // A right release without a create request (Combo) deletes nothing either.
  d->io.mouse.tool = kGVtoolCombo;
  clickOn(p, kGVbuttonRight);
  EXPECT_EQ(d->map.nodeCount, nodes);
  // A quick right click with Create deletes the picked node.
  d->io.mouse.tool = kGVtoolCreate;
  int id = p->id;  // p is freed by the click
  clickOn(p, kGVbuttonRight);
  // The pin has no children, so exactly one node goes. Its slot in the id table is cleared too, so
  // a late lookup finds null and not freed memory.
  EXPECT_EQ(d->map.nodeCount, nodes - 1);
  EXPECT_EQ(d->map.nodeById[id], nullptr);
}

TEST_F(Mouse, StaleIdReadsAsBackgroundWithoutCreate) {
  d->io.mouse.tool = kGVtoolCreate;
  // An id that belongs to no node, as a pick can return after a deletion. It reads as 0 but,
  // unlike a true background pick, must not ask for a new root.
  press(kGVbuttonLeft, 10, 10, 1.0, 4000000);
  EXPECT_EQ(d->io.mouse.pickedId, 0);
  EXPECT_FALSE(d->io.mouse.createRequest);
  release(kGVbuttonLeft, 10, 10, 1.1);
}

TEST_F(Mouse, CommandToolsIssueTheirCodesOnThePickedNode) {
  GVnode* p = root();
  d->io.mouse.tool = kGVtoolFreeze;
  clickOn(p);
  EXPECT_EQ(p->freeze, 1);
  clickOn(p, kGVbuttonRight);
  EXPECT_EQ(p->freeze, 0);
  d->io.mouse.tool = kGVtoolColor;
  int c = p->color_index;
  clickOn(p);
  EXPECT_EQ(p->color_index, c + 1);
}

TEST_F(Mouse, HideToolHidesTheBranchThenTheNode) {
  GVnode* r = root();
  GVnode* c = child(r);
  GVnode* g = child(c);
  d->io.mouse.tool = kGVtoolHide;
  // The right button works from the far end inwards: while a child is visible it hides what is
  // below the node and leaves the node itself, so the user can still see and click it.
  std::string out = clickOn(r, kGVbuttonRight);
  EXPECT_NE(out.find("Hide Branches"), std::string::npos);
  EXPECT_EQ(c->hide, 1);
  EXPECT_EQ(g->hide, 1);
  EXPECT_EQ(r->hide, 0);
  clickOn(r, kGVbuttonRight);
  EXPECT_EQ(r->hide, 1);  // every child was hidden already
  // The left button undoes both steps at once. The sum is 0 only if no node of the chain is still
  // hidden.
  clickOn(r);
  EXPECT_EQ(r->hide + c->hide + g->hide, 0);
}

// [SECTION] The link tool

TEST_F(Mouse, LinkToolJoinsTwoPicksAndRefusesSelfAndLinkEnds) {
  GVnode* a = root();
  GVnode* b = root();
  d->io.mouse.tool = kGVtoolLink;
  std::string out = clickOn(a);
  EXPECT_NE(out.find("Link node A selected id: " + std::to_string(a->id) + " - now pick B"), std::string::npos);
  EXPECT_EQ(gvLinkA(d), a);
  // A link from a node to itself is refused, but the first choice is kept, so the user can go
  // straight on to pick B.
  clickOn(a);  // the same node again: refused, A stays
  EXPECT_EQ(gvLinkA(d), a);
  out = clickOn(b);
  ASSERT_EQ(gvLinkA(d), nullptr);
  GVnode* link = nullptr;
  // The link is a child of A, and B is the first child of the link. The search goes by type, so it
  // does not depend on where the link stands among the children of A.
  for (int i = 0; i < a->child_count; i++)
    if (a->child[i]->type == kGVnodeTypeLink) link = a->child[i];
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->child[0], b);
  char line[96];
  snprintf(line, sizeof line, "New Link id: %d from id: %d to id: %d", link->id, a->id, b->id);
  EXPECT_NE(out.find(line), std::string::npos) << out;
  // With no A chosen, the link itself is offered as one. A link cannot be an end of another link,
  // so it is refused and A stays empty.
  out = clickOn(link);
  EXPECT_NE(out.find("Graph (edge) link ends must be nodes"), std::string::npos);
  EXPECT_EQ(gvLinkA(d), nullptr);
}

TEST_F(Mouse, LinkAIsCancelledByRightPressAndForgottenWhenDeleted) {
  GVnode* a = root();
  GVnode* b = root();
  d->io.mouse.tool = kGVtoolLink;
  // A node that carries a record is named by its record number in the message, in place of the
  // node id.
  a->record_id = 77;
  std::string out = clickOn(a);
  EXPECT_NE(out.find("record: 77 - now pick B"), std::string::npos) << out;
  gPickX = -1;
  // The right press cancels before anything is picked, so the id of b given here has no effect.
  // The coordinate was set to -1 just above to prove it.
  out = press(kGVbuttonRight, 5, 5, 3.0, b->id);
  EXPECT_NE(out.find("Cancelled, select a new Link A"), std::string::npos);
  EXPECT_EQ(gPickX, -1);  // no pick
  EXPECT_EQ(gvLinkA(d), nullptr);
  release(kGVbuttonRight, 5, 5, 3.1);
  clickOn(b);
  ASSERT_EQ(gvLinkA(d), b);
  // The stored choice must not outlive its node, or the next click would link from a deleted one.
  // Both the lookup and the stored id have to be empty afterwards.
  gvNodeDelete(d, b);
  EXPECT_EQ(gvLinkA(d), nullptr);
  EXPECT_EQ(d->io.mouse.linkAId, 0);
}

// [SECTION] Tools, wheel and HUD buttons

TEST_F(Mouse, WheelStepsToolsWithWrap) {
  // Tools run from 1 to kGVtoolCount. A step of -1 moves to the next tool and wraps to 1, not to
  // 0, which means no tool; a step of +1 goes back the same way.
  d->io.mouse.tool = kGVtoolCount;
  gvMouseWheelAt(d, 0, -1);
  EXPECT_EQ(d->io.mouse.tool, 1);
  gvMouseWheelAt(d, 0, 1);
  EXPECT_EQ(d->io.mouse.tool, kGVtoolCount);
}

TEST_F(Mouse, ToolTextsPostHelpLinesThenTheName) {
  struct {
    int tool;
    std::vector<std::string> lines;
  } cases[] = {
      {kGVtoolSelect, {"", "L-click picks object, R-click group, Drag Region", "tool: Select"}},
      {kGVtoolHide,
       {"", "'~' key to Show ALL, '4' Hide ALL at branch level > 1", "L-click Show branches, R-click Hide branches",
        "tool: Hide"}},
      {kGVtoolTexture, {"tool: Texture"}},
      {kGVtoolGeometry,
       {"Geometry does not effect Topology", "L-click next Geometry type, R-click previous", "tool: Geometry"}},
      {0, {"tool: None"}},
      {42, {"tool: Other"}},
  };
  for (const auto& c : cases) {
    d->io.mouse.tool = c.tool;
    // A fresh capture for each case keeps the lines of the earlier tools out of the comparison.
    // Tools without help, 0 and unknown numbers post just their name line.
    vt::TermCapture cap;
    gvSetToolText(nullptr, d);
    gvFlushMsgQueue(d);
    EXPECT_EQ(vt::splitLines(cap.text()), c.lines) << c.tool;
  }
  char text[32];
  gvToolText(kGVtoolCombo, text, sizeof text);
  // The text for the HUD is padded with spaces to a fixed width, so a short name covers what a
  // longer one left behind. The posted lines above have no padding.
  EXPECT_STREQ(text, "tool: Combo    ");
}

TEST_F(Mouse, HudButtonsStepToolsModesAndAxes) {
  GVnode* hud = d->map.roots[kGVrootHud];
  // hudType decides what a click on the item does: 9 switches the Z axis, 10 steps the pick mode,
  // 11 steps the tool, and from 12 on the item chooses the tool numbered hudType - 12.
  auto item = [&](int type) {
    GVnode* n = gvNodeNew(hud, d, kGVnodeTypeHud);
    gvNodeRareFor(n)->hudType = type;
    return n;
  };
  GVnode* mode = item(10);
  GVnode* tool = item(11);
  GVnode* axisZ = item(9);
  GVnode* text = item(25);
  d->io.mouse.tool = kGVtoolSize;
  clickOn(tool);
  EXPECT_EQ(d->io.mouse.tool, kGVtoolSize + 1);
  clickOn(tool, kGVbuttonRight);
  EXPECT_EQ(d->io.mouse.tool, kGVtoolSize);
  // Switching to Camera also sets the tool to Move, and the tool button then has no effect.
  std::string out = clickOn(mode);  // Pin -> Camera
  EXPECT_EQ(d->io.mouse.pick_mode, kGVpickCamera);
  EXPECT_EQ(d->io.mouse.tool, kGVtoolMove);
  EXPECT_NE(out.find("mode: Camera"), std::string::npos);
  clickOn(tool);
  EXPECT_EQ(d->io.mouse.tool, kGVtoolMove);  // no tool change in Camera pick mode
  out = clickOn(axisZ);
  EXPECT_NE(out.find("axes: XY"), std::string::npos) << out;
  // Choosing a tool by its own button works even in Camera mode and sets the pick mode back to
  // Pin, since the tool needs a pin to act on.
  clickOn(text);
  EXPECT_EQ(d->io.mouse.pick_mode, kGVpickPin);
  EXPECT_EQ(d->io.mouse.tool, kGVtoolTextTag);
}

TEST_F(Mouse, ChoosingSelectFromTheHudActsOncePerClick) {
  GVnode* hud = d->map.roots[kGVrootHud];
  GVnode* select = gvNodeNew(hud, d, kGVnodeTypeHud);
  gvNodeRareFor(select)->hudType = kGVtoolSelect + 12;
  GVnode* mode = gvNodeNew(hud, d, kGVnodeTypeHud);
  gvNodeRareFor(mode)->hudType = 10;
  d->io.mouse.tool = kGVtoolCombo;
  // The press makes Select the current tool, and Select picks on release. The release of this same
  // click would therefore find the button again and choose it a second time unless the press is
  // marked as used.
  std::string out = clickOn(select);
  EXPECT_EQ(d->io.mouse.tool, kGVtoolSelect);
  size_t first = out.find("tool: Select");
  ASSERT_NE(first, std::string::npos) << out;
  // The search starts one past the first hit, so a second announcement anywhere later in the
  // output is found.
  EXPECT_EQ(out.find("tool: Select", first + 1), std::string::npos) << out;  // the release is no second press
  // With Select already chosen, a click on a toggling button still steps it once.
  int before = d->io.mouse.pick_mode;
  clickOn(mode);
  EXPECT_NE(d->io.mouse.pick_mode, before);
}

// [SECTION] Drag edits

namespace {

struct DragCase {
  const char* name;
  int tool, camMode;
  bool right;
  int axes[3];
  int parentTopo;  // -1: a root
  float dx, dy;
  float translate[3], rotate[3], scale[3], ratio;  // expected, from translate 0, rotate 0, scale 1, ratio 0.1
};

}  // namespace

TEST_F(Mouse, DragEditGainsByToolAndAxis) {
  // With dx 10 and dy 5 these are X = 0.12 and Y = 0.11, close but not equal, so an expected value
  // built from the wrong one fails.
  const float X = 0.012f * 10, Y = 0.022f * 5;  // left gains for dx 10, dy 5
  // In the first case the root moves by 0.1 * 100 * 0.12 = 1.2 in x and by -1.1 in y. Below a
  // sphere the factor is 35, giving 4.2 and -3.85. With Z alone both movements feed one axis: 35 *
  // (0.12 - 0.11) = 0.35.
  const DragCase cases[] = {
      {"combo root xy", kGVtoolCombo, 7, false, {1, 1, 1}, -1, 10, 5, {0.1f * 100 * X, -0.1f * 100 * Y, 0}, {}, {1, 1, 1}, 0.1f},
      {"combo root right", kGVtoolCombo, 6, true, {1, 1, 1}, -1, 10, 5, {0, 0, 0.1f * 100 * -0.022f * 5}, {}, {1, 1, 1}, 0.1f},
      {"combo sphere z only", kGVtoolCombo, 7, false, {0, 0, 1}, kGVtopoSphere, 10, 5, {0, 0, 35 * (X - Y)}, {}, {1, 1, 1}, 0.1f},
      {"combo sphere xy", kGVtoolCombo, 7, false, {1, 1, 1}, kGVtopoSphere, 10, 5, {35 * X, -35 * Y, 0}, {}, {1, 1, 1}, 0.1f},
      {"combo sphere right", kGVtoolCombo, 6, true, {1, 0, 1}, kGVtopoSphere, 10, 5, {}, {}, {1 - 0.025f, 1, 1 - 0.025f}, 0.11f},
      {"combo pin child", kGVtoolCombo, 7, false, {1, 1, 1}, kGVtopoPin, 10, 5, {-100 * Y, 0, 0}, {}, {1, 1, 1}, 0.1f},
      {"move cube right", kGVtoolMove, 6, true, {1, 1, 1}, kGVtopoCube, 10, 5, {0, 0, 35 * (-0.022f * 5)}, {}, {1, 1, 1}, 0.1f},
      {"rotate xy", kGVtoolRotate, 7, false, {1, 1, 1}, kGVtopoSphere, 10, 5, {}, {-35 * Y, 35 * X, 0}, {1, 1, 1}, 0.1f},
      {"rotate z alone", kGVtoolRotate, 7, false, {0, 0, 1}, kGVtopoSphere, 10, 5, {}, {0, 0, 35 * (X + Y)}, {1, 1, 1}, 0.1f},
      {"size left", kGVtoolSize, 7, false, {1, 1, 1}, kGVtopoSphere, 10, 5, {}, {}, {1.025f, 1.025f, 1.025f}, 0.1f},
      {"size right", kGVtoolSize, 6, true, {1, 1, 1}, kGVtopoSphere, 10, 5, {}, {}, {1, 1, 1}, 0.105f},
      {"select does nothing", kGVtoolSelect, 7, false, {1, 1, 1}, kGVtopoSphere, 10, 5, {}, {}, {1, 1, 1}, 0.1f},
      {"no mode no edit", kGVtoolCombo, 0, false, {1, 1, 1}, kGVtopoSphere, 10, 5, {}, {}, {1, 1, 1}, 0.1f},
  };
  cam()->rotate[1] = 0;  // heading 0: right is +x, towards the viewer -y
  // This distance is the 100 in the expected moves of a root: the further the camera orbits, the
  // more a root moves for the same drag.
  gvNodeRareFor(cam())->proximity[0] = 100;
  for (const auto& c : cases) {
    GVnode* n = root();
    if (c.parentTopo >= 0) {
      // How a drag acts depends on the topology of the parent, so it is set there and the edited
      // node becomes its child.
      n->topo = c.parentTopo;
      n = child(n);
    }
    // Drag edits apply to the active node; with another node active the call changes nothing.
    activate(n);
    for (int i = 0; i < 3; i++) {
      n->translate[i] = 0, n->rotate[i] = 0, n->scale[i] = 1;
      d->io.window.axes[i] = c.axes[i];
    }
    n->ratio = 0.1f;
    GVmouse& m = d->io.mouse;
    m.tool = c.tool;
    m.cam_mode = c.camMode;
    m.rightDown = c.right;
    m.leftDown = !c.right;
    // The deltas go straight into the record, without press or motion events, so each case tests
    // the gains alone.
    m.dx = c.dx;
    m.dy = c.dy;
    gvDragEdit(d, n);
    EXPECT_VEC3_NEAR(n->translate, c.translate[0], c.translate[1], c.translate[2], 1e-4) << c.name;
    EXPECT_VEC3_NEAR(n->rotate, c.rotate[0], c.rotate[1], c.rotate[2], 1e-4) << c.name;
    EXPECT_VEC3_NEAR(n->scale, c.scale[0], c.scale[1], c.scale[2], 1e-4) << c.name;
    EXPECT_NEAR(n->ratio, c.ratio, 1e-5) << c.name;
  }
}

TEST_F(Mouse, DragEditGuards) {
  GVnode* n = root();
  activate(n);
  GVmouse& m = d->io.mouse;
  m.tool = kGVtoolCombo;
  m.cam_mode = kGVcamModeLeftEdit;
  m.dx = 10, m.dy = 5;
  gvNodeRareFor(cam())->proximity[0] = 0;  // not orbiting: k = 0, a root does not move
  gvDragEdit(d, n);
  EXPECT_VEC3_NEAR(n->translate, 0, 0, 0, 0);
  gvNodeRareFor(cam())->proximity[0] = 100;
  activate(cam());  // a press on the background made the camera active
  gvDragEdit(d, n);
  EXPECT_VEC3_NEAR(n->translate, 0, 0, 0, 0);
  // A long shrinking drag stops short of zero.
  activate(n);
  m.tool = kGVtoolSize;
  // With a change of about 0.025 for a drag of a few pixels, a million would carry the scale far
  // past zero. A zero or negative scale would flatten or mirror the node, and later drags could
  // not be relied on to restore it.
  m.dy = 1e6f;
  m.dx = 0;
  gvDragEdit(d, n);
  for (float s : n->scale) EXPECT_GT(s, 0.0f);
}

TEST_F(Mouse, DragLengthEndsTheClick) {
  press(kGVbuttonLeft, 0, 0, 1.0, 0);
  // The squares of the accumulated movement are summed: 3 * 3 = 9, then 4 * 4 = 16, together 25.
  // The limit is 20, so the release after 0.1 s is no click.
  gvMouseMotionAt(d, 3, 0);  // 9
  gvMouseMotionAt(d, 4, 0);  // accumulators 4: 9 + 16 > 20
  release(kGVbuttonLeft, 4, 0, 1.1);
  EXPECT_FALSE(d->io.mouse.click);
  press(kGVbuttonLeft, 0, 0, 2.0, 0);
  gvMouseSmooth(d);  // a new frame clears the accumulators
  gvMouseMotionAt(d, 2, 0);
  // Cleared again, so each motion adds just its own 2 pixels: 4 + 4 = 8 stays within 20, although
  // the pointer ends at the same place as before.
  gvMouseSmooth(d);
  gvMouseMotionAt(d, 4, 0);
  release(kGVbuttonLeft, 4, 0, 2.1);
  EXPECT_TRUE(d->io.mouse.click);
}

// [SECTION] Summaries

TEST_F(Mouse, NodeSummaryNamesKindTypeAndRecord) {
  GVnode* r = root();
  GVnode* c = child(r);
  GVnode* leaf = child(c);
  char line[kGVsummaryMax];
  // The kind follows from the place in the tree: a root with children, a branch with both parent
  // and children, a leaf without children.
  struct {
    GVnode* n;
    std::string want;
  } cases[] = {
      {r, "root    pin  level: 1   id: " + std::to_string(r->id)},
      {c, "branch  pin  level: 2   id: " + std::to_string(c->id)},
      {leaf, "leaf    pin  level: 3   id: " + std::to_string(leaf->id)},
      {cam(), "root    cam  level: 1   id: " + std::to_string(cam()->id)},
  };
  for (const auto& k : cases) {
    gvNodeSummary(k.n, line, sizeof line);
    // A position of 0 means the line begins with the text. What follows, such as the tag, is left
    // open.
    EXPECT_EQ(std::string(line).find(k.want), 0u) << line;
  }
  leaf->record_id = 12;
  gvNodeSummary(leaf, line, sizeof line);
  EXPECT_NE(std::string(line).find(" rec: 12     tag: "), std::string::npos) << line;
  char small[16];
  // Sixteen bytes hold 15 characters and the terminator, so the cut line must still be a valid
  // string.
  gvNodeSummary(leaf, small, sizeof small);  // bounded: cut, never overrun
  EXPECT_EQ(strlen(small), 15u);
}

TEST_F(RecordTest, ToolChangesPostTheToolOnceAndNavigationStaysQuiet) {
  vt::TermCapture cap;
  d->io.mouse.tool = 4;
  // Holds the tool that was posted last. Comparing against it lets the call be repeated freely
  // without filling the terminal.
  d->io.mouse.toolAnnounced = 4;
  gvCtrlToolText(d);
  EXPECT_EQ(cap.text(), "");  // same tool: nothing to say
  d->io.mouse.tool = 5;
  gvCtrlToolText(d);
  EXPECT_NE(cap.text().find("tool: "), std::string::npos);
  // The capture keeps adding up, so it is emptied to let the last check see just the repeated
  // call, which must be silent because the call before it stored tool 5 as announced.
  cap.clear();
  gvCtrlToolText(d);
  EXPECT_EQ(cap.text(), "");
}
