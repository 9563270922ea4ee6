// Pure decisions of the drawing and the frame without a window: blending, identity colours,
// which list a geometry draws, list names per block, cube winding, projection, and the frame's
// handling of the camera, reshapes and subsampling.
#include <GL/gl.h>
#include <GL/glu.h>

#include <string>

#include "render/draw_math.h"
#include "render/matrix.h"
#include "render/shapes.h"
#include "render_fixture.h"
#include "test_support.h"

// Modes outside the table, 7 and -1 here, still blend: they take the same factors as mode 1 but
// have an empty name. Only mode 0 switches blending off.
TEST(RenderDrawMath, BlendTableByAlphaMode) {
  struct Case { int mode; bool on; unsigned src, dst; const char* name; } cases[] = {
      {0, false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, "OFF"},
      {1, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, "Subtractive"},
      {2, true, GL_SRC_ALPHA, GL_DST_COLOR, "Additive"},
      {3, true, GL_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA, "Dark"},
      {7, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, ""},
      {-1, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, ""}};
  for (const Case& c : cases) {
    GVblend b = gvBlendFor(c.mode);
    EXPECT_EQ(b.enabled, c.on) << c.mode;
    // Factors are compared only where blending is on, so the pair listed for mode 0 is never
    // checked.
    if (c.on) {
      EXPECT_EQ(b.src, c.src) << c.mode;
      EXPECT_EQ(b.dst, c.dst) << c.mode;
    }
    EXPECT_STREQ(gvBlendName(c.mode), c.name);
  }
}

// An id is split into base 256 digits with red the highest: 4002199 = 61 * 65536 + 17 * 256 + 151.
// The rows around 255/256 and 65535/65536 check the carry from one channel to the next.
TEST(RenderDrawMath, IdentityColoursCarryEveryIdExactly) {
  struct Case { int id; uint8_t r, g, b; } cases[] = {
      {0, 0, 0, 0}, {1, 0, 0, 1}, {255, 0, 0, 255}, {256, 0, 1, 0}, {65535, 0, 255, 255},
      {65536, 1, 0, 0}, {4002199, 61, 17, 151}};
  for (const Case& c : cases) {
    uint8_t rgba[4];
    gvIdentityColor(c.id, rgba);
    EXPECT_EQ(rgba[0], c.r) << c.id;
    EXPECT_EQ(rgba[1], c.g) << c.id;
    EXPECT_EQ(rgba[2], c.b) << c.id;
    EXPECT_EQ(rgba[3], 255);
    // The way back must ignore alpha, which is 255 for each id, or the sum would no longer match.
    EXPECT_EQ(gvIdentityId(rgba), c.id);
  }
}

// Most wireframe codes step up to the odd code after them (0 to 1, 18 to 19), but 17 steps down to
// 16. A plain "set the lowest bit" would break 16, 20, 1000 and 1002, which must stay as they are.
TEST(RenderDrawMath, PickPassDrawsWireframesAsSolidsButNeverSwapsModels) {
  struct Case { int code, pick; } cases[] = {{0, 1},   {1, 1},   {2, 3},   {6, 7},    {14, 15},   {16, 16},
                                             {17, 16}, {18, 19}, {19, 19}, {20, 20},  {1000, 1000}, {1002, 1002}};
  for (const Case& c : cases) {
    EXPECT_EQ(gvGeometryListCode(c.code, true), c.pick) << c.code;
    EXPECT_EQ(gvGeometryListCode(c.code, false), c.code) << c.code;
  }
}

TEST(RenderDrawMath, ConesAndCylindersAreCentredAndPinsHangOnOtherTopologies) {
  for (int code : {4, 5, 18, 19}) {
    EXPECT_TRUE(gvGeometryDropsOneUnit(code, true)) << code;
    EXPECT_TRUE(gvGeometryDropsOneUnit(code, false)) << code;
  }
  // Codes 16 and 17 are the ones here whose drop depends on the flag; 4, 5, 18 and 19 drop with
  // either value.
  for (int code : {16, 17}) {
    EXPECT_FALSE(gvGeometryDropsOneUnit(code, true)) << code;
    EXPECT_TRUE(gvGeometryDropsOneUnit(code, false)) << code;
  }
  for (int code : {0, 1, 3, 7, 15, 1000}) EXPECT_FALSE(gvGeometryDropsOneUnit(code, false)) << code;
  for (int code : {1, 3, 19}) EXPECT_TRUE(gvGeometryHasTexCoords(code)) << code;
  for (int code : {0, 2, 5, 7, 16, 18}) EXPECT_FALSE(gvGeometryHasTexCoords(code)) << code;
  // A ratio of zero is replaced by 0.1, while 0.5 passes through unchanged.
  EXPECT_FLOAT_EQ(gvTorusRatio(0.0f), 0.1f);
  EXPECT_FLOAT_EQ(gvTorusRatio(0.5f), 0.5f);
}

