// The loaded table's axes and key against the same frame without them, in one run: a 100,000-pin
// plain table loaded through the real loader (the key is worked out there, once), then frames
// drawn alternately with the axes and key on and off. ratio = on / off (the aim: at most 1.02).
// key_kept = 1 when the frames drew from the key the load made, never a new one.
// Needs a display: xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_axes
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench_window.h"
#include "io/io.h"
#include "io/tablekey.h"
#include "scene/tree.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

constexpr int kPins = 100000;
GVdata* gWin = nullptr;

bool loadTable(GVdata* d) {
  char dir[] = "/tmp/bench-axes-XXXXXX";
  if (!mkdtemp(dir)) return false;
  std::string path = std::string(dir) + "/pins.csv";
  {
    std::ofstream out(path);
    out << "longitude,latitude,elevation,kind\n";
    for (int i = 0; i < kPins; i++)
      out << (i % 400) * 0.9 - 180 << "," << (i / 400) * 0.7 - 85 << "," << (i * 37) % 1000 << ",k" << i % 12 << "\n";
  }
  gvFileOpen(d, path.c_str());
  for (int i = 0; i < 100000 && (gvLoadsInProgress(d) > 0 || d->io.files.loaderThreads.load() > 0); i++) {
    gvDrainFrameEvents(d);
    usleep(1000);
  }
  std::string rm = "rm -rf '" + std::string(dir) + "'";
  if (system(rm.c_str()) != 0) return false;
  for (int i = 0; i < 200; i++) {  // the glide to the framed view
    gvUpdateFrame(d);
    gvUpdateNodes(d);
  }
  return d->io.files.tableKey != nullptr;
}

void BM_AxesAndKey(benchmark::State& state) {
  GVdata* d = gWin;
  const GVtableKey* key = d->io.files.tableKey.get();
  double on = 0, off = 0;
  for (int k = 0; k < 2; k++) gvDrawFrame(d), glFinish();  // warm
  bool onFirst = true;
  auto one = [&](int axes, double* sum) {
    d->io.window.dataAxes = axes;
    auto t0 = Clock::now();
    gvDrawFrame(d);
    glFinish();
    *sum += msSince(t0);
    glutSwapBuffers();
  };
  for (auto _ : state) {
    // Each first as often as second: neither pays for the other's cache.
    if (onFirst) one(1, &on), one(0, &off);
    else one(0, &off), one(1, &on);
    onFirst = !onFirst;
  }
  d->io.window.dataAxes = 1;
  double it = (double)state.iterations();
  state.counters["pins"] = kPins;
  state.counters["on_ms"] = on / it;
  state.counters["off_ms"] = off / it;
  state.counters["ratio"] = on / off;
  state.counters["key_kept"] = d->io.files.tableKey.get() == key ? 1 : 0;
  printf("axes and key: %.3f ms a frame on, %.3f ms off, ratio %.4f\n", on / it, off / it, on / off);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gWin = gvBenchWindowStart("bench_axes");
  if (gWin) {
    gvGLResize(960, 540);
    gWin->io.console.level = 2;
    if (loadTable(gWin)) benchmark::RegisterBenchmark("BM_AxesAndKey", BM_AxesAndKey)->Unit(benchmark::kMillisecond)->Iterations(60);
    else printf("bench_axes: the table did not load\n");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
