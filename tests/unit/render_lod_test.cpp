// The level of detail without a window: which level a shape gets by where it is and how big it
// projects, the coarse meshes' winding and normals, and the roots' screen bounds.
#include <cmath>

#include "render/lod.h"
#include "render/matrix.h"
#include "record_fixture.h"
#include "scene/node.h"
#include "test_support.h"

namespace {

// The eye at the origin looking down -z, 35 degrees tall, 960 x 540 pixels, clip 0.2 .. 2000.
GVlodView testView() {
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double proj[16];
  gvPerspective(35.0, 960.0 / 540.0, 0.2, 2000.0, proj);
  static const int kViewport[4] = {0, 0, 960, 540};
  return gvLodViewOf(kIdentity, proj, kViewport, 540);
}

GVmat4 at(float x, float y, float z, float s = 1.0f) {
  GVmat4 m = gvMatIdentity();
  gvMatTranslate(m, x, y, z);
  gvMatScale(m, s, s, s);
  return m;
}

const float kPxPerUnit = 270.0f / std::tan(17.5f / kGVdegPerRad);  // at depth 1

}  // namespace

// The pass keeps its batches and bounds in the record; GL stays off, as with no window.
class RenderLod : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    d->io.window.glOff = 1;
  }
};

TEST_F(RenderLod, LevelsFollowTheProjectedSizeAndTheView) {
  GVlodView v = testView();
  ASSERT_TRUE(v.ok);
  GVlodShape sphere = gvLodShapeOf(3, 0.1f);  // radius 1, width 2
  // Where the coarse sphere's outline strays a pixel from the full one.
  float coarseDepth = 2.0f * kPxPerUnit * sphere.coarseError / kGVlodErrorPixels;
  float pointDepth = 2.0f * kPxPerUnit / kGVlodPointPixels;
  struct Case {
    GVmat4 k;
    GVlodLevel level;
    const char* what;
  } cases[] = {
      {at(0, 0, -10), kGVlodFull, "near, in the middle"},
      {at(0, 0, -coarseDepth * 0.9f), kGVlodFull, "just wider than the coarse threshold"},
      {at(0, 0, -coarseDepth * 1.1f), kGVlodCoarse, "just narrower"},
      {at(0, 0, -pointDepth * 1.1f), kGVlodPoint, "under a pixel"},
      {at(0, 0, -10, 0.002f), kGVlodPoint, "near but tiny"},
      {at(0, 0, 10), kGVlodCulled, "behind the eye"},
      {at(0, 0, -2500), kGVlodCulled, "beyond the far plane"},
      {at(100, 0, -10), kGVlodCulled, "far to the right"},
      {at(0, -100, -10), kGVlodCulled, "far below"},
      {at(0, 0, -0.5f), kGVlodFull, "the eye inside the bounds"},
      {at(0, 0, -1999.5f), kGVlodPoint, "straddling the far plane"},
  };
  for (const Case& c : cases) {
    GVlodPlace p = gvLodPlaceOf(v, c.k, sphere);
    EXPECT_EQ(p.level, c.level) << c.what;
  }
  // A shape half off the edge of the view is still drawn.
  float depth = 50.0f, edge = depth * std::tan(17.5f / kGVdegPerRad) * 960.0f / 540.0f;
  EXPECT_NE(gvLodPlaceOf(v, at(edge + 0.9f, 0, -depth), sphere).level, kGVlodCulled);
  // The eye inside: no circle to trust.
  EXPECT_TRUE(std::isinf(gvLodPlaceOf(v, at(0, 0, -0.5f), sphere).r));
}

