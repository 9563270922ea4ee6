// Grid lines and link frames as drawn, without a window.
#include <vector>

#include "render/grid.h"
#include "render_fixture.h"

using GridLinks = RenderTest;

TEST_F(GridLinks, GridLinesByLayerAndSegments) {
  GVnode* g = node(grid(), 0, 0, 0, 0, kGVnodeTypeGrid);
  g->segments[0] = 12, g->segments[1] = 6, g->segments[2] = 0;
  g->aux_a[0] = g->aux_a[1] = g->aux_a[2] = 30;
  std::vector<GVgridLine> lines;
  ASSERT_TRUE(gvGridLineSet(g, false, lines));
  int alongY = 0, alongX = 0;
  for (const auto& l : lines) {
    if (l.a[0] == l.b[0]) {
      alongY++;
      EXPECT_EQ(l.a[1], 0);
      EXPECT_EQ(l.b[1], 180);
    } else {
      alongX++;
      EXPECT_EQ(l.a[0], 0);
      EXPECT_EQ(l.b[0], 360);
    }
  }
  EXPECT_EQ(alongY, 13);
  EXPECT_EQ(alongX, 7);

  g->segments[2] = 2;  // three layers at z 0, 30, 60, each with the active highlight first
  ASSERT_TRUE(gvGridLineSet(g, true, lines));
  ASSERT_EQ(lines.size(), 3u * (6 + 13 + 7));
  for (int layer = 0; layer < 3; layer++) {
    const GVgridLine& first = lines[layer * 26];
    EXPECT_TRUE(first.highlight);
    EXPECT_EQ(first.a[2], 30.0f * layer);
    EXPECT_FALSE(lines[layer * 26 + 6].highlight);
  }

  g->segments[0] = -1;  // a broken count draws nothing rather than looping
  EXPECT_FALSE(gvGridLineSet(g, false, lines));
  EXPECT_TRUE(lines.empty());
}

TEST_F(GridLinks, LinkFrameRunsExactlyFromAToB) {
  const float ends[][6] = {
      {0, 0, 0, 10, 0, 0},  {1, 2, 3, -4, 5, 6}, {0, 0, 10, 0, 0, 0},  // B straight below A
      {0, 0, 0, 0, 0, 7},                                            // B straight above A
      {5, 5, 5, 5, 5.5f, 5},
  };
  for (const auto& e : ends) {
    GVmat4 m;
    ASSERT_TRUE(gvLinkMatrix(e, e + 3, 0.5f, m));
    const float lo[3] = {0, 0, -1}, hi[3] = {0, 0, 1}, side[3] = {1, 0, -1};
    float pa[3], pb[3], ps[3];
    gvMatPoint(m, lo, pa);
    gvMatPoint(m, hi, pb);
    gvMatPoint(m, side, ps);
    EXPECT_VEC3_NEAR(pa, e[0], e[1], e[2], 1e-4);
    EXPECT_VEC3_NEAR(pb, e[3], e[4], e[5], 1e-4);
    EXPECT_NEAR(gvDist3(ps, pa), 0.5f, 1e-4);  // the radius is the ratio
    for (float v : m.m) EXPECT_TRUE(std::isfinite(v));
  }
  const float p[3] = {1, 1, 1};
  GVmat4 m;
  EXPECT_FALSE(gvLinkMatrix(p, p, 0.5f, m));  // no direction: no connector, and no NaN
  for (float v : m.m) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(GridLinks, ZeroLengthLinkIsDrawnWithoutNaN) {
  GVnode* a = node(nullptr, kGVtopoSphere, 3, 3, 0);
  GVnode* b = node(nullptr, kGVtopoSphere, 3, 3, 0);  // two roots on one spot
  GVnode* l = gvNodeLink(d, b, a);
  ASSERT_NE(l, nullptr);
  draw();
  for (int i = 0; i < 3; i++) EXPECT_TRUE(std::isfinite(l->worldPos[i]));
  EXPECT_EQ(l->screenPos[2], -1.0f);  // off screen for region select and tags
}
