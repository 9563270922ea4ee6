// Glyph placement: where children land on every parent topology, read back as the world
// positions the drawing writes, with the placement constants of the rules.
#include "render/glyph.h"
#include "render_fixture.h"

using RenderPlacement = RenderTest;

TEST_F(RenderPlacement, PinChildRunsAlongThePinAroundItsHead) {
  GVnode* root = node(nullptr, kGVtopoPin, 10, 20, 0);
  GVnode* c = node(root, kGVtopoSphere);
  struct Case { float tx, z; } cases[] = {{0, 5.0f}, {180, 9.836f}, {-180, 0.164f}, {37.22f, 6.0f}};
  for (const Case& k : cases) {
    c->translate[0] = k.tx;
    draw();
    EXPECT_VEC3_NEAR(c->worldPos, 10, 20, k.z, 1e-3) << "t.x " << k.tx;
  }
  // t.z pushes sideways in units of 1/120.
  c->translate[0] = 0;
  c->translate[2] = 120;
  draw();
  EXPECT_VEC3_NEAR(c->worldPos, 11, 20, 5, 1e-4);
}

TEST_F(RenderPlacement, RootPinAnchorIsItsHeadAndTheGridScaleSpreadsRoots) {
  GVnode* root = node(nullptr, kGVtopoPin, 4, -3, 2);
  root->scale[2] = 2;
  grid()->scale[0] = 3;
  grid()->scale[2] = 0.5f;
  draw();
  EXPECT_VEC3_NEAR(root->worldPos, 12, -3, 1 + 10, 1e-4);  // head at 5 * s.z above the base
  GVnode* flat = node(nullptr, kGVtopoCube, 4, -3, 2);      // not a pin: the placed point itself
  draw();
  EXPECT_VEC3_NEAR(flat->worldPos, 12, -3, 1, 1e-5);
}

TEST_F(RenderPlacement, PinOnPinIsDrawnAtHalfScale) {
  GVnode* root = node(nullptr, kGVtopoPin);
  GVnode* c = node(root, kGVtopoPin);
  draw();
  EXPECT_VEC3_NEAR(c->worldPos, 0, 0, 5 + 2.5f, 1e-4);
}

TEST_F(RenderPlacement, CubeFacesFromIdsAndPositionsOnEachFace) {
  EXPECT_EQ(gvCubeFacetFor(12), 1);
  EXPECT_EQ(gvCubeFacetFor(17), 6);
  GVnode* root = node(nullptr, kGVtopoCube);
  GVnode* c = node(root, kGVtopoSphere);
  c->facet = 0;
  draw();
  EXPECT_EQ(c->facet, gvCubeFacetFor(c->id));
  int kept = c->facet;
  draw();
  EXPECT_EQ(c->facet, kept);

  // Face centre: half-size 0.7071 out along the face normal, plus the child's own radius at half
  // size (the lift of 1 in units of 0.5).
  const float out = 0.7071068f + 0.5f;
  struct Face { int facet; float x, y, z; } faces[] = {
      {1, out, 0, 0}, {2, -out, 0, 0}, {3, 0, out, 0}, {4, 0, -out, 0}, {5, 0, 0, out}, {6, 0, 0, -out}};
  for (const Face& f : faces) {
    c->facet = f.facet;
    draw();
    EXPECT_VEC3_NEAR(c->worldPos, f.x, f.y, f.z, 1e-4) << "facet " << f.facet;
  }
  // t.x, t.y of 180 reach the face's edge; a zcube child sits on the centre plane, unlifted.
  c->facet = 5;
  c->translate[0] = 180;
  c->translate[1] = -180;
  draw();
  EXPECT_VEC3_NEAR(c->worldPos, 0.7071f, -0.7071f, out, 1e-3);
  root->topo = kGVtopoZCube;
  c->translate[0] = c->translate[1] = 0;
  draw();
  EXPECT_VEC3_NEAR(c->worldPos, 0, 0, 0, 1e-5);
}

TEST_F(RenderPlacement, SphereLongitudeLatitudeAltitude) {
  GVnode* root = node(nullptr, kGVtopoSphere);
  GVnode* c = node(root, kGVtopoSphere);
  const float r = 1.0f + 0.25f;  // the unit sphere plus the child's radius at quarter size
  struct Case { float lon, lat, x, y, z; } cases[] = {
      {0, 90, 0, 0, r}, {0, -90, 0, 0, -r}, {0, 0, 0, r, 0}, {90, 0, -r, 0, 0}, {180, 0, 0, -r, 0}, {-90, 0, r, 0, 0}};
  for (const Case& k : cases) {
    c->translate[0] = k.lon;
    c->translate[1] = k.lat;
    draw();
    EXPECT_VEC3_NEAR(c->worldPos, k.x, k.y, k.z, 1e-4) << k.lon << "/" << k.lat;
  }
  // Altitude: 229.18312 steps per radius; on a zsphere no base radius and no lift.
  c->translate[0] = 0;
  c->translate[1] = 90;
  c->translate[2] = 229.18312f;
  draw();
  EXPECT_NEAR(c->worldPos[2], 2.25f, 1e-4);
  root->topo = kGVtopoZSphere;
  draw();
  EXPECT_NEAR(c->worldPos[2], 1.0f, 1e-4);
  root->topo = kGVtopoPoint;  // distance t.z itself, full scale
  c->translate[2] = 3;
  draw();
  EXPECT_NEAR(c->worldPos[2], 3.0f, 1e-4);
}