// A pin takes the cheapest form whose outline stays within a pixel of the full drawing: under a
// pixel a point, small, upright and wholly in the window a sprite, else by its width the coarse
// pin, the middle pin or the full one.
TEST_F(RenderLod, APinTakesTheCheapestFormWithinAPixelOfItsFullDrawing) {
  GVlodView v = testView();
  GVlodShape pin = gvLodShapeOf(16, 0.1f);
  ASSERT_TRUE(pin.sprite);
  auto depthFor = [&](float widthPx) { return pin.width * kPxPerUnit / widthPx; };
  auto turned = [](GVmat4 m, float degrees = 30.0f) {
    gvMatRotateX(m, degrees);
    return m;
  };
  float coarseWidth = kGVlodErrorPixels / pin.coarseError;
  ASSERT_GT(pin.middleError, 0.0f);
  float middleWidth = kGVlodErrorPixels / pin.middleError;
  float spriteWidth = kGVlodSpritePixels / pin.radius;  // the bounds' radius at the sprites' limit
  struct Case {
    GVmat4 k;
    GVlodLevel level;
    const char* what;
  } cases[] = {
      {at(0, 0, -depthFor(spriteWidth), 0.005f), kGVlodPoint, "under a pixel across"},
      {at(0, 0, -depthFor(spriteWidth * 0.9f)), kGVlodSprite, "small and upright"},
      {at(0, 0, -depthFor(spriteWidth * 0.9f), 0.5f), kGVlodSprite, "nearer but smaller"},
      {turned(at(0, 0, -depthFor(spriteWidth * 0.9f))), kGVlodMiddle, "small but turned"},
      {at(0, 0, -depthFor(spriteWidth * 1.1f)), kGVlodMiddle, "a little too big for a sprite"},
      {turned(at(0, 0, -depthFor(coarseWidth * 0.9f))), kGVlodCoarse, "narrow enough for the coarse pin"},
      {turned(at(0, 0, -depthFor(coarseWidth * 1.2f))), kGVlodMiddle, "too wide for the coarse pin"},
      // Lying across the view, the bounds' centre at the frame's depth.
      {turned(at(0, 0, -depthFor(middleWidth * 0.9f)), 90.0f), kGVlodMiddle, "narrow enough for the middle pin"},
      {turned(at(0, 0, -depthFor(middleWidth * 1.2f)), 90.0f), kGVlodFull, "too wide for the middle pin"},
  };
  for (const Case& c : cases) EXPECT_EQ(gvLodPlaceOf(v, c.k, pin).level, c.level) << c.what;
  // A sprite is clipped by its centre: one reaching past the window's edge is still a sprite,
  // one whose centre is past it a mesh.
  float depth = depthFor(spriteWidth * 0.5f), edge = depth * std::tan(17.5f / kGVdegPerRad) * 960.0f / 540.0f;
  GVlodPlace in = gvLodPlaceOf(v, at(edge * 0.5f, 0, -depth), pin);
  float nearer = (depth - pin.centreZ) / depth;  // the pin stands towards the eye: its centre is nearer
  GVlodPlace across = gvLodPlaceOf(v, at(edge * nearer * 0.97f, 0, -depth), pin);
  GVlodPlace out = gvLodPlaceOf(v, at(edge * nearer * 1.02f, 0, -depth), pin);
  EXPECT_EQ(in.level, kGVlodSprite);
  EXPECT_GT(across.x + across.r, 960.0f);  // its square reaches past the edge
  EXPECT_EQ(across.level, kGVlodSprite);
  EXPECT_EQ(out.level, kGVlodMiddle);
  // Its slant is where the eye sees it: x and y over the depth.
  EXPECT_NEAR(in.ax, edge * 0.5f / (depth - pin.centreZ), 1e-4f);  // the pin stands towards the eye
  EXPECT_NEAR(in.scale, 1.0f, 1e-6f);
  EXPECT_EQ(gvLodPlaceOf(v, turned(at(0, 0, -depth)), pin).scale, 0.0f);
}

