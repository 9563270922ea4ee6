// Headless drawing tests: the default scene in a fresh record, drawn with GL switched off so
// that placement, positions and the camera run exactly as in a frame, without a window.
#pragma once

#include <cmath>
#include <string>

#include "record_fixture.h"
#include "render/camera.h"
#include "render/render.h"
#include "scene/scene.h"
#include "scene/tree.h"

class RenderTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    gvRenderDefaults(d);
    gvDefaultScene(d);
    gvHudRootNew(d);
    ASSERT_EQ(gvLinkQueuesInit(d), 0);
    d->io.window.glOff = 1;
    d->io.mouse.pick_mode = 3;
    gvGLResize(960, 540);
    gvCameraUpdate(cam(), d);  // the view direction, as the first frame's update leaves it
  }
  void TearDown() override {
    gvSceneFree(d);
    RecordTest::TearDown();
  }
  GVnode* node(GVnode* parent, int topo, float tx = 0, float ty = 0, float tz = 0, int type = kGVnodeTypePin) {
    GVnode* n = gvNodeNew(parent, d, type);
    n->topo = topo;
    n->translate[0] = tx;
    n->translate[1] = ty;
    n->translate[2] = tz;
    return n;
  }
  void draw() { gvDrawFrame(d); }
  GVnode* grid() { return d->map.roots[kGVrootGrid]; }
  GVnode* cam() { return d->map.roots[kGVrootCamera]; }
};

inline int vtCount(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) n++;
  return n;
}

inline float gvDist3(const float a[3], const float b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

inline ::testing::AssertionResult vtVecNear(const float* v, double x, double y, double z, double tol) {
  if (std::fabs(v[0] - x) <= tol && std::fabs(v[1] - y) <= tol && std::fabs(v[2] - z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << v[0] << ", " << v[1] << ", " << v[2] << ") is not (" << x << ", " << y
                                       << ", " << z << ") within " << tol;
}
#define EXPECT_VEC3_NEAR(v, x, y, z, tol) EXPECT_TRUE(vtVecNear((v), (x), (y), (z), (tol)))
