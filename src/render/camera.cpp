// [SECTION] Camera math (pure)
// [SECTION] Per-frame camera update
// [SECTION] Orbit, glide and the camera target
// [SECTION] Mouse smoothing
// No GL here: the view is placed by the frame from the direction computed below.
#include "render/camera.h"

#include <cmath>

#include "core/data.h"
#include "render/fit.h"
#include "render/matrix.h"
#include "scene/node.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Camera math (pure)
// ---------------------------------------------------------------------------------------------

void gvCameraDirection(float tiltDeg, float headingDeg, float out[3]) {
  // Tilt 0 looks straight down, 90 level and 180 straight up: tilt 90 with heading 90 gives (1, 0,
  // 0).
  double a = (90.0 - tiltDeg) / (double)kGVdegPerRad;
  double h = headingDeg / (double)kGVdegPerRad;
  out[0] = (float)(cos(a) * sin(h));
  out[1] = (float)(cos(a) * cos(h));
  out[2] = (float)(-sin(a));
}

float gvClampTilt(float tilt) {
  if (!(tilt > 0.0f)) return 0.0f;  // NaN too
  return tilt > 180.0f ? 180.0f : tilt;
}

// A heading already in range comes back unchanged, 360 included. Others are reduced: 725 gives 5,
// and -30 gives 330.
float gvWrapHeading(float heading) {
  if (!std::isfinite(heading)) return 0.0f;
  if (heading >= 0.0f && heading <= 360.0f) return heading;
  float h = fmodf(heading, 360.0f);
  if (h < 0.0f) h += 360.0f;
  // A tiny negative remainder plus 360 can round to exactly 360 in float; that reads as 0.
  return h >= 360.0f ? 0.0f : h;
}

// Shifting by 180 lets fmodf work on 0..360: roll 190 becomes 370, then 10, then -170. A remainder
// of 0 is lifted to 360, so 540 ends at 180 and not at -180.
float gvWrapRoll(float roll) {
  if (!std::isfinite(roll)) return 0.0f;
  if (roll >= -180.0f && roll <= 180.0f) return roll;
  float r = fmodf(roll + 180.0f, 360.0f);
  if (r <= 0.0f) r += 360.0f;
  return r - 180.0f;
}

// Tilt plays no part, so forward stays level even when the camera looks down. At heading 90 the
// forward rate moves along +x and the sideways rate along -y.
void gvCameraVelocity(float headingDeg, const float rate[3], float out[3]) {
  double h = headingDeg / (double)kGVdegPerRad;
  float c = (float)cos(h), s = (float)sin(h);
  out[0] = c * rate[0] + s * rate[1];
  out[1] = c * rate[1] - s * rate[0];
  out[2] = 0.5f * rate[2];
}

float gvOrbitScale(float distance, float factor) {
  if (!(factor >= kGVorbitFactorMin)) factor = kGVorbitFactorMin;  // NaN too
  return distance * factor;
}

// This is the target minus distance times the vector of gvCameraDirection; the two formulas must
// change together or the target leaves the view's centre. Tilt 0 puts the goal straight above the
// target.
void gvOrbitGoal(const float target[3], float distance, float tiltDeg, float headingDeg, float out[3]) {
  double t = tiltDeg / (double)kGVdegPerRad, h = headingDeg / (double)kGVdegPerRad;
  out[0] = target[0] + (float)(distance * -sin(h) * sin(t));
  out[1] = target[1] + (float)(distance * -cos(h) * sin(t));
  out[2] = target[2] + (float)(distance * cos(t));
}