TEST_F(RenderLod, OnlySolidPlainShapesGetACoarseShapeAndModelsAreNeverTouched) {
  GVlodView v = testView();
  float depth = 2.0f * kPxPerUnit / 8.0f * 1.5f;  // shapes two units wide are 2.7 pixels across
  GVmat4 turned = at(0, 0, -depth * 2.0f);
  gvMatRotateX(turned, 30.0f);  // a turned pin gets no sprite
  for (int code : {1, 3, 5, 11, 16, 19}) {
    GVlodShape s = gvLodShapeOf(code, 0.1f);
    EXPECT_TRUE(s.known && s.coarse) << code;
    EXPECT_EQ(gvLodPlaceOf(v, turned, s).level, kGVlodCoarse) << code;
    EXPECT_EQ(s.sprite, code == 16) << code;
  }
  // The cube and the octahedron are their own coarse meshes: coarse however big.
  for (int code : {1, 11}) EXPECT_EQ(gvLodPlaceOf(v, at(0, 0, -10), gvLodShapeOf(code, 0.1f)).level, kGVlodCoarse) << code;
  for (int code : {0, 2, 4, 6, 7, 8, 9, 10, 12, 13, 14, 15, 17, 18}) {
    GVlodShape s = gvLodShapeOf(code, 0.1f);
    EXPECT_TRUE(s.known && !s.coarse) << code;
    EXPECT_EQ(gvLodPlaceOf(v, at(0, 0, -depth * 2.0f), s).level, kGVlodFull) << code;
  }
  for (int code : {20, 999, 1000, 1500, -1}) {
    GVlodShape s = gvLodShapeOf(code, 0.1f);
    EXPECT_FALSE(s.known) << code;
    EXPECT_EQ(gvLodPlaceOf(v, at(0, 0, -1e4f), s).level, kGVlodFull) << code;  // not even culled
  }
  // A fat torus is bigger than a thin one.
  EXPECT_GT(gvLodShapeOf(7, 2.0f).radius, gvLodShapeOf(7, 0.1f).radius);
  EXPECT_FALSE(gvLodShapeOf(7, NAN).known);
}

TEST_F(RenderLod, AProjectionThatIsNotAPlainPerspectiveLeavesEverythingFull) {
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  static const int kViewport[4] = {0, 0, 960, 540};
  double ortho[16] = {0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, -0.001, 0, 0, 0, 0, 1};
  GVlodView v = gvLodViewOf(kIdentity, ortho, kViewport, 540);
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(gvLodPlaceOf(v, at(0, 0, 10), gvLodShapeOf(3, 0.1f)).level, kGVlodFull);
  double proj[16];
  gvPerspective(35.0, 1.0, 0.2, 2000.0, proj);
  static const int kNone[4] = {0, 0, 0, 0};
  EXPECT_FALSE(gvLodViewOf(kIdentity, proj, kNone, 0).ok);  // no window yet
}

