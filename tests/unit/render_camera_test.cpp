// The camera: direction, wraps and clamps, the update with rates, floors and orbit, the glide,
// the target, the mouse smoothing, and the view matrix at every tilt including the poles.
#include <cmath>

#include "render/camera.h"
#include "render/matrix.h"
#include "render_fixture.h"
#include "test_support.h"

TEST(RenderCameraMath, DirectionFromTiltAndHeading) {
  struct Case { float tilt, heading, x, y, z; } cases[] = {
      {90, 0, 0, 1, 0}, {90, 90, 1, 0, 0}, {90, 180, 0, -1, 0}, {0, 37, 0, 0, -1},
      {180, 200, 0, 0, 1}, {45, 0, 0, 0.7071068f, -0.7071068f}};
  for (const Case& c : cases) {
    float d[3];
    gvCameraDirection(c.tilt, c.heading, d);
    EXPECT_VEC3_NEAR(d, c.x, c.y, c.z, 1e-6) << c.tilt << "/" << c.heading;
  }
}

TEST(RenderCameraMath, WrapsAndClampsHoldForAnyNumberOfTurns) {
  struct Case { float in, heading, roll; } cases[] = {
      {360.5f, 0.5f, 0.5f}, {-1, 359, -1}, {181, 181, -179}, {-181, 179, 179}, {725, 5, 5}, {-1085, 355, -5}};
  for (const Case& c : cases) {
    EXPECT_NEAR(gvWrapHeading(c.in), c.heading, 1e-3) << c.in;
    EXPECT_NEAR(gvWrapRoll(c.in), c.roll, 1e-3) << c.in;
  }
  EXPECT_EQ(gvClampTilt(-3), 0);
  EXPECT_EQ(gvClampTilt(190), 180);
  EXPECT_EQ(gvClampTilt(NAN), 0);
  EXPECT_EQ(gvWrapHeading(NAN), 0);
}

TEST(RenderCameraMath, OrbitGoalIsBehindTheTargetAlongTheView) {
  float target[3] = {1, 2, 3}, goal[3];
  gvOrbitGoal(target, 10, 90, 0, goal);
  EXPECT_VEC3_NEAR(goal, 1, -8, 3, 1e-5);
  gvOrbitGoal(target, 10, 0, 123, goal);  // looking straight down: above the target
  EXPECT_VEC3_NEAR(goal, 1, 2, 13, 1e-5);
  float dir[3];  // the goal plus the distance along the view lands on the target
  gvCameraDirection(60, 45, dir);
  gvOrbitGoal(target, 10, 60, 45, goal);
  EXPECT_VEC3_NEAR(goal, 1 - 10 * dir[0], 2 - 10 * dir[1], 3 - 10 * dir[2], 1e-5);
}

TEST(RenderCameraMath, GlideRateAndZoomFloor) {
  EXPECT_NEAR(gvGlideRate(1.0 / 60.0), 0.05f, 1e-6);
  for (double dt : {0.0, -1.0, 1e-9}) {  // a zero frame time still glides
    float r = gvGlideRate(dt);
    EXPECT_GT(r, 0.0f) << dt;
    EXPECT_LT(r, 0.01f) << dt;
  }
  EXPECT_FLOAT_EQ(gvOrbitScale(10, 1.5f), 15);
  EXPECT_GT(gvOrbitScale(10, 1 + 0.2f * -10), 0.0f);  // a rate of -10 would flip through the target
  EXPECT_GT(gvOrbitScale(10, 1 + 0.005f * -400), 0.0f);
}

TEST(RenderCameraMath, LookAtIsAValidViewAtEveryTiltAndBothPoles) {
  float eye[3] = {-27, -25, 9};
  for (float tilt : {0.0f, 1e-4f, 30.0f, 90.0f, 179.9999f, 180.0f})
    for (float heading : {0.0f, 90.0f, 217.0f}) {
      float dir[3];
      gvCameraDirection(tilt, heading, dir);
      GVmat4 v = gvLookAt(eye, dir, heading);
      for (float x : v.m) ASSERT_TRUE(std::isfinite(x)) << tilt << "/" << heading;
      float p[3], out[3];
      gvMatPoint(v, eye, out);  // the eye goes to the origin
      EXPECT_VEC3_NEAR(out, 0, 0, 0, 1e-4);
      for (int i = 0; i < 3; i++) p[i] = eye[i] + dir[i];
      gvMatPoint(v, p, out);  // one unit ahead is on -z
      EXPECT_VEC3_NEAR(out, 0, 0, -1, 1e-4) << tilt << "/" << heading;
      for (int c = 0; c < 3; c++) {  // rotation part orthonormal
        float len = std::sqrt(v.m[c] * v.m[c] + v.m[4 + c] * v.m[4 + c] + v.m[8 + c] * v.m[8 + c]);
        EXPECT_NEAR(len, 1.0f, 1e-5);
      }
    }
  // Straight down, the top of the image is the heading; straight up, the opposite.
  float dir[3];
  gvCameraDirection(0, 90, dir);
  GVmat4 v = gvLookAt(eye, dir, 90);
  float ahead[3] = {eye[0] + 1, eye[1], eye[2] - 5}, out[3];
  gvMatPoint(v, ahead, out);
  EXPECT_GT(out[1], 0.9f);  // +x is up on the screen
  gvCameraDirection(180, 90, dir);
  v = gvLookAt(eye, dir, 90);
  float above[3] = {eye[0] + 1, eye[1], eye[2] + 5};
  gvMatPoint(v, above, out);
  EXPECT_LT(out[1], -0.9f);
}

