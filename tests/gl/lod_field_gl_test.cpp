// A field of 100,000 root pins from the default camera, drawn with the level of detail on and
// off: the cheaper forms (sprites, coarse pins, points) stay close to the full
// drawing over the whole picture, and wherever a pixel differs much it lies at a glyph's edge.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/data.h"
#include "gl_env.h"
#include "gl_image.h"
#include "gl_scene.h"
#include "lod_scene.h"
#include "render/lod.h"
#include "scene/node.h"

namespace {

constexpr int kMuch = 40;    // a channel off by more than this (of 255) is a visible difference
constexpr int kReach = 2;    // how far from an edge of the full picture such a pixel may lie

int channelGap(const uint8_t* a, const uint8_t* b) {
  int g = 0;
  for (int c = 0; c < 3; c++) g = std::max(g, std::abs((int)a[c] - (int)b[c]));
  return g;
}

}  // namespace

TEST(GlLodField, AHundredThousandPinsLookAsInFullWithinAnEdge) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::GlScratch s(d);
  vt::stepFrames(1);
  // The whole-program benchmark's field: a square lattice over the main grid's 360 units.
  const int side = 316;
  const float step = 360.0f / (float)side;
  for (int i = 0; i < side * side; i++) {
    GVnode* n = s.node(nullptr, kGVtopoPin, 16, -180.0f + step * (0.5f + (float)(i % side)),
                       -180.0f + step * (0.5f + (float)(i / side)), 0.0f);
    vt::lodColour(n, i % 97);
  }
  int lod = d->io.window.lod;
  d->io.window.hudOff = 1;
  d->io.window.lod = 0;
  vt::Image full = vt::frame();
  d->io.window.lod = 1;
  // A frame makes a bounded number of impostor pictures; the rest stand in with a near one
  // until theirs is made: the picture compared is the settled one.
  vt::Image cheap = vt::frame();
  int waited = gvLodPicturesWaiting();
  for (int i = 0; i < 64 && gvLodPicturesWaiting() > 0; i++) cheap = vt::frame();
  EXPECT_EQ(gvLodPicturesWaiting(), 0) << "first frame waited for " << waited;
  int levels[kGVlodLevels];
  gvLodLevelCounts(levels);
  int sprites = gvLodSpriteCount();
  d->io.window.lod = lod;
  // Every cheaper form is in the picture.
  EXPECT_GT(sprites, 1000);
  EXPECT_GT(levels[kGVlodCoarse], 100);
  EXPECT_GT(levels[kGVlodFull], 0);
  // Edges of the full picture: a pixel whose neighbour differs from it visibly.
  const int w = full.w, h = full.h;
  std::vector<uint8_t> edge((size_t)w * h, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t* p = full.at(x, y);
      bool e = false;
      for (int dy = -1; dy <= 1 && !e; dy++)
        for (int dx = -1; dx <= 1 && !e; dx++) {
          int nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < w && ny < h) e = channelGap(p, full.at(nx, ny)) > kMuch;
        }
      edge[(size_t)y * w + x] = e;
    }
  double sum = 0.0;
  long off = 0, inside = 0;
  vt::Image where = full;  // what differs: red at an edge, white away from one
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t* a = full.at(x, y);
      const uint8_t* b = cheap.at(x, y);
      for (int c = 0; c < 3; c++) sum += std::abs((int)a[c] - (int)b[c]);
      if (channelGap(a, b) <= kMuch) continue;
      off++;
      bool nearEdge = false;
      for (int dy = -kReach; dy <= kReach && !nearEdge; dy++)
        for (int dx = -kReach; dx <= kReach && !nearEdge; dx++) {
          int nx = x + dx, ny = y + dy;
          nearEdge = nx >= 0 && ny >= 0 && nx < w && ny < h && edge[(size_t)ny * w + nx];
        }
      if (!nearEdge) inside++;
      uint8_t* q = &where.rgba[((size_t)y * w + x) * 4];
      q[0] = 255, q[1] = q[2] = nearEdge ? 0 : 255;
    }
  double mae = sum / (3.0 * 255.0 * (double)w * (double)h);
  printf("field: %d sprites, %d middle, %d coarse, %d full, %d points (%d groups waited a frame); mean error %.5f, "
         "%ld pixels off, %ld away from an edge\n",
         sprites, levels[kGVlodMiddle], levels[kGVlodCoarse], levels[kGVlodFull], levels[kGVlodPoint], waited, mae, off,
         inside);
  EXPECT_LE(mae, 0.01);
  EXPECT_EQ(inside, 0) << off << " pixels differ visibly";
  if (HasFailure() && getenv("VT_KEEP_IMAGES")) {
    vt::saveImage(full, "/tmp/lod_field_full.png");
    vt::saveImage(cheap, "/tmp/lod_field_lod.png");
    vt::saveImage(where, "/tmp/lod_field_where.png");
  }
}