// Row 0 of a face is its normal and rows 1 to 4 are its corners. At each corner the cross product
// of two consecutive edges must point the same way as the normal.
TEST(RenderDrawMath, CubeFacesWindCounterClockwiseFromOutside) {
  for (int f = 0; f < 6; f++) {
    const float(*q)[3] = kGVcubeFaces[f];
    const float* n = q[0];
    for (int c = 0; c < 4; c++) {
      const float* a = q[1 + c];
      // The modulo closes the loop: for c = 3 the three corners are rows 4, 1 and 2.
      const float* b = q[1 + (c + 1) % 4];
      const float* e = q[1 + (c + 2) % 4];
      float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {e[0] - b[0], e[1] - b[1], e[2] - b[2]};
      float cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      EXPECT_GT(cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2], 0.0f) << "face " << f << " corner " << c;
      // The winding check alone would pass a face whose normal and corner order were both
      // reversed; this one needs the corner on the normal's side of the origin.
      EXPECT_GT(a[0] * n[0] + a[1] * n[1] + a[2] * n[2], 0.0f) << "face " << f << " faces inwards";
    }
  }
}

TEST(RenderDrawMath, ProjectionMatchesGlu) {
  double proj[16];
  gvPerspective(35.0, 16.0 / 9.0, 0.2, 2000.0, proj);
  // The scale is the cotangent of half the 35 degree field of view, about 3.17; x is divided by
  // the 16:9 aspect as well.
  double f = 1.0 / std::tan(17.5 * 3.14159265358979323846 / 180.0);
  EXPECT_NEAR(proj[5], f, 1e-9);
  EXPECT_NEAR(proj[0], f * 9.0 / 16.0, 1e-9);
  float eye[3] = {-27, -25, 9}, dir[3] = {0.3f, 0.9f, -0.3f};
  GVmat4 v = gvLookAt(eye, dir, 30);
  int vp[4] = {0, 0, 960, 540};
  double mv[16];
  for (int i = 0; i < 16; i++) mv[i] = v.m[i];
  // The two vectors serve only as starting points. The offset puts the tested points in front of
  // the eye, at (-7, 5, 9) and (20.3, 30.9, -0.3); the eye itself has no projection, since its w
  // is 0.
  for (const float* p : {eye, dir}) {
    float q[3] = {p[0] + 20, p[1] + 30, p[2]};
    float ours[3];
    double gx, gy, gz;
    ASSERT_TRUE(gvProject(v, proj, vp, q, ours));
    ASSERT_EQ(gluProject(q[0], q[1], q[2], mv, proj, vp, &gx, &gy, &gz), GL_TRUE);
    EXPECT_NEAR(ours[0], gx, 1e-3);
    EXPECT_NEAR(ours[1], gy, 1e-3);
    // Depth runs from 0 to 1 rather than over hundreds of pixels, so its tolerance is tighter.
    EXPECT_NEAR(ours[2], gz, 1e-6);
  }
}

class RenderFrame : public RenderTest {};

TEST_F(RenderFrame, ListNamesStayInsideTheirBlockAndAMissingBlockDrawsNothing) {
  GVwindow& w = d->io.window;
  // A name is the block's base plus the code, so 100 + 1999 = 2099. Codes outside the block give
  // 0, which GL never uses as a list name.
  w.geometryListBase = 100;
  w.primitiveListBase = 0;  // its generation failed
  EXPECT_EQ(gvGeometryListName(d, 5), 105u);
  EXPECT_EQ(gvGeometryListName(d, 1999), 2099u);
  EXPECT_EQ(gvGeometryListName(d, 4096), 0u);
  EXPECT_EQ(gvGeometryListName(d, -1), 0u);
  EXPECT_EQ(gvPrimitiveListName(d, 5), 0u);  // not an alias of the geometry block's names
  w.primitiveListBase = 5000;
  EXPECT_EQ(gvPrimitiveListName(d, 17), 5017u);
  EXPECT_EQ(gvPrimitiveListName(d, 2000), 0u);
}

TEST_F(RenderFrame, MissingCurrentCameraIsRepairedWithItsMessage) {
  vt::TermCapture cap;
  d->map.currentCam = nullptr;
  draw();
  EXPECT_EQ(d->map.currentCam, cam());
  EXPECT_NE(cap.text().find("err 2354 - currentCam is NULL"), std::string::npos);
  // Cleared a second time because the draw above has already repaired it.
  d->map.currentCam = nullptr;
  gvGLResize(800, 600);  // the reshape repairs it the same way instead of crashing
  EXPECT_EQ(d->map.currentCam, cam());
}

