// [SECTION] Set-up
// [SECTION] Click detection and the region rectangle
// [SECTION] Buttons
// [SECTION] Motion, passive motion and the wheel
// [SECTION] The freeglut callbacks and per-frame upkeep
// The mouse handlers. A press picks (gvPick), a quick release applies a pending create or delete,
// holding a button sets the navigation mode that the camera or the drag edit reads each frame.
// Everything runs on the main thread; scene changes go through gvCtrlCommand or the scene calls.
#include <cmath>

#include "core/data.h"
#include "core/msg.h"
#include "core/os.h"
#include "ctrl/commands.h"
#include "ctrl/ctrl.h"
#include "ctrl/ctrl_internal.h"
#include "ctrl/mouse.h"
#include "render/camera.h"
#include "render/pick.h"
#include "scene/map.h"
#include "scene/node.h"
#include "scene/tree.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Set-up
// ---------------------------------------------------------------------------------------------

// The region node: general node defaults, hidden, in no tree and without an id.
static void gvRegionInit(GVdata* data) {
  GVmouse& m = data->io.mouse;
  gvRegionNodeInit(&m.regionNode);
  m.region = &m.regionNode;
  data->ctrl.tools[0] = m.region;
}

// The mouse fields start at their initialisers (GVmouse in ctrl/ctrl_data.h); the tool, camera
// and pick modes are settings the globals file may already have changed. Only the region node
// needs setting up.
void gvMouseInit(GVdata* data) {
  data = gvData(data);
  if (!data->io.mouse.region) gvRegionInit(data);
}

// The control area's steps and flags start at their initialisers (GVctrl in ctrl/ctrl_data.h);
// the tools list needs the region node.
void gvCtrlDefaults(GVdata* data) { gvRegionInit(data); }

