// Pick latency in the real window (Mesa's software renderer): the one-pixel identity pass, and a
// press through the mouse handler until the picked id is known, each against a full displayed
// frame of the same scene in the same run (ratio = pick / frame; the goal is 0.2 or less), with
// the cursor on a pin and off every pin. The pick draws only the trees whose bounds from the last
// frame hold the cursor; the same pick drawing every tree (as before) runs beside it, and both
// must read the id the whole identity frame shows at that pixel.
// BM_BoundsPerNode: what recording those bounds adds to a displayed frame (one drawn while the
// cursor rests), per node, against placing the node and the whole walk per node (positions
// only, GL off) in the same run.
// Needs a display: run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include "bench_window.h"

#include <GL/freeglut.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/app.h"
#include "core/data.h"
#include "core/msg.h"
#include "ctrl/mouse.h"
#include "render/draw_math.h"
#include "render/glyph.h"
#include "render/matrix.h"
#include "render/pick.h"
#include "render/render.h"
#include "scene/node.h"
#include "scene/tree.h"

namespace {

GVdata* gData = nullptr;
std::vector<GVnode*> gPins;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The first n pins in a square lattice over the same field (252 units wide, before the camera)
// whatever n is, so that every size fills the view.
void makePins(int n) {
  while ((int)gPins.size() < n) {
    GVnode* p = gvNodeNew(nullptr, gData, kGVnodeTypePin);
    if (!p) break;
    gPins.push_back(p);
  }
  int side = 1;
  while (side * side < n) side++;
  float step = 252.0f / (float)side;
  for (int i = 0; i < n && i < (int)gPins.size(); i++) {
    gPins[(size_t)i]->translate[0] = (float)(i % side) * step - 126.0f;
    gPins[(size_t)i]->translate[1] = (float)(i / side) * step - 126.0f;
  }
}

double fullFrame() {
  auto t0 = Clock::now();
  gvDrawFrame(gData);
  glFinish();
  return msSince(t0);
}

// The pixel nearest the window centre where the whole identity frame shows one of the first n
// pins (on) or nothing (off), and the id there; false when there is none.
bool cursorPixel(int n, bool onPin, int* x, int* y, int* id) {
  std::vector<char> isPin((size_t)kGVnodeMax, 0);
  for (int i = 0; i < n && i < (int)gPins.size(); i++) isPin[(size_t)gPins[(size_t)i]->id] = 1;
  GVwindow& w = gData->io.window;
  int width = w.width, height = w.height;
  std::vector<unsigned char> px((size_t)width * height * 4);
  w.picking = 1;
  gvDrawFrame(gData);
  w.picking = 0;
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  long best = -1;
  for (int j = 0; j < height; j++)
    for (int i = 0; i < width; i++) {
      int got = gvPickDecode(&px[((size_t)j * width + i) * 4]);
      if (onPin ? !isPin[(size_t)got] : got != 0) continue;
      long dx = i - width / 2, dy = j - height / 2, d2 = dx * dx + dy * dy;
      if (best < 0 || d2 < best) best = d2, *x = i, *y = j, *id = got;
    }
  return best >= 0;
}

// The first n pins only (benchmark only); put back on leaving.
struct RootsOf {
  int saved;
  explicit RootsOf(int n) : saved(gData->map.nodeRootCount) { gData->map.nodeRootCount = kGVrootFirstData + n; }
  ~RootsOf() { gData->map.nodeRootCount = saved; }
};

// mode 0: the identity pass alone; mode 1: a press and release through the mouse handler.
void BM_Pick(benchmark::State& state) {
  int n = (int)state.range(0), onPin = (int)state.range(1), mode = (int)state.range(2);
  makePins(n);
  RootsOf roots(n);
  GVwindow& w = gData->io.window;
  int x = 0, y = 0, want = 0;
  if (!cursorPixel(n, onPin != 0, &x, &y, &want)) {
    state.SkipWithError("no such pixel in this scene");
    return;
  }
  double pick = 0, full = 0, frame = 0, trees = 0;
  double t = 100.0;
  int got = -1, gotFull = -1;
  gvMousePassiveAt(gData, x, w.height - y);
  fullFrame();
  for (auto _ : state) {
    gvMousePassiveAt(gData, x, w.height - y);  // the cursor comes to rest where it clicks
    auto t0 = Clock::now();
    if (mode == 0) {
      got = gvPickPass(gData, x, y);
    } else {
      gvMouseButtonAt(gData, kGVbuttonLeft, kGVbuttonPress, x, w.height - y, t);
      got = gData->io.mouse.pickedId;
    }
    pick += msSince(t0);
    trees += w.pickTrees;
    if (mode == 1) gvMouseButtonAt(gData, kGVbuttonLeft, kGVbuttonRelease, x, w.height - y, t + 1.0);
    t += 2.0;
    // The same pick drawing every tree: the pass as it was.
    w.pickFull = 1;
    auto t1 = Clock::now();
    gotFull = gvPickPass(gData, x, y);
    full += msSince(t1);
    w.pickFull = 0;
    frame += fullFrame();
    glutSwapBuffers();
  }
  if (mode == 0 && (got != want || gotFull != want)) {
    state.SkipWithError("the pick read another id than the identity frame");
    return;
  }
  double it = (double)state.iterations();
  state.counters["pick_ms"] = pick / it;
  state.counters["pick_all_ms"] = full / it;
  state.counters["frame_ms"] = frame / it;
  state.counters["ratio"] = pick / frame;
  state.counters["ratio_all"] = full / frame;
  state.counters["id"] = want;
  state.counters["trees_drawn"] = trees / it;  // by the pick near the cursor
}
BENCHMARK(BM_Pick)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 0}, {0, 1}})
    ->ArgNames({"pins", "on_pin", "press"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The bounds' share of a displayed frame: each root placed and projected as the frame's walk
// does it, its shape and tag mode read (the baseline), and the same with the record the root
// leaves for the pick, per node.
// The whole walk per node (GL off) is printed beside them.
void BM_BoundsPerNode(benchmark::State& state) {
  int n = (int)state.range(0);
  makePins(n);
  RootsOf roots(n);
  GVwindow& w = gData->io.window;
  gvDrawFrame(gData);  // this view
  GVmat4 view;
  for (int i = 0; i < 16; i++) view.m[i] = w.view[i];
  GVnode* grid = gData->map.roots[kGVrootGrid];
  auto place = [&](GVnode* p) {
    benchmark::DoNotOptimize(p->geometry + p->tag_mode);  // what the walk reads to choose the drawing
    GVmat4 m = gvMatIdentity();
    gvPlaceRoot(m, grid, p);
    gvMatScale(m, p->scale[0], p->scale[1], p->scale[2]);
    GVmat4 mv = gvMatMul(view, m);
    static const float kOrigin[3] = {0, 0, 0};
    gvProject(mv, w.projection, w.viewport, kOrigin, p->screenPos);
    return mv;
  };
  double rec = 0, base = 0, walk = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < n; i++) benchmark::DoNotOptimize(place(gPins[(size_t)i]));
    base += msSince(t0);
    auto t1 = Clock::now();
    w.pickArm = 1;
    gvPickBoundsPassBegin(gData, 1, gData->map.nodeRootCount);
    for (int i = 0; i < n; i++) {
      GVnode* p = gPins[(size_t)i];
      GVmat4 mv = place(p);
      gvPickBoundsRootBegin();
      gvPickBoundsNode(gData, p, mv);
      gvPickBoundsRootEnd(gData, kGVrootFirstData + i, p);
    }
    gvPickBoundsPassEnd(gData);
    rec += msSince(t1);
    w.glOff = 1;
    auto t2 = Clock::now();
    gvDrawScene(gData);
    walk += msSince(t2);
    w.glOff = 0;
  }
  double it = (double)state.iterations();
  state.counters["place_ns_per_node"] = base * 1e6 / it / n;
  state.counters["bounds_ns_per_node"] = (rec - base) * 1e6 / it / n;
  state.counters["walk_ns_per_node"] = walk * 1e6 / it / n;
  state.counters["ratio"] = (rec - base) / walk;
}
// 10,000 pins stay in the cache: at sizes that do not, both loops wait on memory and the
// difference drowns in it.
BENCHMARK(BM_BoundsPerNode)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gData = gvBenchWindowStart("bench_pick");
  if (!gData) return getenv("DISPLAY") ? 1 : 0;
  gvGLResize(960, 540);
  GVnode* cam = gData->map.currentCam;
  cam->translate[0] = 0, cam->translate[1] = -260, cam->translate[2] = 200;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gvSetTermSink(nullptr);
  return 0;
}