TEST(RenderCameraMath, RigidInverseUndoesTheView) {
  float eye[3] = {3, -4, 5}, dir[3];
  gvCameraDirection(70, 20, dir);
  GVmat4 v = gvLookAt(eye, dir, 20);
  GVmat4 id = gvMatMul(gvMatInverseRigid(v), v);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5) << i;
}

class RenderCameraUpdate : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    c = cam();
    ASSERT_EQ(d->map.currentCam, c);
  }
  GVnode* c = nullptr;
};

TEST_F(RenderCameraUpdate, RatesTurnAFreeCameraInPlaceAndMoveItRelativeToItsHeading) {
  c->rotate[0] = 90;
  c->rotate[1] = 90;
  gvNodeRareFor(c)->proximity[0] = 0;
  float start[3] = {c->translate[0], c->translate[1], c->translate[2]};
  c->translate_rate[1] = 2;  // forward
  gvCameraUpdate(c, d);
  EXPECT_VEC3_NEAR(c->translate, start[0] + 2, start[1], start[2], 1e-4);  // heading 90 is +x
  EXPECT_VEC3_NEAR(gvNodeRareOf(c).rotate_vec, 1, 0, 0, 1e-5);
  c->translate_rate[1] = 0;
  c->translate_rate[2] = -2;  // down at half rate
  gvCameraUpdate(c, d);
  EXPECT_NEAR(c->translate[2], start[2] - 1, 1e-4);
  c->translate_rate[2] = 0;
  c->rotate_rate[1] = 400;  // one step of more than a turn stays in range
  gvCameraUpdate(c, d);
  EXPECT_NEAR(c->rotate[1], 130, 1e-3);
}

TEST_F(RenderCameraUpdate, AFloorHoldsWhateverTheRates) {
  gvNodeRareFor(c)->proximity[0] = 0;
  c->trigger_lo[2] = 1;
  c->set_lo[2] = 2;
  c->translate_rate[2] = -50;
  for (int i = 0; i < 5; i++) gvCameraUpdate(c, d);
  EXPECT_FLOAT_EQ(c->translate[2], 2);
}

TEST_F(RenderCameraUpdate, OrbitingCameraTurnsAroundTheTargetAndZoomsWithoutFlipping) {
  GVnode* p = node(nullptr, kGVtopoPin, 10, 10, 0);
  gvSetActiveNode(p, d);
  draw();  // the pin's world position
  gvSetCameraTarget(d);
  GVnav& nav = d->io.window.nav;
  EXPECT_EQ(nav.flyTo, 1);
  float d0 = gvNodeRareOf(c).proximity[0];
  EXPECT_NEAR(d0, gvDist3(c->translate, nav.target), 1e-3);  // starts orbiting from where it is
  nav.flyTo = 0;  // locked to the goal
  c->rotate_rate[1] = 10;
  for (int i = 0; i < 3; i++) gvCameraUpdate(c, d);
  gvCameraOrbit(c, d);
  EXPECT_NEAR(gvDist3(c->translate, p->worldPos), d0, 1e-3);
  c->rotate_rate[1] = 0;
  // A strongly negative zoom rate shrinks the distance but never through the target.
  c->translate_rate[2] = -40;
  gvCameraUpdate(c, d);
  EXPECT_GT(gvNodeRareOf(c).proximity[0], 0.0f);
  EXPECT_LT(gvNodeRareOf(c).proximity[0], d0);
  // Shrinking stops once the distance is not above the rate's size.
  gvNodeRareFor(c)->proximity[0] = 30;
  gvCameraUpdate(c, d);
  EXPECT_FLOAT_EQ(gvNodeRareOf(c).proximity[0], 30);
}

