// Pick latency in the real window (Mesa's software renderer): a press through the mouse handler
// until the picked id is known, and the one-pixel identity pass, each against a full displayed
// frame of the same scene in the same run (the ratio is pass / frame; the goal is 0.2 or less).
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
#include "render/pick.h"
#include "render/render.h"
#include "scene/node.h"
#include "scene/tree.h"

namespace {

GVdata* gData = nullptr;
std::vector<GVnode*> gPins;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void makePins(int n) {
  while ((int)gPins.size() < n) {
    GVnode* p = gvNodeNew(nullptr, gData, kGVnodeTypePin);
    if (!p) break;
    int i = (int)gPins.size();
    p->translate[0] = (float)(i % 316) * 0.8f - 126.0f;
    p->translate[1] = (float)(i / 316) * 0.8f - 126.0f;
    gPins.push_back(p);
  }
}

double fullFrame() {
  auto t0 = Clock::now();
  gvDrawFrame(gData);
  glFinish();
  return msSince(t0);
}

// mode 0: the identity pass alone; mode 1: a press and release through the mouse handler.
void BM_Pick(benchmark::State& state) {
  int n = (int)state.range(0), mode = (int)state.range(1);
  makePins(n);
  int roots = gData->map.nodeRootCount;
  gData->map.nodeRootCount = kGVrootFirstData + n;  // the first n pins only (benchmark only)
  int x = gData->io.window.width / 2, y = gData->io.window.height / 2;
  double pick = 0, frame = 0;
  double t = 100.0;
  fullFrame();
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (mode == 0) {
      benchmark::DoNotOptimize(gvPickPass(gData, x, y));
    } else {
      gvMouseButtonAt(gData, kGVbuttonLeft, kGVbuttonPress, x, y, t);
      benchmark::DoNotOptimize(gData->io.mouse.pickedId);
    }
    pick += msSince(t0);
    if (mode == 1) gvMouseButtonAt(gData, kGVbuttonLeft, kGVbuttonRelease, x, y, t + 1.0);
    t += 2.0;
    frame += fullFrame();
    glutSwapBuffers();
  }
  gData->map.nodeRootCount = roots;
  double it = (double)state.iterations();
  state.counters["pick_ms"] = pick / it;
  state.counters["frame_ms"] = frame / it;
  state.counters["ratio"] = pick / frame;
}
BENCHMARK(BM_Pick)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"pins", "press"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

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