// Every coarse triangle, and the middle pin's, faces outwards (back faces are culled, so a wrong
// winding would hide it) and lies where its shape does; normals follow a scaled and turned frame
// as GL's would.
TEST_F(RenderLod, CoarseMeshesFaceOutwardsInTheirNodesColour) {
  struct Case {
    int code;
    float centreZ;  // a point inside the solid
    bool middle;    // the middle mesh rather than the coarse one
  } cases[] = {{1, 0.0f, false},  {3, 0.0f, false}, {5, 1.0f, false}, {11, 0.0f, false},
               {16, 4.0f, false}, {19, 1.0f, false}, {16, 4.0f, true}};
  const unsigned char rgba[4] = {10, 20, 30, 255};
  for (const Case& c : cases) {
    GVmat4 k = gvMatIdentity();
    gvMatTranslate(k, 5.0f, -3.0f, 2.0f);
    gvMatRotateZ(k, 30.0f);
    gvMatScale(k, 2.0f, 2.0f, 0.5f);
    gvLodBegin(nullptr);
    if (c.middle) gvLodAddMiddle(c.code, k, rgba);
    else gvLodAddCoarse(c.code, k, rgba);
    int nv = 0, ni = 0;
    const GVlodVertex* v = gvLodCoarseVertices(&nv);
    const unsigned* idx = gvLodCoarseIndices(&ni);
    gvLodFlush(nullptr);
    ASSERT_GT(nv, 0) << c.code;
    ASSERT_GT(ni, 0) << c.code;
    ASSERT_EQ(ni % 3, 0);
    EXPECT_LE(ni / 3, c.middle ? 100 : 24) << c.code << ": a few triangles";
    float inside[3] = {0.0f, 0.0f, c.centreZ}, centre[3];
    gvMatPoint(k, inside, centre);
    GVlodShape s = gvLodShapeOf(c.code, 0.1f);
    for (int i = 0; i < nv; i++) {
      EXPECT_EQ(v[i].rgba[0], 10);
      EXPECT_EQ(v[i].rgba[2], 30);
      float local[3] = {0.0f, 0.0f, s.centreZ}, bc[3];
      gvMatPoint(k, local, bc);
      float d = std::sqrt((v[i].xyz[0] - bc[0]) * (v[i].xyz[0] - bc[0]) + (v[i].xyz[1] - bc[1]) * (v[i].xyz[1] - bc[1]) +
                          (v[i].xyz[2] - bc[2]) * (v[i].xyz[2] - bc[2]));
      EXPECT_LE(d, s.radius * 2.0f + 1e-3f) << c.code << " vertex " << i << " outside the bounds";
    }
    for (int t = 0; t < ni; t += 3) {
      const float* a = v[idx[t]].xyz;
      const float* b = v[idx[t + 1]].xyz;
      const float* e = v[idx[t + 2]].xyz;
      float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {e[0] - a[0], e[1] - a[1], e[2] - a[2]};
      float f[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      float out[3] = {a[0] - centre[0], a[1] - centre[1], a[2] - centre[2]};
      EXPECT_GT(f[0] * out[0] + f[1] * out[1] + f[2] * out[2], 0.0f) << c.code << " triangle " << t / 3;
      float n[3] = {0, 0, 0};
      for (int j = 0; j < 3; j++)
        for (int q = 0; q < 3; q++) n[q] += v[idx[t + j]].normal[q];
      EXPECT_GT(n[0] * f[0] + n[1] * f[1] + n[2] * f[2], 0.0f) << c.code << " normals turned in";
    }
  }
}

TEST_F(RenderLod, TreeBoundsHoldEveryMemberAndSayWhenTheyCannot) {
  GVlodView v = testView();
  static GVnode node;  // only its id is read
  node.id = 77;
  const GVnode* root = &node;
  gvLodBegin(nullptr);
  gvLodTreeBegin();
  GVlodPlace a = gvLodPlaceOf(v, at(-2, 0, -30), gvLodShapeOf(3, 0.1f));
  GVlodPlace b = gvLodPlaceOf(v, at(3, 1, -30), gvLodShapeOf(3, 0.1f));
  GVlodPlace off = gvLodPlaceOf(v, at(0, 0, 30), gvLodShapeOf(3, 0.1f));
  gvLodTreeAdd(a);
  gvLodTreeAdd(b);
  gvLodTreeAdd(off);  // culled: adds nothing
  gvLodTreeEnd(9, root, a.level);
  int levels[kGVlodLevels];
  gvLodLevelCounts(levels);
  EXPECT_EQ(levels[kGVlodFull], 2);
  EXPECT_EQ(levels[kGVlodCulled], 1);
  gvLodTreeBegin();
  gvLodTreeAdd(off);
  gvLodTreeEnd(10, root, off.level);
  gvLodTreeBegin();
  gvLodTreeAdd(a);
  gvLodTreeUnknown();
  gvLodTreeEnd(11, root, a.level);
  gvLodFlush(nullptr);
  const GVrootScreenBounds* r = gvLodRootBounds(9);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->id, 77);
  EXPECT_EQ(r->known, 1);
  EXPECT_NEAR(r->x0, a.x - a.r, 1e-3);
  EXPECT_NEAR(r->x1, b.x + b.r, 1e-3);
  EXPECT_NEAR(r->y0, std::fmin(a.y - a.r, b.y - b.r), 1e-3);
  EXPECT_NEAR(r->y1, std::fmax(a.y + a.r, b.y + b.r), 1e-3);
  EXPECT_LT(a.x, 480.0f);
  EXPECT_GT(b.x, 480.0f);
  const GVrootScreenBounds* none = gvLodRootBounds(10);
  ASSERT_NE(none, nullptr);
  EXPECT_GT(none->x0, none->x1);  // nothing in view: empty
  ASSERT_NE(gvLodRootBounds(11), nullptr);
  EXPECT_EQ(gvLodRootBounds(11)->known, 0);
  EXPECT_EQ(gvLodRootBounds(12), nullptr);
  EXPECT_EQ(gvLodRootBounds(-1), nullptr);
  // The next pass does not vouch for what it did not write.
  gvLodBegin(nullptr);
  gvLodFlush(nullptr);
  EXPECT_EQ(gvLodRootBounds(9), nullptr);
}

