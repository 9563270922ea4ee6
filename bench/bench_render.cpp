// Frame time against the number of root pins in the real window (Mesa's software renderer),
// split into CPU submission and glFinish, against two baselines that draw the same triangles in
// the frame's own state (lit, depth-tested, back faces culled) in the same run: a triangle list
// from a vertex buffer, and the strongest plain way, an indexed vertex buffer; and the CPU walk per node with GL switched off, against a
// baseline of one matrix product and one point per node.
// Needs a display: run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/glext.h>

#include <chrono>
#include <cstring>
#include <map>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/app.h"
#include "bench_window.h"
#include "core/data.h"
#include "core/msg.h"
#include "render/glyph.h"
#include "render/matrix.h"
#include "render/render.h"
#include "scene/node.h"
#include "scene/tree.h"

namespace {

GVdata* gData = nullptr;
constexpr int kBlock = 10000;  // pins per baseline vertex array

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Root pins in a square lattice of spacing 1.2 centred under the top-view camera, in blocks
// of kBlock so that the baseline can draw one block's array at each block's offset.
std::vector<GVnode*> gPins;
void pinPosition(int i, float* x, float* y) {
  int block = i / kBlock, k = i % kBlock;
  *x = (float)(k % 100) * 1.2f - 60.0f + (float)(block % 4) * 125.0f - 187.5f;
  *y = (float)(k / 100) * 1.2f - 60.0f + (float)(block / 4) * 125.0f - 125.0f;
}

void makePins(int n) {
  while ((int)gPins.size() < n) {
    GVnode* p = gvNodeNew(nullptr, gData, kGVnodeTypePin);
    if (!p) break;
    pinPosition((int)gPins.size(), &p->translate[0], &p->translate[1]);
    p->translate[2] = 0;
    gPins.push_back(p);
  }
}

// The pin's triangles as GLUT tessellates it (cone of 10 slices, ball of 10 x 10), with normals.
void pinTriangles(std::vector<float>& out, float ox, float oy) {
  auto vtx = [&](float x, float y, float z, float nx, float ny, float nz) {
    out.insert(out.end(), {nx, ny, nz, x + ox, y + oy, z});
  };
  const double pi = 3.14159265358979;
  for (int s = 0; s < 10; s++) {  // cone: tip at 0, base ring of radius 0.5 at z 5, and its cap
    double a0 = 2 * pi * s / 10, a1 = 2 * pi * (s + 1) / 10;
    float x0 = 0.5f * (float)cos(a0), y0 = 0.5f * (float)sin(a0), x1 = 0.5f * (float)cos(a1), y1 = 0.5f * (float)sin(a1);
    vtx(0, 0, 0, 0, 0, -1);
    vtx(x1, y1, 5, (float)cos(a1), (float)sin(a1), 0.1f);
    vtx(x0, y0, 5, (float)cos(a0), (float)sin(a0), 0.1f);
    vtx(0, 0, 5, 0, 0, 1);
    vtx(x0, y0, 5, 0, 0, 1);
    vtx(x1, y1, 5, 0, 0, 1);
  }
  for (int st = 0; st < 10; st++)  // ball of radius 0.5 at z 5
    for (int s = 0; s < 10; s++) {
      double t0 = pi * st / 10, t1 = pi * (st + 1) / 10, a0 = 2 * pi * s / 10, a1 = 2 * pi * (s + 1) / 10;
      auto p = [&](double t, double a) {
        float nx = (float)(sin(t) * cos(a)), ny = (float)(sin(t) * sin(a)), nz = (float)cos(t);
        vtx(0.5f * nx, 0.5f * ny, 5 + 0.5f * nz, nx, ny, nz);
      };
      if (st > 0) {
        p(t0, a0);
        p(t1, a0);
        p(t0, a1);
      }
      if (st < 9) {
        p(t0, a1);
        p(t1, a0);
        p(t1, a1);
      }
    }
}

// One block of pins, interleaved normal and position, in a buffer object uploaded once (as the
// display lists are), so that the baseline pays for drawing and nothing else.
GLuint gBlockBuffer = 0;
int gBlockPins = 0;
int gVertsPerPin = 0;

// The same triangles with each distinct (normal, position) stored once and drawn by index.
GLuint gIndexedVerts = 0, gIndexedIndices = 0;
int gIndicesPerPin = 0;

void makeIndexed(const std::vector<float>& v, int pins) {
  struct Key {
    float f[6];
    bool operator<(const Key& o) const { return memcmp(f, o.f, sizeof f) < 0; }
  };
  std::map<Key, unsigned> seen;
  std::vector<float> verts;
  std::vector<unsigned> idx;
  idx.reserve(v.size() / 6);
  for (size_t i = 0; i + 6 <= v.size(); i += 6) {
    Key k;
    memcpy(k.f, &v[i], sizeof k.f);
    auto it = seen.find(k);
    if (it == seen.end()) {
      it = seen.emplace(k, (unsigned)(verts.size() / 6)).first;
      verts.insert(verts.end(), k.f, k.f + 6);
    }
    idx.push_back(it->second);
  }
  gIndicesPerPin = (int)(idx.size() / (size_t)pins);
  if (!gIndexedVerts) glGenBuffers(1, &gIndexedVerts);
  if (!gIndexedIndices) glGenBuffers(1, &gIndexedIndices);
  glBindBuffer(GL_ARRAY_BUFFER, gIndexedVerts);
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(verts.size() * sizeof(float)), verts.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gIndexedIndices);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(idx.size() * sizeof(unsigned)), idx.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void makeBlockArray(int pins) {
  if (gBlockPins == pins) return;
  std::vector<float> v;
  for (int i = 0; i < pins; i++) {
    float x, y;
    pinPosition(i, &x, &y);
    pinTriangles(v, x, y);
  }
  gVertsPerPin = (int)(v.size() / 6 / (size_t)pins);
  if (!gBlockBuffer) glGenBuffers(1, &gBlockBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, gBlockBuffer);
  glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  makeIndexed(v, pins);
  gBlockPins = pins;
}

// The same frame without pins: view, state, clear and the floor, then the arrays drawn in the
// state the scene pass draws pins in (the HUD pass after it turned depth test and lighting off).
// indexed: the indexed buffer instead of the triangle list.
void drawBaseline(int n, bool indexed = false) {
  gvBenchFrameWithoutPins(gData);
  glPushAttrib(GL_ENABLE_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_CULL_FACE);
  glEnable(GL_NORMALIZE);
  glDisable(GL_TEXTURE_2D);
  glLoadMatrixf(gData->io.window.view);
  glColor4ub(50, 101, 101, 255);
  glBindBuffer(GL_ARRAY_BUFFER, indexed ? gIndexedVerts : gBlockBuffer);
  if (indexed) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gIndexedIndices);
  glInterleavedArrays(GL_N3F_V3F, 0, nullptr);
  for (int b = 0; b * kBlock < n; b++) {
    int pins = std::min(kBlock, n - b * kBlock);
    float dx = (float)(b % 4) * 125.0f, dy = (float)(b / 4) * 125.0f;
    glPushMatrix();
    glTranslatef(dx, dy, 0);
    if (indexed) glDrawElements(GL_TRIANGLES, (GLsizei)gIndicesPerPin * pins, GL_UNSIGNED_INT, nullptr);
    else glDrawArrays(GL_TRIANGLES, 0, (GLsizei)gVertsPerPin * pins);
    glPopMatrix();
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glPopAttrib();
}

void BM_FramePins(benchmark::State& state) {
  int n = (int)state.range(0);
  makePins(n);
  int roots = gData->map.nodeRootCount;
  gData->map.nodeRootCount = kGVrootFirstData + n;  // the first n pins only (benchmark only)
  makeBlockArray(std::min(n, kBlock));
  double cpu = 0, finish = 0, base = 0, baseFinish = 0, idx = 0;
  drawBaseline(n);  // warm: first use of the buffers
  drawBaseline(n, true);
  glFinish();
  for (auto _ : state) {
    auto t0 = Clock::now();
    gvDrawFrame(gData);
    cpu += msSince(t0);
    auto t1 = Clock::now();
    glFinish();
    finish += msSince(t1);
    auto t2 = Clock::now();
    drawBaseline(n);
    base += msSince(t2);
    auto t3 = Clock::now();
    glFinish();
    baseFinish += msSince(t3);
    auto t4 = Clock::now();
    drawBaseline(n, true);
    glFinish();
    idx += msSince(t4);
    glutSwapBuffers();
  }
  gData->map.nodeRootCount = roots;
  double it = (double)state.iterations();
  state.counters["cpu_ms"] = cpu / it;
  state.counters["finish_ms"] = finish / it;
  state.counters["frame_ms"] = (cpu + finish) / it;
  state.counters["base_cpu_ms"] = base / it;
  state.counters["base_finish_ms"] = baseFinish / it;
  state.counters["base_ms"] = (base + baseFinish) / it;
  state.counters["ratio"] = (cpu + finish) / (base + baseFinish);
  state.counters["indexed_ms"] = idx / it;
  state.counters["ratio_indexed"] = (cpu + finish) / idx;
}
BENCHMARK(BM_FramePins)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The walk alone: positions of every node, no GL. Each pin gets four children on its pin
// (after the frame benchmarks, which draw bare pins).
size_t gWithChildren = 0;
void BM_WalkPerNode(benchmark::State& state) {
  int n = (int)state.range(0);
  makePins(n);
  for (; gWithChildren < (size_t)n && gWithChildren < gPins.size(); gWithChildren++)
    for (int c = 0; c < 4; c++) gvNodeNew(gPins[gWithChildren], gData, kGVnodeTypePin);
  int roots = gData->map.nodeRootCount;
  gData->map.nodeRootCount = kGVrootFirstData + n;  // the first n pins only (benchmark only)
  int nodes = n * 5;
  gData->io.window.glOff = 1;
  double walk = 0, base = 0;
  GVmat4 view;
  for (int i = 0; i < 16; i++) view.m[i] = gData->io.window.view[i];
  for (auto _ : state) {
    auto t0 = Clock::now();
    gvDrawScene(gData);
    walk += msSince(t0);
    auto t1 = Clock::now();
    float acc = 0;
    for (int i = 0; i < n; i++) {  // baseline: one product and one point per node, nothing else
      const GVnode* p = gPins[(size_t)i];
      GVmat4 m = gvMatIdentity();
      gvMatTranslate(m, p->translate[0], p->translate[1], p->translate[2]);
      for (int c = 0; c < 5; c++) {
        GVmat4 mv = gvMatMul(view, m);
        float o[3] = {0, 0, 5}, w[3];
        gvMatPoint(mv, o, w);
        acc += w[2];
      }
    }
    benchmark::DoNotOptimize(acc);
    base += msSince(t1);
  }
  gData->io.window.glOff = 0;
  gData->map.nodeRootCount = roots;
  double it = (double)state.iterations();
  state.counters["ns_per_node"] = walk * 1e6 / it / nodes;
  state.counters["base_ns_per_node"] = base * 1e6 / it / nodes;
  state.counters["ratio"] = walk / base;
}
BENCHMARK(BM_WalkPerNode)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gData = gvBenchWindowStart("bench_render");
  if (!gData) return getenv("DISPLAY") ? 1 : 0;
  GVnode* cam = gData->map.currentCam;
  gvSetCameraPreset(cam, 1);  // the top view sees the whole lattice
  gvNodeRareFor(cam)->rotate_vec[0] = gvNodeRareFor(cam)->rotate_vec[1] = 0;
  gvNodeRareFor(cam)->rotate_vec[2] = -1;
  gvGLResize(960, 540);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gvSetTermSink(nullptr);
  return 0;
}