// At 30 frames per second the share is 3.25 / 35, about 0.093. Even for very long frames it stays
// below 0.65, so a glide step can't overshoot. The floor also keeps a zero frame time out of the
// division.
float gvGlideRate(double deltaTime) {
  if (!(deltaTime > kGVglideDeltaMin)) deltaTime = kGVglideDeltaMin;
  double fps = 1.0 / deltaTime;
  return (float)(0.05 * 65.0 / (fps + 5.0));
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Per-frame camera update
// ---------------------------------------------------------------------------------------------

static float gvOrbitDistance(const GVnode* cam) { return gvNodeRareOf(cam).proximity[0]; }

// The angles are changed here without limits; gvCameraUpdate clamps and wraps them later in the
// same update.
void gvCameraMouse(GVnode* cam, GVdata* data) {
  data = gvData(data);
  const GVmouse& mouse = data->io.mouse;
  GVnav& nav = data->io.window.nav;
  float dx = mouse.dx, dy = mouse.dy;
  float* r = cam->rotate;
  switch (mouse.cam_mode) {
    case kGVcamModeLook:
      r[0] -= 0.085f * dy;
      r[1] += 0.2f * dx;
      break;
    case kGVcamModeFly: {
      r[1] += 0.0015f * dx;
      // The speed is kept in nav between frames, so the camera flies on while the mouse rests. The
      // vertical mouse motion only changes the speed, and the flight follows the heading without
      // climbing or sinking.
      nav.flySpeed -= 0.002f * dy;
      double h = r[1] / (double)kGVdegPerRad;
      cam->translate[0] += (float)sin(h) * nav.flySpeed;
      cam->translate[1] += (float)cos(h) * nav.flySpeed;
      if (GVnodeRare* x = gvNodeRareFor(cam)) x->proximity[0] = 0.0f;  // flying ends any orbit
      break;
    }
    case kGVcamModeOrbitZoom:
      r[1] += 0.2f * dx;  // the zoom itself is part of the orbit step
      break;
    case kGVcamModeExamine:
      r[0] -= 0.2f * dy;
      r[1] += 0.2f * dx;
      break;
    default: break;
  }
}

// The order matters: the mouse changes the angles first, the orbit step places the camera from
// them, then the rates act and the height limits have the last word.
void gvCameraUpdate(GVnode* cam, GVdata* data) {
  data = gvData(data);
  if (!cam) return;
  GVnodeRare* x = gvNodeRareFor(cam);
  if (!x) return;
  GVmap& m = data->map;
  bool current = cam == m.currentCam;
  if (cam == m.active) gvCameraMouse(cam, data);
  bool framing = current && data->io.window.nav.framing;  // a framed view starts the orbit
  // An orbit distance of 0 means not orbiting. Framing may enter with 0 because gvFrameGlideStep
  // then measures a starting distance itself.
  if (current && (gvOrbitDistance(cam) != 0.0f || framing) && data->io.mouse.cam_mode != kGVcamModeFly)
    gvCameraOrbit(cam, data);

  float* r = cam->rotate;
  // The rates are amounts per update, not per second: frame time isn't applied to them.
  r[0] = gvClampTilt(r[0] + cam->rotate_rate[0]);
  r[1] = gvWrapHeading(r[1] + cam->rotate_rate[1]);
  r[2] = gvWrapRoll(r[2] + cam->rotate_rate[2]);
  gvCameraDirection(r[0], r[1], x->rotate_vec);
  x->rotate_vec[3] = r[2];
  for (int i = 0; i < 3; i++) cam->scale[i] += cam->scale_rate[i];

  const float* rate = cam->translate_rate;
  gvCameraVelocity(r[1], rate, x->translate_vec);
  if (current && gvOrbitDistance(cam) != 0.0f) {
    // Orbiting: the rates turn and zoom around the target instead of moving the camera.
    float& d = x->proximity[0];
    // A rate of -0.5 gives the factor 0.9. Zooming in stops once the distance is no greater than
    // the rate's size, while zooming out is always allowed.
    if (rate[2] > 0.0f || d > -rate[2]) d = gvOrbitScale(d, 1.0f + 0.2f * rate[2]);
    // gvCameraOrbit has already run, so this turn and zoom move the camera on the next update.
    r[0] = gvClampTilt(r[0] - 4.0f * rate[1]);
    r[1] = gvWrapHeading(r[1] - 5.0f * rate[0]);
  } else {
    for (int i = 0; i < 3; i++) cam->translate[i] += x->translate_vec[i];
  }
  // The limits come after every movement, so they hold for the orbit, the glide and the rates
  // alike. Each one counts only while its trigger is set.
  if (cam->trigger_lo[2] && cam->translate[2] < cam->set_lo[2]) cam->translate[2] = cam->set_lo[2];
  if (cam->trigger_hi[2] && cam->translate[2] > cam->set_hi[2]) cam->translate[2] = cam->set_hi[2];
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Orbit, glide and the camera target
// ---------------------------------------------------------------------------------------------

static GVnode* gvTargetNode(GVdata* data) {
  return data->io.mouse.pick_mode == kGVpickGrid ? data->map.currentGrid : data->map.currentPin;
}

void gvCameraOrbit(GVnode* cam, GVdata* data) {
  data = gvData(data);
  if (!cam) return;
  GVnodeRare* x = gvNodeRareFor(cam);
  if (!x) return;
  GVnav& nav = data->io.window.nav;
  GVnode* target = nav.frameHold ? nullptr : gvTargetNode(data);  // a framed view orbits its box
  // The target is read again on every call, so the orbit follows a moving node. Without a node the
  // last target stays.
  if (target)
    for (int i = 0; i < 3; i++) nav.target[i] = target->worldPos[i];
  // This must run before the goal is computed: it changes the tilt, heading and distance that
  // gvOrbitGoal reads.
  float frameK = gvFrameGlideStep(cam, data);
  float& d = x->proximity[0];
  if (data->io.mouse.cam_mode == kGVcamModeOrbitZoom) d = gvOrbitScale(d, 1.0f + 0.005f * data->io.mouse.dy);
  float goal[3];
  gvOrbitGoal(nav.target, d, cam->rotate[0], cam->rotate[1], goal);
  float* t = cam->translate;
  double dist = sqrt((double)(t[0] - goal[0]) * (t[0] - goal[0]) + (double)(t[1] - goal[1]) * (t[1] - goal[1]) +
                     (double)(t[2] - goal[2]) * (t[2] - goal[2]));
  // While framing, the position may arrive before the angles have finished turning, so the glide
  // goes on until gvFrameGlideStep clears framing.
  if (dist < kGVflyToReach && !nav.framing) nav.flyTo = 0;
  if (nav.flyTo) {
    // A framed view uses the same share for position as for angles and distance, so they move in
    // step. With k at 0.05, a gap of 10 shrinks to 9.5.
    float k = frameK > 0.0f ? frameK : gvGlideRate(data->io.timing.deltaTime);
    for (int i = 0; i < 3; i++) t[i] = (1.0f - k) * t[i] + k * goal[i];
  } else {
    for (int i = 0; i < 3; i++) t[i] = goal[i];
  }
}

void gvSetCameraTarget(GVdata* data) {
  data = gvData(data);
  GVnode* node = gvTargetNode(data);
  GVnode* cam = data->map.currentCam;
  if (!node || !cam) return;
  GVnav& nav = data->io.window.nav;
  nav.frameHold = nav.framing = 0;  // a picked node takes over from a framed view
  float p[3] = {node->worldPos[0], node->worldPos[1], node->worldPos[2]};
  if (node->branch_level == 0) {
    if (node->topo == kGVtopoPin && (node->geometry == 16 || node->geometry == 17)) p[2] += 5.0f * node->scale[2];
    else if (node->topo == kGVtopoRod) p[2] += 10.0f * node->scale[2];
  }
  for (int i = 0; i < 3; i++) nav.target[i] = p[i];
  const float* t = cam->translate;
  float dist = (float)sqrt((double)(t[0] - p[0]) * (t[0] - p[0]) + (double)(t[1] - p[1]) * (t[1] - p[1]) +
                           (double)(t[2] - p[2]) * (t[2] - p[2]));
  GVnodeRare* x = gvNodeRareFor(cam);
  // A camera already orbiting keeps its distance when another node is picked; otherwise the orbit
  // starts at the present distance, without a jump in zoom.
  if (x && x->proximity[0] == 0.0f) x->proximity[0] = dist;
  nav.flyTo = 1;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Mouse smoothing
// ---------------------------------------------------------------------------------------------

void gvMouseSmooth(GVdata* data) {
  data = gvData(data);
  GVnav& nav = data->io.window.nav;
  GVmouse& mouse = data->io.mouse;
  int i = nav.ringIndex;
  if (i < 0 || i >= kGVmouseRing) i = 0;
  // Each frame's motion stays in the ring for kGVmouseRing frames and gives an equal share to each
  // average, so a drag is spread out in time but its total is kept.
  nav.histX[i] = nav.accumX;
  nav.histY[i] = nav.accumY;
  float sx = 0.0f, sy = 0.0f;
  for (int k = 0; k < kGVmouseRing; k++) {
    sx += nav.histX[k];
    sy += nav.histY[k];
  }
  mouse.dx = sx / kGVmouseRing;
  mouse.dy = sy / kGVmouseRing;
  nav.accumY = 0.0f;
  // In fly mode x keeps growing with the distance from where the drag began: a joystick.
  if (mouse.cam_mode != kGVcamModeFly) nav.accumX = 0.0f;
  nav.ringIndex = (i + 1) % kGVmouseRing;
}