// Far more coarse shapes and points than one batch holds: drawn batch by batch (here, with no
// window, dropped), counted whole, and the store never written past its end.
TEST_F(RenderLod, BatchesOfAnySizeAreCountedWhole) {
  const unsigned char rgba[4] = {1, 2, 3, 255};
  GVmat4 k = at(0, 0, -100);
  float p[3] = {0, 0, 0};
  gvLodBegin(nullptr);
  for (int i = 0; i < 100000; i++) gvLodAddCoarse(i % 3 ? 16 : 1, k, rgba);
  for (int i = 0; i < 300000; i++) gvLodAddPoint(p, rgba);
  int points = 0, coarse = 0, nv = 0, ni = 0;
  gvLodCounts(&points, &coarse);
  EXPECT_EQ(coarse, 100000);
  EXPECT_EQ(points, 300000);
  gvLodCoarseVertices(&nv);
  gvLodCoarseIndices(&ni);
  EXPECT_LE(nv, 1 << 18);  // what is left for the flush is less than a batch
  EXPECT_EQ(ni % 3, 0);
  gvLodFlush(nullptr);
  gvLodCoarseVertices(&nv);
  EXPECT_EQ(nv, 0);
  gvLodAddCoarse(-1, k, rgba);  // codes with no coarse mesh add nothing
  gvLodAddCoarse(1000, k, rgba);
  gvLodCounts(&points, &coarse);
  EXPECT_EQ(coarse, 100000);
}

// A pin too thin for facets: tip, head and top on its axis, turned to the eye from any side, lit
// as seen from there.
TEST_F(RenderLod, AThinPinFacesTheEyeFromEverySide) {
  const unsigned char rgba[4] = {9, 8, 7, 255};
  GVmat4 k = gvMatIdentity();
  gvMatTranslate(k, 10.0f, 20.0f, 0.0f);
  gvMatRotateX(k, 30.0f);
  gvMatScale(k, 0.5f, 0.5f, 0.5f);
  float tip[3] = {10.0f, 20.0f, 0.0f};
  for (int side = 0; side < 8; side++) {
    float a = (float)side * 0.785398f;
    float eye[3] = {10.0f + 80.0f * std::cos(a), 20.0f + 80.0f * std::sin(a), 9.0f};
    gvLodBegin(nullptr);
    gvLodAddThinPin(k, eye, rgba);
    int nv = 0, ni = 0;
    const GVlodVertex* v = gvLodCoarseVertices(&nv);
    const unsigned* idx = gvLodCoarseIndices(&ni);
    ASSERT_EQ(nv, 4);
    ASSERT_EQ(ni, 6);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(v[0].xyz[i], tip[i], 1e-4) << "the tip stays at the pin's foot";
    float top[3], local[3] = {0.0f, 0.0f, 5.5f};
    gvMatPoint(k, local, top);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(v[3].xyz[i], top[i], 1e-4);
    float w = std::sqrt((v[1].xyz[0] - v[2].xyz[0]) * (v[1].xyz[0] - v[2].xyz[0]) +
                        (v[1].xyz[1] - v[2].xyz[1]) * (v[1].xyz[1] - v[2].xyz[1]) +
                        (v[1].xyz[2] - v[2].xyz[2]) * (v[1].xyz[2] - v[2].xyz[2]));
    EXPECT_NEAR(w, 0.5f, 1e-4) << "the head's width, scaled";
    for (int t = 0; t < 6; t += 3) {
      const float* p = v[idx[t]].xyz;
      const float* q = v[idx[t + 1]].xyz;
      const float* r = v[idx[t + 2]].xyz;
      float u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, x[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
      float f[3] = {u[1] * x[2] - u[2] * x[1], u[2] * x[0] - u[0] * x[2], u[0] * x[1] - u[1] * x[0]};
      float toEye[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
      EXPECT_GT(f[0] * toEye[0] + f[1] * toEye[1] + f[2] * toEye[2], 0.0f) << side << ": back-facing";
      EXPECT_GT(v[idx[t]].normal[0] * toEye[0] + v[idx[t]].normal[1] * toEye[1] + v[idx[t]].normal[2] * toEye[2], 0.0f);
    }
    EXPECT_EQ(v[2].rgba[1], 8);
    gvLodFlush(nullptr);
  }
}