double gvMouseNow(GVdata* data) {
  data = gvData(data);
  return data && data->io.mouse.clock ? data->io.mouse.clock() : gvosGetTime();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Click detection and the region rectangle
// ---------------------------------------------------------------------------------------------

bool gvIsClick(double pressTime, double now, bool dragged) { return !dragged && now - pressTime < kGVclickTime; }

void gvRegionRect(const float origin[2], const float extent[2], float lo[2], float hi[2]) {
  for (int i = 0; i < 2; i++) {
    float a = origin[i], b = origin[i] + extent[i];
    lo[i] = a < b ? a : b;
    hi[i] = a < b ? b : a;
  }
}

bool gvInHudColumn(int x, int y) {
  return x >= kGVhudColumnX0 && x <= kGVhudColumnX1 && y >= kGVhudColumnY0 && y <= kGVhudColumnY1;
}

static void gvRegionUpdateRect(GVnode* r) {
  float origin[2] = {r->translate[0], r->translate[1]};
  const float* v = gvNodeRareOf(r).translate_vec;
  float extent[2] = {v[0], v[1]};
  float lo[2], hi[2];
  gvRegionRect(origin, extent, lo, hi);
  r->set_lo[0] = lo[0];
  r->set_lo[1] = lo[1];
  r->set_hi[0] = hi[0];
  r->set_hi[1] = hi[1];
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Buttons
// ---------------------------------------------------------------------------------------------

static int gvFlipY(GVdata* data, int y) { return data->io.window.height - y; }

// A left click on the background or on the current pin with the Create tool.
static void gvMouseCreate(GVdata* data) {
  GVmap& m = data->map;
  GVnode* pin = m.currentPin;
  if (!pin || m.active != pin) {
    GVnode* root = gvNewRootGlyph(data);
    if (!root) return;
    gvSetActiveNode(root, data);
    gvSetCameraTarget(data);
    gvPostMsgf(data, kGVmsgLevelStatus, "%s id: %6d level: %d", root->type == kGVnodeTypeGrid ? "New grid" : "New pin", root->id, 1);
    gvPostMsg(data, "Mouse IF", kGVmsgLevelStatus);
    return;
  }
  if (pin->parent) {
    gvCtrlCommand(kGVcmdNew, data);
    return;
  }
  GVnode* n = gvNodeNew(pin, data, pin->type);
  if (!n) return;
  gvSetActiveNode(n, data);
  gvSetCameraTarget(data);
  gvPostMsgf(data, kGVmsgLevelStatus, "%sid: %6d level: %d", n->type == kGVnodeTypeGrid ? "New grid " : "New pin ", n->id,
             n->branch_level + 1);
  gvPostMsg(data, "Mouse IF", kGVmsgLevelStatus);
}

// A Select-tool press or release that was no click: the region starts or ends.
static void gvRegionButton(GVdata* data, bool press, int x, int y) {
  GVmouse& m = data->io.mouse;
  GVnode* r = m.region;
  if (!r) return;
  int fy = gvFlipY(data, y);
  if (press) {
    r->translate[0] = (float)x;
    r->translate[1] = (float)fy;
    if (GVnodeRare* x = gvNodeRareFor(r)) x->translate_vec[0] = x->translate_vec[1] = 0.0f;
    gvRegionUpdateRect(r);
    r->hide = gvInHudColumn(x, y) ? 1 : 0;
    gvPostMsgf(data, kGVmsgLevelStatus, "Origin X: %4d  Y: %d", x, fy);
    return;
  }
  GVnodeRare* e = gvNodeRareFor(r);
  if (e) {
    e->translate_vec[0] = (float)x - r->translate[0];
    e->translate_vec[1] = (float)fy - r->translate[1];
  }
  r->hide = 1;
  const float* v = gvNodeRareOf(r).translate_vec;
  gvPostMsgf(data, kGVmsgLevelStatus, "Region W: %4d  H: %d", (int)v[0], (int)v[1]);
  gvRegionUpdateRect(r);
  r->trigger_hi[0] = 1;
}

// Which navigation mode the buttons now held ask for.
static void gvMouseNavMode(GVdata* data, bool press) {
  GVmouse& m = data->io.mouse;
  GVmap& map = data->map;
  GVnode* cam = map.currentCam;
  if (m.pickedId == 0) {
    if (m.leftDown && !m.rightDown) {
      m.cam_mode = kGVcamModeExamine;
    } else if (m.leftDown && m.rightDown) {
      m.cam_mode = kGVcamModeOrbitZoom;
      gvSetCameraTarget(data);
    } else if (m.rightDown) {
      if (m.cam_mode == kGVcamModeNone || m.cam_mode == kGVcamModeLook || m.cam_mode == kGVcamModeFly) {
        m.cam_mode = kGVcamModeFly;
        if (GVnodeRare* x = gvNodeRareFor(cam)) x->proximity[0] = 0.0f;
      }
    }
    if (press && cam && map.active != cam) gvSetActiveNode(cam, data);
  } else {
    if (m.leftDown && !m.rightDown) m.cam_mode = kGVcamModeLeftEdit;
    else if (m.rightDown) m.cam_mode = kGVcamModeRightEdit;
  }
}

// Both buttons up: the navigation ends and the pin (or grid) that was current is active again.
static void gvMouseNavEnd(GVdata* data) {
  GVmouse& m = data->io.mouse;
  GVmap& map = data->map;
  if (m.pick_mode != kGVpickCamera && m.pickedId == 0 && m.cam_mode != kGVcamModeLook &&
      m.cam_mode != kGVcamModeFly) {
    if (m.pick_mode == kGVpickGrid) gvCtrlCommand(kGVcmdGrid, data);
    else if (map.currentPin) gvSetActiveNode(map.currentPin, data);
  }
  if (m.cam_mode == kGVcamModeFly && map.currentCam)
    if (GVnodeRare* x = gvNodeRareFor(map.currentCam)) x->proximity[0] = 0.0f;
  m.cam_mode = kGVcamModeNone;
}

static void gvAfterPick(GVdata* data) {
  GVmouse& m = data->io.mouse;
  if (m.pickedId != 0) gvSetCameraTarget(data);
  if (m.pick_mode == kGVpickCamera) m.pickedId = 0;
}

// A pick on a node selects, toggles or runs the tool on it: the next update pass walks every
// tree. A press on the background only starts a camera drag (a create or delete it asks for
// goes through the scene calls and commands, which touch for themselves).
static void gvMousePick(GVdata* data, int x, int y) {
  data->io.hud.hoverNode = 0;
  data->io.mouse.hoverAsked = true;
  gvPick(data, x, gvFlipY(data, y));
  if (data->io.mouse.pickedId != 0) gvUpdateTouch(data);
  gvAfterPick(data);
}

void gvMouseButtonAt(GVdata* data, int button, int state, int x, int y, double now) {
  data = gvData(data);
  if (!data) return;
  GVmouse& m = data->io.mouse;
  m.dx = m.dy = 0.0f;
  data->io.window.nav.flySpeed = 0.0f;
  m.x = x;
  m.y = y;
  if (button != kGVbuttonLeft && button != kGVbuttonRight) return;  // the middle button and extras
  m.button = button;
  bool press = state == kGVbuttonPress;
  bool left = button == kGVbuttonLeft;
  if (press) {
    (left ? m.leftDown : m.rightDown) = true;
    (left ? m.leftPressTime : m.rightPressTime) = now;
    m.click = false;
    m.dragged = false;
    m.dragLength = 0.0f;
    m.toolAtPress = m.tool;
  } else {
    (left ? m.leftDown : m.rightDown) = false;
    m.click = gvIsClick(left ? m.leftPressTime : m.rightPressTime, now, m.dragged);
    data->io.window.pickArm = kGVpickArmFrames;
  }

  // A press on a HUD button may have just chosen the Select tool: the release that follows
  // belongs to that button, not to a region or a second pick.
  if (m.tool == kGVtoolSelect && (press || m.toolAtPress == kGVtoolSelect)) {
    gvUpdateTouch(data);  // the region selects
    if (!press && m.click) {
      if (m.region) m.region->hide = 1;
      gvMousePick(data, x, y);
    } else {
      gvRegionButton(data, press, x, y);
      return;
    }
  } else if (press && !(m.leftDown && m.rightDown)) {
    gvMousePick(data, x, y);
  }

  // A pending create or delete belongs to a click: a release after a real drag does nothing.
  if (m.click && m.createRequest) {
    m.click = false;
    m.createRequest = false;
    if (!press) {
      if (left) gvMouseCreate(data);
      else gvCtrlCommand(kGVcmdDelete, data);
    }
  }

  gvMouseNavMode(data, press);
  if (!m.leftDown && !m.rightDown) gvMouseNavEnd(data);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Motion, passive motion and the wheel
// ---------------------------------------------------------------------------------------------

void gvMouseMotionAt(GVdata* data, int x, int y) {
  data = gvData(data);
  if (!data) return;
  GVmouse& m = data->io.mouse;
  GVnav& nav = data->io.window.nav;
  nav.accumX += (float)(x - m.x);
  nav.accumY += (float)(y - m.y);
  m.x = x;
  m.y = y;
  m.dragLength += nav.accumX * nav.accumX + nav.accumY * nav.accumY;
  if (m.dragLength > kGVclickDrag) {
    m.dragLength = 0.0f;
    m.click = false;
    m.createRequest = false;
    m.dragged = true;  // the release that ends this drag is no click
  }
  GVnode* r = m.region;
  if (!r) return;
  if (m.tool == kGVtoolSelect) {
    if (GVnodeRare* e = gvNodeRareFor(r)) {
      e->translate_vec[0] = (float)x - r->translate[0];
      e->translate_vec[1] = (float)gvFlipY(data, y) - r->translate[1];
    }
    const float* v = gvNodeRareOf(r).translate_vec;
    gvTermPrintf("X: %4d  Y: %d\n", (int)v[0], (int)v[1]);
  }
  gvRegionUpdateRect(r);
}

void gvMousePassiveAt(GVdata* data, int x, int y) {
  data = gvData(data);
  if (!data) return;
  data->io.mouse.passiveX = x;
  data->io.mouse.passiveY = y;
  data->io.mouse.hoverSince = gvosGetTime();
  data->io.mouse.hoverAsked = false;
  data->io.hud.hoverNode = 0;  // moving on hides the title
  data->io.window.nav.cursorMoved = 1;
  data->io.window.pickArm = kGVpickArmFrames;  // a click may follow: frames keep bounds for it
}

void gvMouseWheelAt(GVdata* data, int wheel, int direction) {
  (void)wheel;
  data = gvData(data);
  if (!data) return;
  gvCtrlCommand(direction < 0 ? kGVcmdToolNext : kGVcmdToolPrev, data);  // the tool only
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The freeglut callbacks and per-frame upkeep
// ---------------------------------------------------------------------------------------------

void gvMouseButton(int button, int state, int x, int y) {
  GVdata* data = gvData(nullptr);
  if (data) gvMouseButtonAt(data, button, state, x, y, gvMouseNow(data));
}
void gvMouseMotion(int x, int y) { gvMouseMotionAt(nullptr, x, y); }
void gvMousePassive(int x, int y) { gvMousePassiveAt(nullptr, x, y); }
void gvMouseDrag(int x, int y) { gvMouseMotion(x, y); }
void gvMouseMove(int x, int y) { gvMousePassive(x, y); }
void gvMouseWheel(int wheel, int direction, int x, int y) {
  GVdata* data = gvData(nullptr);
  if (!data) return;
  data->io.mouse.x = x;
  data->io.mouse.y = y;
  gvMouseWheelAt(data, wheel, direction);
}

void gvMouseSmoothUpdate(GVdata* data) { gvMouseSmooth(data); }

// The smoothed deltas are recomputed at the start of every frame; nothing else to clear.
void gvMouseClearMotion(GVdata* data) { (void)data; }

// Once the cursor has rested on the window for kGVhoverSeconds, one pick under it finds the node
// whose title shows beside it; a moving cursor costs nothing. Runs before the frame is drawn, so
// the identity image never reaches the screen.
void gvHoverStep(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVmouse& m = data->io.mouse;
  if (m.hoverAsked || m.leftDown || m.rightDown) return;
  if (gvosGetTime() - m.hoverSince < kGVhoverSeconds) return;
  m.hoverAsked = true;
  const GVwindow& w = data->io.window;
  if (w.glOff || m.passiveX < 0 || m.passiveY < 0 || m.passiveX >= w.width || m.passiveY >= w.height) return;
  int id = m.pickRead ? m.pickRead(data, m.passiveX, gvFlipY(data, m.passiveY))
                      : gvPickPass(data, m.passiveX, gvFlipY(data, m.passiveY));
  GVnode* n = id > 0 && id < kGVnodeMax && data->map.nodeById ? data->map.nodeById[id] : nullptr;
  data->io.hud.hoverNode = n && n->type != kGVnodeTypeHud ? id : 0;
}
