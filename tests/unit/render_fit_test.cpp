// Framing without a window: the distance found holds every corner of the box inside the part of
// the view it was given, and no farther than it needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "render/camera.h"
#include "render/fit.h"
#include "render/matrix.h"

namespace {
// The corners' normalised device x and y for a camera at distance d behind target along (tilt, heading).
void cornersNdc(const GVbox& b, const float target[3], float d, float tilt, float heading, float fov, float aspect,
                float lo[2], float hi[2]) {
  float dir[3], eye[3];
  gvCameraDirection(tilt, heading, dir);
  gvOrbitGoal(target, d, tilt, heading, eye);
  GVmat4 view = gvLookAt(eye, dir, heading);
  double proj[16];
  gvPerspective(fov, aspect, 0.2, 100000.0, proj);
  int vp[4] = {0, 0, 2, 2};  // window pixels equal NDC + 1
  lo[0] = lo[1] = 1e9f;
  hi[0] = hi[1] = -1e9f;
  for (int c = 0; c < 8; c++) {
    float p[3] = {c & 1 ? b.hi[0] : b.lo[0], c & 2 ? b.hi[1] : b.lo[1], c & 4 ? b.hi[2] : b.lo[2]}, s[3];
    ASSERT_TRUE(gvProject(view, proj, vp, p, s));
    for (int k = 0; k < 2; k++) lo[k] = std::min(lo[k], s[k] - 1), hi[k] = std::max(hi[k], s[k] - 1);
  }
}
}  // namespace

TEST(Fit, TheBoxFillsThePartOfTheViewItIsGiven) {
  struct Case {
    GVbox box;
    float free[4];
  } cases[4];
  float boxes[4][6] = {{-180, -90, 0, 180, 90, 90}, {500, -310, 0, 520, -300, 0}, {0, 0, 0, 1, 1, 40}, {-5, -5, -5, 5, 5, 5}};
  float frees[4][4] = {{-1, -1, 1, 1}, {-0.6f, -0.8f, 0.5f, 1}, {-1, -1, 1, 1}, {-0.2f, -0.2f, 0.9f, 0.9f}};
  for (int i = 0; i < 4; i++) {
    float a[3] = {boxes[i][0], boxes[i][1], boxes[i][2]}, b[3] = {boxes[i][3], boxes[i][4], boxes[i][5]};
    cases[i].box.add(a);
    cases[i].box.add(b);
    for (int k = 0; k < 4; k++) cases[i].free[k] = frees[i][k];
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box.hi[0]);
    float target[3];
    float d = gvFitDistance(c.box, kGVfitTilt, kGVfitHeading, 35.0f, 16.0f / 9.0f, c.free, target);
    float lo[2], hi[2];
    cornersNdc(c.box, target, d, kGVfitTilt, kGVfitHeading, 35.0f, 16.0f / 9.0f, lo, hi);
    // Inside the free part (the centring is exact at the target's depth: a little slack).
    EXPECT_GE(lo[0], c.free[0] - 0.05f);
    EXPECT_LE(hi[0], c.free[2] + 0.05f);
    EXPECT_GE(lo[1], c.free[1] - 0.05f);
    EXPECT_LE(hi[1], c.free[3] + 0.05f);
    // And filling it: across or up, the box spans most of what it was given.
    float share = std::max((hi[0] - lo[0]) / (c.free[2] - c.free[0]), (hi[1] - lo[1]) / (c.free[3] - c.free[1]));
    EXPECT_GT(share, 0.6f);
  }
}