TEST_F(RenderFrame, ReshapesPostFromTheFourthOnAndZeroHeightKeepsTheAspect) {
  GVwindow& w = d->io.window;
  // The fixture's setup has already resized once, so the count starts again here.
  w.reshapeCount = 0;
  vt::TermCapture cap;
  gvGLResize(800, 600);
  gvGLResize(801, 600);
  gvGLResize(802, 600);
  EXPECT_EQ(cap.text().find("Resize:"), std::string::npos);
  gvGLResize(640, 480);
  EXPECT_NE(cap.text().find("Resize: 640x480"), std::string::npos);
  GVcamera* rec = static_cast<GVcamera*>(cam()->data);
  EXPECT_FLOAT_EQ(rec->aspect_ratio, 640.0f / 480.0f);
  // Emptied so that the 640x480 message cannot satisfy the next search.
  cap.clear();
  w.screenshotMode = 1;
  gvGLResize(480, 270);
  EXPECT_EQ(cap.text().find("Resize:"), std::string::npos);
  w.screenshotMode = 0;
  gvGLResize(300, 0);
  // The kept aspect is that of the screenshot reshape: it posted no message but still updated the
  // camera.
  EXPECT_FLOAT_EQ(rec->aspect_ratio, 480.0f / 270.0f);
  for (double x : w.projection) EXPECT_TRUE(std::isfinite(x));
  w.fullscreen = 1;
  gvGLResize(1920, 1080);
  EXPECT_EQ(w.width, 1920);
  EXPECT_EQ(w.window_size_xy[0], 300);  // the windowed size is kept while full screen
}

TEST_F(RenderFrame, SubsampleDrawsEveryNthRootPin) {
  std::vector<GVnode*> pins;
  for (int i = 4; i <= 12; i++) pins.push_back(node(nullptr, kGVtopoPin, (float)i, 0, 0));
  // The loops use i as the root index, which holds only if the first new pin lands in slot 4.
  ASSERT_EQ(d->map.roots[4], pins[0]);
  // Drawing writes worldPos, so a z still at -99 marks a pin that was skipped. With a subsample of
  // 3, roots 4, 7 and 10 are drawn.
  for (GVnode* p : pins) p->worldPos[2] = -99;
  d->io.window.subsample = 3;
  draw();
  for (int i = 4; i <= 12; i++) {
    bool drawn = (i - 4) % 3 == 0;
    EXPECT_EQ(pins[i - 4]->worldPos[2] != -99, drawn) << "root " << i;
  }
  d->io.window.subsample = 0;  // out of range: every pin
  draw();
  // The marks were not set again, so this proves the point for the pins the first draw skipped.
  for (GVnode* p : pins) EXPECT_NE(p->worldPos[2], -99);
}

TEST_F(RenderFrame, ScreenPositionIsTheProjectedTagPoint) {
  GVnode* p = node(nullptr, kGVtopoPin, 0, 0, 0);
  draw();
  float origin[3] = {0, 0, 0}, s[3];
  GVmat4 view;
  // The window keeps the view as a plain array, while gvProject takes a GVmat4.
  for (int i = 0; i < 16; i++) view.m[i] = d->io.window.view[i];
  ASSERT_TRUE(gvProject(view, d->io.window.projection, d->io.window.viewport, origin, s));
  EXPECT_VEC3_NEAR(p->screenPos, s[0], s[1], s[2], 1e-3);
  EXPECT_GT(p->screenPos[2], 0.0f);
  EXPECT_LT(p->screenPos[2], 1.0f);
}

TEST_F(RenderFrame, LinksAreDrawnOnceAfterBothEndsAndTheirMarksCleared) {
  GVnode* a = node(nullptr, kGVtopoPin, 0, 0, 0);
  GVnode* b = node(nullptr, kGVtopoPin, 10, 0, 0);
  GVnode* l = gvNodeLink(d, b, a);
  ASSERT_NE(l, nullptr);
  draw();
  // The midpoint of the two pin heads.
  EXPECT_VEC3_NEAR(l->worldPos, 5, 0, 5, 1e-4);
  EXPECT_EQ(l->linkQueued, 0);
  EXPECT_EQ(d->io.links.linkPreQueCount, 0);
  EXPECT_EQ(d->io.links.linkQueCount, 0);
}

TEST_F(RenderFrame, ALinkWithoutItsFarEndIsReportedOnce) {
  GVnode* a = node(nullptr, kGVtopoPin, 0, 0, 0);
  GVnode* b = node(nullptr, kGVtopoPin, 10, 0, 0);
  GVnode* l = gvNodeLink(d, b, a);
  ASSERT_NE(l, nullptr);
  // The far end is cut by hand and gvDrawLink called directly, so no frame or queue takes part.
  l->child[0] = nullptr;
  vt::TermCapture cap;
  for (int i = 0; i < 5; i++) gvDrawLink(l, d);
  std::string out = cap.text();
  EXPECT_NE(out.find("err 7422 - link parent missing"), std::string::npos);
  // The first and last match being the same position means the message appears exactly once in
  // five calls.
  EXPECT_EQ(out.find("err 7422"), out.rfind("err 7422"));
  // Restored so that teardown frees a complete link.
  l->child[0] = b;
}
