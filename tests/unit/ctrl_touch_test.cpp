// Which commands and input make the next update pass walk every tree. Every command of the table
// runs on a scene in the states a user meets; the listed pass must then leave the same scene as a
// full pass every frame, so no command that changes what is gathered can skip the touch. Camera
// navigation, view commands, the wheel, passive moves and camera drags must not walk at all.
#include <string>
#include <vector>

#include "ctrl/commands.h"
#include "ctrl/mouse.h"
#include "ctrl_fixture.h"

namespace {

// The commands that reach outside the process (dialogs, files, the database, the visualizers,
// the browser): not run here, each must touch.
bool reachesOutside(int code) {
  switch (code) {
    case kGVcmdFileOpenDialog:
    case kGVcmdFileLoadDialog:
    case kGVcmdFileSaveDialog:
    case kGVcmdSaveTimestamped:
    case kGVcmdSaveDialog:
    case kGVcmdChannelMap:
    case kGVcmdFileSaveDialog2:
    case kGVcmdSet1:
    case kGVcmdSet2:
    case kGVcmdSet3:
    case kGVcmdFileViz:
    case kGVcmdGitViz:
    case kGVcmdOpenRecord:
    case kGVcmdDatabase:
    case kGVcmdDatabaseUpdate:
      return true;
    default:
      return false;
  }
}

// The states a command meets.
enum State { kStillPin, kChild, kSelection, kCameraMode, kCameraActive, kSetupCount };
const char* const kSetupNames[kSetupCount] = {"still pin active", "child active", "selection", "camera pick mode",
                                              "camera active in pin mode"};

int gPick = 0;
int fakePick(GVdata*, int, int) { return gPick; }

class CtrlTouch : public CtrlTest {
 protected:
  void SetUp() override {
    CtrlTest::SetUp();
    gvCtrlDefaults(d);
    gvMouseInit(d);
    d->io.window.width = 960;
    d->io.window.height = 540;
    d->io.mouse.pickRead = fakePick;
    gPick = 0;
  }
  void TearDown() override {
    d->map.updateAll = -1;
    CtrlTest::TearDown();
  }

  // Still and moving pins on several topologies, a cube parent, limits, a colour shift, a
  // frozen pin and a link; the active node and the modes as the setup asks.
  void build(State setup) {
    gvSceneClear(d);
    gvDefaultScene(d);
    gvHudRootNew(d);
    GVmouse& m = d->io.mouse;
    m.tool = kGVtoolCombo;
    m.pick_mode = kGVpickPin;
    m.cam_mode = kGVcamModeNone;
    d->io.window.axes[0] = d->io.window.axes[1] = d->io.window.axes[2] = 1;
    d->io.console.mode = 0;
    d->io.keyboard.stepRepeat = 0;
    d->io.window.nav = GVnav();  // fly speed, orbit target
    d->io.hideLevel = -1;
    nodes.clear();
    static const int kTopos[] = {kGVtopoSphere, kGVtopoCube, kGVtopoCylinder, kGVtopoDefault, kGVtopoTorus};
    for (int r = 0; r < 5; r++) {
      GVnode* top = root();
      top->topo = kTopos[r];
      top->translate[0] = 10.0f * (float)r;
      nodes.push_back(top);
      for (int k = 0; k < 4; k++) {
        GVnode* c = child(top);
        c->translate[0] = 30.0f * (float)k - 45.0f;
        c->translate[1] = 20.0f * (float)k - 30.0f;
        nodes.push_back(c);
      }
    }
    nodes[2]->translate_rate[0] = 97.0f;  // packed movers, soon across the wrap of their parent
    nodes[8]->rotate_rate[1] = 11.0f;
    nodes[7]->translate_rate[0] = 50.0f;  // crosses the cube's facets
    nodes[12]->color_shift = 1;
    nodes[12]->color_index = 3;
    nodes[13]->trigger_hi[0] = 1;
    nodes[13]->set_hi[0] = -100.0f;  // held by a limit: still once applied
    nodes[14]->freeze = 1;
    nodes[14]->translate_rate[1] = 1.0f;
    gvNodeLink(d, nodes[4], nodes[16]);
    GVmap& map = d->map;
    GVnode* cam = map.roots[kGVrootCamera];
    switch (setup) {
      case kStillPin: activate(nodes[0]); break;
      case kChild: activate(nodes[6]); break;
      case kSelection:
        for (int i : {10, 11, 14, 17, 21}) nodes[i]->selected = 1;  // 14: frozen, with a rate
        activate(nodes[10]);
        break;
      case kCameraMode:
        activate(nodes[0]);
        m.pick_mode = kGVpickCamera;
        m.tool = kGVtoolMove;
        activate(cam);
        break;
      case kCameraActive:
        activate(nodes[0]);
        activate(cam);
        m.cam_mode = kGVcamModeFly;  // a right drag on the background
        break;
      default: break;
    }
    // A left drag in progress: the active and selected pins follow the mouse every frame, so
    // a node that should have joined the list and did not is left behind.
    if (setup == kStillPin || setup == kChild || setup == kSelection) m.cam_mode = kGVcamModeLeftEdit;
    m.dx = 3.0f;
    m.dy = -2.0f;
  }