TEST_F(RenderCameraUpdate, GlideCoversAShareOfTheWayEachFrameThenLocks) {
  GVnode* p = node(nullptr, kGVtopoPin, 50, 0, 0);
  gvSetActiveNode(p, d);
  draw();
  gvNodeRareFor(c)->proximity[0] = 20;
  gvSetCameraTarget(d);
  d->io.timing.deltaTime = 1.0 / 60.0;
  float goal[3];
  gvOrbitGoal(p->worldPos, 20, c->rotate[0], c->rotate[1], goal);
  float before = gvDist3(c->translate, goal);
  gvCameraOrbit(c, d);
  EXPECT_NEAR(gvDist3(c->translate, goal), 0.95f * before, 1e-3 * before);
  for (int i = 0; i < 400 && d->io.window.nav.flyTo; i++) gvCameraOrbit(c, d);
  EXPECT_EQ(d->io.window.nav.flyTo, 0);
  gvCameraOrbit(c, d);
  EXPECT_VEC3_NEAR(c->translate, goal[0], goal[1], goal[2], 1e-4);
}

TEST_F(RenderCameraUpdate, OnlyTheCurrentCameraOrbits) {
  GVnode* other = c->child[0];
  GVnode* p = node(nullptr, kGVtopoPin, 10, 10, 0);
  gvSetActiveNode(p, d);
  draw();
  gvNodeRareFor(other)->proximity[0] = 5;
  other->translate_rate[0] = 1;
  float x0 = other->translate[0];
  gvCameraUpdate(other, d);
  EXPECT_NE(other->translate[0], x0);  // moved by its rate, not locked to an orbit
  EXPECT_FLOAT_EQ(gvNodeRareOf(other).proximity[0], 5);
}

TEST_F(RenderCameraUpdate, SetTargetWithoutCurrentCameraOrTargetDoesNothing) {
  d->map.currentPin = nullptr;
  gvSetCameraTarget(d);
  EXPECT_EQ(d->io.window.nav.flyTo, 0);
  GVnode* p = node(nullptr, kGVtopoPin);
  gvSetActiveNode(p, d);
  d->map.currentCam = nullptr;
  gvSetCameraTarget(d);
  EXPECT_EQ(d->io.window.nav.flyTo, 0);
}

TEST_F(RenderCameraUpdate, MouseModesSteerTheActiveCamera) {
  gvSetActiveNode(c, d);
  gvNodeRareFor(c)->proximity[0] = 0;
  c->rotate[0] = 90;
  c->rotate[1] = 0;
  d->io.mouse.cam_mode = kGVcamModeExamine;
  d->io.mouse.dx = 10;
  d->io.mouse.dy = 5;
  gvCameraUpdate(c, d);
  EXPECT_NEAR(c->rotate[0], 89, 1e-4);
  EXPECT_NEAR(c->rotate[1], 2, 1e-4);
  // Fly: forward at the fly speed along the heading, orbit switched off.
  gvNodeRareFor(c)->proximity[0] = 12;
  d->io.mouse.cam_mode = kGVcamModeFly;
  d->io.mouse.dx = 0;
  d->io.mouse.dy = -500;  // speed += 1
  float y0 = c->translate[1];
  gvCameraUpdate(c, d);
  EXPECT_FLOAT_EQ(gvNodeRareOf(c).proximity[0], 0);
  EXPECT_NEAR(d->io.window.nav.flySpeed, 1.0f, 1e-5);
  EXPECT_NEAR(c->translate[1] - y0, std::cos(2 / 57.29578) * 1.0, 1e-3);
}

TEST_F(RenderCameraUpdate, MouseSmoothingAveragesTenFramesAndFlyKeepsTheXDistance) {
  GVnav& nav = d->io.window.nav;
  for (int i = 0; i < 10; i++) {
    nav.accumX = 10;
    nav.accumY = 20;
    gvMouseSmooth(d);
  }
  EXPECT_FLOAT_EQ(d->io.mouse.dx, 10);
  EXPECT_FLOAT_EQ(d->io.mouse.dy, 20);
  EXPECT_EQ(nav.accumX, 0);
  nav.accumX = 30;
  gvMouseSmooth(d);  // one new slot of 30, one old slot of 10 dropped
  EXPECT_FLOAT_EQ(d->io.mouse.dx, 12);
  EXPECT_FLOAT_EQ(d->io.mouse.dy, 18);
  d->io.mouse.cam_mode = kGVcamModeFly;
  nav.accumX = 7;
  gvMouseSmooth(d);
  EXPECT_EQ(nav.accumX, 7);  // the joystick distance stays
  EXPECT_EQ(nav.accumY, 0);
}
