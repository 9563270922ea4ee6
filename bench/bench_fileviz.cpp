// FileViz over a 100,000-file tree (10 folders of 10 folders of 1000 files), against a plain
// nftw walk of the same tree (no links followed) in the same run. FileViz here is the whole
// path a user waits for: the worker's listing and the main thread making one tagged pin per
// entry from the queue, drained as frames would drain it.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_util.h"
#include "app/app.h"
#include "console/console.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/record.h"
#include "scene/scene.h"
#include "viz/fileviz.h"

namespace {

constexpr int kTop = 10, kSub = 10, kFiles = 1000;
constexpr long kEntries = kTop + kTop * kSub + (long)kTop * kSub * kFiles;

std::string gTree;

const std::string& tree() {
  if (!gTree.empty()) return gTree;
  char templ[] = "/tmp/vesk-bench-fileviz-XXXXXX";
  if (!mkdtemp(templ)) return gTree;
  std::string root = templ;
  static const char* const kExt[] = {".c", ".h", ".cpp", ".py", ".csv", ".txt", ".png", ".bin"};
  for (int a = 0; a < kTop; a++) {
    std::string da = root + "/dir" + std::to_string(a);
    mkdir(da.c_str(), 0755);
    for (int b = 0; b < kSub; b++) {
      std::string db = da + "/sub" + std::to_string(b);
      mkdir(db.c_str(), 0755);
      for (int f = 0; f < kFiles; f++) {
        std::string p = db + "/file" + std::to_string(f) + kExt[f % 8];
        if (FILE* out = fopen(p.c_str(), "w")) fclose(out);
      }
    }
  }
  gTree = root;
  return gTree;
}

long gSeen = 0;
double gNftwSec = 0, gFileVizSec = 0;  // best time of one run, for the ratio printed at the end
void best(double* slot, double t) {
  if (*slot == 0 || t < *slot) *slot = t;
}
int countEntry(const char*, const struct stat*, int, struct FTW*) {
  gSeen++;
  return 0;
}

void BM_PlainNftwWalk(benchmark::State& state) {
  const std::string& root = tree();
  for (auto _ : state) {
    gSeen = 0;
    auto t0 = Clock::now();
    nftw(root.c_str(), countEntry, 32, FTW_PHYS);
    best(&gNftwSec, since(t0));
    benchmark::DoNotOptimize(gSeen);
  }
  state.counters["entries"] = (double)(gSeen - 1);  // the top folder itself is no entry
  state.counters["entries/s"] = benchmark::Counter((double)(gSeen - 1) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FileVizTree(benchmark::State& state) {
  const std::string& root = tree();
  FILE* devnull = fopen("/dev/null", "w");
  FILE* old = gvSetTermSink(devnull);
  GVdata* d = gvRecordNew();
  gvMapInit(d);
  gvConsoleInit(d);
  d->ctrl.consoleOnly = true;
  gvDataRef = d;
  gvMainThreadMark();
  gvWireHooks(d);  // tags are made through the scene's hook, as in the program
  gvDefaultScene(d);
  gvHudRootNew(d);
  long made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gvSceneClear(d);
    gvTagListClear(d);
    gvDefaultScene(d);
    gvHudRootNew(d);
    state.ResumeTiming();
    auto t0 = Clock::now();
    gvFileVizStart(d, root.c_str());
    while (gvFileVizRunning(d)) {
      if (gvMainDrain(d) == 0) std::this_thread::yield();
    }
    best(&gFileVizSec, since(t0));
    made = d->io.fileviz.made;
  }
  state.counters["nodes"] = (double)made;
  state.counters["nodes/s"] = benchmark::Counter((double)made * state.iterations(), benchmark::Counter::kIsRate);
  if (made != kEntries) state.SkipWithError("not every entry became a node");
  gvSceneFree(d);
  gvRecordFree(d);
  gvSetTermSink(old);
  fclose(devnull);
}

}  // namespace

BENCHMARK(BM_PlainNftwWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FileVizTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gNftwSec > 0 && gFileVizSec > 0)
    printf("FileViz %.1f ms (%.0f nodes/s) vs plain nftw walk %.1f ms: ratio %.2f\n", gFileVizSec * 1e3,
           (double)kEntries / gFileVizSec, gNftwSec * 1e3, gFileVizSec / gNftwSec);
  if (!gTree.empty()) {
    std::string rm = "rm -rf '" + gTree + "'";
    if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", gTree.c_str());
  }
  return 0;
}
