// A frame of the real drawing code over a field of root pins (and of trees of pins) seen from
// the default camera, as the whole-program benchmark lays them out, with the level of detail on
// and off, against the plain way to put as many coloured points on screen in the same run: one
// vertex buffer of N points, depth-tested, drawn after the same empty frame. Split into CPU
// submission and glFinish. Needs a display: xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/glext.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

#include "bench_window.h"
#include "core/data.h"
#include "render/camera.h"
#include "render/lod.h"
#include "render/render.h"
#include "scene/map.h"
#include "scene/node.h"
#include "scene/tree.h"

namespace {

GVdata* gData = nullptr;
using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct PointVertex {
  float x, y, z;
  unsigned char rgba[4];
};
GLuint gPointBuffer = 0;
long long gPointCount = 0;

// Trees of `tree` nodes (1: lone root pins) on the main grid's 360-unit field, as
// bench_make_table writes them, and the same count of points at the roots' feet.
void makeField(long long rows, int tree) {
  gvSceneReset(gData);
  GVnode* cam = gData->map.currentCam;
  gvSetCameraPreset(cam, 0);
  gvCameraDirection(cam->rotate[0], cam->rotate[1], gvNodeRareFor(cam)->rotate_vec);
  long long trees = (rows + tree - 1) / tree;
  long long side = (long long)std::ceil(std::sqrt((double)trees));
  float step = 360.0f / (float)side;
  unsigned seed = 1;
  auto rnd = [&](float lo, float hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + (hi - lo) * (float)((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  std::vector<PointVertex> points;
  points.reserve((size_t)rows);
  long long made = 0;
  for (long long t = 0; t < trees && made < rows; t++) {
    GVnode* root = gvNodeNew(nullptr, gData, kGVnodeTypePin);
    if (!root) break;
    root->topo = kGVtopoPin;
    root->geometry = 16;
    root->color_index = (int)(t % 20);
    gvSetIndexColor(&root->color_index, root->color);
    root->translate[0] = -180.0f + step * (0.5f + (float)(t % side));
    root->translate[1] = -180.0f + step * (0.5f + (float)(t / side));
    root->translate[2] = 0.0f;
    made++;
    points.push_back({root->translate[0], root->translate[1], 0.0f, {root->color[0], root->color[1], root->color[2], 255}});
    for (int k = 1; k < tree && made < rows; k++, made++) {
      GVnode* n = gvNodeNew(root, gData, kGVnodeTypePin);
      if (!n) break;
      n->topo = kGVtopoPin;
      n->geometry = 16;
      n->color_index = root->color_index;
      gvSetIndexColor(&n->color_index, n->color);
      n->translate[0] = rnd(-180, 180);
      n->translate[1] = rnd(0, 180);
      n->scale[0] = n->scale[1] = n->scale[2] = 0.3f;
      points.push_back({root->translate[0], root->translate[1], 0.0f, {n->color[0], n->color[1], n->color[2], 255}});
    }
  }
  gvSetActiveNode(cam, gData);
  if (!gPointBuffer) glGenBuffers(1, &gPointBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, gPointBuffer);
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(points.size() * sizeof(PointVertex)), points.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  gPointCount = (long long)points.size();
}

// The baseline: the frame with no data roots, then the points in the frame's own state.
void drawPoints() {
  gvBenchFrameWithoutPins(gData);
  glPushAttrib(GL_ENABLE_BIT);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glLoadMatrixf(gData->io.window.view);
  glBindBuffer(GL_ARRAY_BUFFER, gPointBuffer);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(PointVertex), (const void*)0);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(PointVertex), (const void*)offsetof(PointVertex, rgba));
  glDrawArrays(GL_POINTS, 0, (GLsizei)gPointCount);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glPopAttrib();
}

struct Timed {
  double cpu = 0, finish = 0;
};
void timeFrame(Timed& t, bool points) {
  auto t0 = Clock::now();
  if (points) drawPoints();
  else gvDrawFrame(gData);
  t.cpu += msSince(t0);
  auto t1 = Clock::now();
  glFinish();
  t.finish += msSince(t1);
  glutSwapBuffers();
}

// range(0): rows; range(1): nodes per tree; range(2): 1 to time the level of detail off too.
void BM_FieldFrame(benchmark::State& state) {
  makeField(state.range(0), (int)state.range(1));
  bool withOff = state.range(2) != 0;
  int lod = gData->io.window.lod;
  gData->io.window.lod = 1;
  gvDrawFrame(gData);  // warm: first use of the batches and the buffer
  drawPoints();
  glFinish();
  Timed on, off, pts;
  int points = 0, coarse = 0, sprites = 0, levels[kGVlodLevels] = {};
  for (auto _ : state) {
    gData->io.window.lod = 1;
    timeFrame(on, false);
    gvLodCounts(&points, &coarse);
    gvLodLevelCounts(levels);
    sprites = gvLodSpriteCount();
    if (withOff) {
      gData->io.window.lod = 0;
      timeFrame(off, false);
    }
    timeFrame(pts, true);
  }
  gData->io.window.lod = lod;
  double it = (double)state.iterations();
  state.counters["lod_cpu_ms"] = on.cpu / it;
  state.counters["lod_finish_ms"] = on.finish / it;
  state.counters["lod_ms"] = (on.cpu + on.finish) / it;
  state.counters["points_ms"] = (pts.cpu + pts.finish) / it;
  state.counters["ratio"] = (on.cpu + on.finish) / (pts.cpu + pts.finish);
  if (withOff) {
    state.counters["off_ms"] = (off.cpu + off.finish) / it;
    state.counters["ratio_off"] = (off.cpu + off.finish) / (pts.cpu + pts.finish);
  }
  state.counters["coarse_shapes"] = coarse;
  state.counters["lod_points"] = points;
  state.counters["full_shapes"] = levels[kGVlodFull];
  state.counters["middle_shapes"] = levels[kGVlodMiddle];
  state.counters["sprites"] = sprites;
  state.counters["pictures"] = gvLodPictureCount();
  state.counters["culled_shapes"] = levels[kGVlodCulled];
  gvSceneReset(gData);
}
BENCHMARK(BM_FieldFrame)
    ->Args({100000, 1, 1})
    ->Args({100000, 100, 1})
    ->Args({1000000, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gData = gvBenchWindowStart("bench_lod");
  if (!gData) return getenv("DISPLAY") ? 1 : 0;
  gvGLResize(960, 540);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gvSetTermSink(nullptr);
  return 0;
}