  // Every node's state in tree order, cameras included.
  std::vector<float> state() {
    std::vector<float> out;
    GVmap& m = d->map;
    for (int r = 0; r < m.nodeRootCount; r++) {
      gvTraverseSubtree(m.roots[r], [](GVnode* n, void* user) {
        auto& o = *static_cast<std::vector<float>*>(user);
        for (int a = 0; a < 3; a++) o.insert(o.end(), {n->translate[a], n->rotate[a], n->scale[a]});
        o.insert(o.end(), {(float)n->facet, (float)n->color_index, (float)n->color[0], (float)n->color[1],
                           (float)n->selected, (float)n->type, (float)n->topo});
      }, &out);
    }
    out.push_back((float)m.nodeCount);
    return out;
  }

  struct Run {
    std::vector<float> scene;
    long long walksAfter;  // full passes after the command's own frame on
  };
  // Two frames to settle the list, the command, then frames as the display loop runs them.
  Run runOnce(State setup, int code, int mods, bool all) {
    vt::TermCapture quiet;
    d->map.updateAll = all ? 1 : 0;
    build(setup);
    frame();
    frame();
    long long walks = d->map.updateGathers;
    gvCtrlCommandMods(code, mods, d);
    for (int f = 0; f < 4; f++) frame();
    Run r{state(), d->map.updateGathers - walks};
    d->io.console.mode = 0;
    return r;
  }

  std::vector<GVnode*> nodes;
};

}  // namespace