TEST_F(RenderPlacement, CylinderAngleAndHeightAlongTheAxis) {
  GVnode* root = node(nullptr, kGVtopoCylinder);
  GVnode* c = node(root, kGVtopoSphere);
  c->translate[1] = 90;  // the top end of the axis
  draw();
  EXPECT_NEAR(c->worldPos[2], 1.0f, 1e-4);
  EXPECT_NEAR(std::hypot(c->worldPos[0], c->worldPos[1]), 1.25f, 1e-4);
  c->translate[1] = -90;
  draw();
  EXPECT_NEAR(c->worldPos[2], -1.0f, 1e-4);
}

TEST_F(RenderPlacement, TorusRingAndTubeAngles) {
  GVnode* root = node(nullptr, kGVtopoTorus);
  GVnode* c = node(root, kGVtopoSphere);
  // On the ring of radius 1.5, out by the tube (1.5 * ratio 0.1) and the child's radius (0.25).
  for (float tx : {0.0f, 90.0f, 200.0f}) {
    c->translate[0] = tx;
    draw();
    EXPECT_NEAR(std::hypot(c->worldPos[0], c->worldPos[1]), 1.9f, 1e-4) << tx;
    EXPECT_NEAR(c->worldPos[2], 0.0f, 1e-4) << tx;
  }
  c->translate[0] = 0;
  c->translate[1] = 90;  // a quarter turn around the tube: above or below the ring circle
  draw();
  EXPECT_NEAR(std::hypot(c->worldPos[0], c->worldPos[1]), 1.5f, 1e-4);
  EXPECT_NEAR(std::fabs(c->worldPos[2]), 0.4f, 1e-4);

  // A torus on a torus sits on the ring itself, not lifted.
  c->translate[1] = 0;
  c->topo = kGVtopoTorus;
  draw();
  EXPECT_NEAR(std::hypot(c->worldPos[0], c->worldPos[1]), 1.5f, 1e-4);
}

TEST_F(RenderPlacement, BranchLevelDecidesBetweenTheRingRuleAndTheFlatRule) {
  GVnode* root = node(nullptr, kGVtopoDefault);
  GVnode* level1 = node(root, kGVtopoDefault, 2, 3, 4);
  level1->scale[0] = 2;
  draw();
  // Flat rule: T(t.x * s.x, t.y * s.y, t.z), then lifted by 1 in its own (x-scaled) units.
  EXPECT_VEC3_NEAR(level1->worldPos, 4, 3, 5, 1e-4);
  GVnode* level2 = node(level1, kGVtopoSphere);
  level1->scale[0] = 1;
  level1->translate[0] = level1->translate[1] = level1->translate[2] = 0;
  draw();
  // Ring rule under a default-topology parent: the ring of radius 1.5 around level1.
  float rel[3] = {level2->worldPos[0] - level1->worldPos[0], level2->worldPos[1] - level1->worldPos[1],
                  level2->worldPos[2] - level1->worldPos[2]};
  EXPECT_NEAR(std::hypot(rel[0], rel[1]), 1.9f, 1e-4);
}

TEST_F(RenderPlacement, RodChildrenFollowItsLengthButNotItsScale) {
  GVnode* root = node(nullptr, kGVtopoRod);
  root->scale[0] = root->scale[1] = 3;
  root->scale[2] = 2;
  GVnode* c = node(root, kGVtopoSphere);
  draw();
  EXPECT_VEC3_NEAR(c->worldPos, 0, 0, 20, 1e-4);  // (2 * 0 / 37.22 + 10) * s.z
  EXPECT_VEC3_NEAR(root->worldPos, 0, 0, 10, 1e-4);
  GVnode* g = node(c, kGVtopoSphere, 0, 90);  // unscaled by the rod: radius 1 * the pin chain only
  draw();
  EXPECT_NEAR(g->worldPos[2] - c->worldPos[2], 1.25f, 1e-4);
}

TEST_F(RenderPlacement, RootScaleScalesDescendantsAndAHiddenRootDropsItsScale) {
  GVnode* root = node(nullptr, kGVtopoSphere);
  GVnode* c = node(root, kGVtopoSphere, 0, 90);
  root->scale[0] = root->scale[1] = root->scale[2] = 2;
  draw();
  EXPECT_NEAR(c->worldPos[2], 2.5f, 1e-4);
  root->hide = 1;
  draw();
  EXPECT_NEAR(c->worldPos[2], 1.25f, 1e-4);  // half: no scale under a hidden root
}

TEST_F(RenderPlacement, AHundredLevelsDeepPlaceExactlyAndNothingOverflows) {
  GVnode* root = node(nullptr, kGVtopoPoint);
  GVnode* p = root;
  std::vector<GVnode*> chain;
  for (int i = 0; i < 100; i++) {
    GVnode* c = node(p, kGVtopoPoint, 0, 90, 0.5f);  // straight up by 0.5 on each point
    chain.push_back(c);
    p = c;
  }
  draw();
  for (int i = 0; i < 100; i++) EXPECT_NEAR(chain[i]->worldPos[2], 0.5f * (i + 1), 1e-3) << i;
}

TEST_F(RenderPlacement, OwnRotationTurnsHeadingClockwiseFromAbove) {
  GVmat4 m = gvMatIdentity();
  float r[3] = {0, 90, 0};
  gvOwnRotation(m, r);
  float y[3] = {0, 1, 0}, out[3];
  gvMatPoint(m, y, out);
  EXPECT_VEC3_NEAR(out, 1, 0, 0, 1e-6);  // heading 90 turns +y onto +x, as the camera's heading
}