TEST_F(CtrlTouch, AfterEveryCommandTheListedPassLeavesTheSceneOfTheFullPass) {
  const int mods[] = {0, kGVmodShift, kGVmodAlt};
  int compared = 0;
  for (int i = 0; i < gvCmdCount(); i++) {
    const GVcmdEntry& e = *gvCmdAt(i);
    for (int s = 0; s < kSetupCount; s++) {
      State setup = (State)s;
      if (reachesOutside(e.code)) {
        build(setup);
        EXPECT_TRUE(gvCmdTouches(e, d)) << e.name << " in " << kSetupNames[s];
        continue;
      }
      for (int mod : mods) {
        if (e.code == kGVcmdDemoLattice && (s != kStillPin || mod != 0)) continue;  // 245,760 nodes: once
        Run listed = runOnce(setup, e.code, mod, false);
        Run full = runOnce(setup, e.code, mod, true);
        ASSERT_EQ(listed.scene.size(), full.scene.size()) << e.name << " in " << kSetupNames[s] << " mods " << mod;
        for (size_t v = 0; v < listed.scene.size(); v++)
          ASSERT_EQ(listed.scene[v], full.scene[v]) << e.name << " in " << kSetupNames[s] << " mods " << mod << " value " << v;
        compared++;
        // What only moves the view, or a camera, costs no walk.
        bool camera = setup == kCameraMode || setup == kCameraActive;
        bool still = e.touch == kGVcmdTouchView || (camera && e.touch == kGVcmdTouchRates) ||
                     (setup == kCameraMode && e.touch == kGVcmdTouchSteer);
        if (still) {
          EXPECT_EQ(listed.walksAfter, 0) << e.name << " in " << kSetupNames[s] << " mods " << mod;
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

// A rate command on a pin gathers it; a missing touch would leave it standing.
TEST_F(CtrlTouch, ARateOnAPinWalksAndMovesItARateOnTheCameraDoesNot) {
  vt::TermCapture quiet;
  build(kStillPin);
  d->io.mouse.cam_mode = kGVcamModeNone;
  frame();
  GVnode* p = nodes[0];
  long long walks = d->map.updateGathers;
  run(kGVcmdMoveXPos);
  frame();
  frame();
  EXPECT_EQ(d->map.updateGathers - walks, 1);  // a pin's rate: gathered afresh, whatever it was
  EXPECT_FLOAT_EQ(p->translate[0], 0.1f);
  run(kGVcmdMoveXPosStop);
  frame();

  GVnode* cam = d->map.roots[kGVrootCamera];
  activate(cam);
  frame();
  walks = d->map.updateGathers;
  float x = cam->translate[0];
  run(kGVcmdMoveXPos, kGVmodShift);
  for (int f = 0; f < 3; f++) frame();
  run(kGVcmdMoveXPosStop);
  frame();
  EXPECT_EQ(d->map.updateGathers, walks);
  EXPECT_NE(cam->translate[0], x);
}

// Flying through a still scene as a user does: keys held (with the X server's repeats), the
// arrows in camera pick mode, the wheel, passive moves, fly and examine drags on the background.
TEST_F(CtrlTouch, CameraNavigationTheWheelAndPassiveMovesNeverWalk) {
  build(kStillPin);
  d->io.mouse.cam_mode = kGVcamModeNone;  // no drag yet
  for (int r = 0; r < 200; r++) child(root());  // still trees the walk would visit
  frame();
  frame();
  GVmap& m = d->map;
  GVnode* cam = m.roots[kGVrootCamera];
  GVnode* pinBefore = m.active;
  long long walks = m.updateGathers;
  float camStart[3] = {cam->translate[0], cam->translate[1], cam->rotate[1]};
  vt::TermCapture quiet;

  // A right-button fly drag: the camera becomes active and stays so.
  gvMouseButtonAt(d, kGVbuttonRight, kGVbuttonPress, 400, 300, 1.0);
  for (int f = 0; f < 5; f++) {
    gvMouseMotionAt(d, 400 + 10 * f, 300 - 5 * f);
    frame();
  }
  gvMouseButtonAt(d, kGVbuttonRight, kGVbuttonRelease, 450, 275, 2.0);
  frame();
  EXPECT_EQ(m.active, cam);

  // W held: a press, three repeats as release+press pairs between frames, the real release.
  gvKeyDown('w');
  frame();
  for (int k = 0; k < 3; k++) {
    gvKeyUp('w');
    gvKeyDown('w');
    frame();
  }
  gvKeyUp('w');
  frame();
  EXPECT_EQ(cam->translate_rate[1], 0.0f);
  for (unsigned char key : {'a', 'd', 's', 'q', 'e', 'z'}) {  // strafe, back, down, up, scale
    gvKeyDown(key);
    frame();
    gvKeyUp(key);
    frame();
  }

  // The wheel steps the tool (short of the Select tool, which tests every pin each frame).
  for (int k = 0; k < 3; k++) {
    gvMouseWheelAt(d, 0, -1);
    frame();
  }
  for (int k = 0; k < 3; k++) {
    gvMouseWheelAt(d, 0, 1);
    frame();
  }
  EXPECT_EQ(d->io.mouse.tool, kGVtoolCombo);
  for (int k = 0; k < 10; k++) {
    gvMousePassiveAt(d, 100 + k, 200 - k);
    frame();
  }

  // A left examine drag on the background: the pin that was active before is active again.
  gvSetActiveNode(pinBefore, d);
  frame();  // the pin was gathered as the active node before: no walk even here
  gvMouseButtonAt(d, kGVbuttonLeft, kGVbuttonPress, 300, 300, 3.0);
  for (int f = 0; f < 4; f++) {
    gvMouseMotionAt(d, 300 - 8 * f, 300 + 6 * f);
    frame();
  }
  gvMouseButtonAt(d, kGVbuttonLeft, kGVbuttonRelease, 270, 320, 4.0);
  frame();
  EXPECT_EQ(m.active, pinBefore);

  EXPECT_EQ(m.updateGathers, walks);

  // Camera pick mode: the arrows steer the camera.
  run(kGVcmdCamera);
  frame();
  walks = m.updateGathers;
  for (int special : {100, 102, 101, 103}) {  // freeglut's left, right, up and down
    gvSpecialDown(special);
    frame();
    gvSpecialUp(special);
    frame();
  }
  EXPECT_EQ(m.updateGathers, walks);
  EXPECT_TRUE(cam->translate[0] != camStart[0] || cam->translate[1] != camStart[1] || cam->rotate[1] != camStart[2]);

  // The contrast: a click on a pin picks, selects and walks.
  run(kGVcmdGlyph);
  frame();
  walks = m.updateGathers;
  gPick = nodes[3]->id;
  gvMouseButtonAt(d, kGVbuttonLeft, kGVbuttonPress, 200, 200, 5.0);
  gvMouseButtonAt(d, kGVbuttonLeft, kGVbuttonRelease, 200, 200, 5.05);
  frame();
  EXPECT_EQ(m.updateGathers - walks, 1);
  EXPECT_TRUE(nodes[3]->selected);
}

// Console typing changes no node until the line runs; in tag edit every key rewrites the tag.
TEST_F(CtrlTouch, ConsoleTypingWalksOnlyWhenTheLineRunsOrATagChanges) {
  build(kStillPin);
  frame();
  vt::TermCapture quiet;
  GVmap& m = d->map;
  run(kGVcmdConsole);
  frame();
  long long walks = m.updateGathers;
  for (const char* k = "help"; *k; k++) {
    gvKeyDown((unsigned char)*k);
    frame();
  }
  EXPECT_EQ(m.updateGathers, walks);
  gvKeyDown(13);
  frame();
  EXPECT_EQ(m.updateGathers - walks, 1);

  d->io.console.mode = kGVconsoleModeTagEdit;
  walks = m.updateGathers;
  gvKeyDown('x');
  frame();
  EXPECT_EQ(m.updateGathers - walks, 1);
  d->io.console.mode = 0;
}
