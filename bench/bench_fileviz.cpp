// FileViz over a 200,000-file tree (20 folders of 10 folders of 1000 files) against
// `find DIR | wc -l` of the same tree in the same run. FileViz here is the whole path a user
// waits for: the workers' listing and building, and the main thread linking one tagged pin per
// entry from the queue, drained as frames would drain it. The reference walk (one folder after
// the other, every node made on the main thread) runs once beside it.
//   bench_fileviz [--files=N] [google benchmark flags]
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr int kTop = 20, kSub = 10;
int gFiles = 1000;  // a folder's files
long entries() { return kTop + kTop * kSub + (long)kTop * kSub * gFiles; }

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
      for (int f = 0; f < gFiles; f++) {
        std::string p = db + "/file" + std::to_string(f) + kExt[f % 8];
        if (FILE* out = fopen(p.c_str(), "w")) fclose(out);
      }
    }
  }
  gTree = root;
  return gTree;
}

double gFindSec = 0, gFileVizSec = 0, gReferenceSec = 0;  // best time of one run
void best(double* slot, double t) {
  if (*slot == 0 || t < *slot) *slot = t;
}

void BM_FindWcL(benchmark::State& state) {
  const std::string cmd = "find '" + tree() + "' | wc -l > /dev/null";
  for (auto _ : state) {
    double t = runCommand(cmd);
    if (t < 0) {
      state.SkipWithError("find | wc -l failed");
      return;
    }
    best(&gFindSec, t);
  }
  state.counters["entries"] = (double)entries();
}

// One FileViz run per iteration on a fresh scene; parallel: the default walk, else the reference.
void fileVizRuns(benchmark::State& state, bool parallel, double* slot) {
  const std::string& root = tree();
  FILE* devnull = fopen("/dev/null", "w");
  FILE* old = gvSetTermSink(devnull);
  GVdata* d = gvRecordNew();
  gvMapInit(d);
  d->ctrl.consoleOnly = true;
  gvDataRef = d;
  gvMainThreadMark();
  gvWireHooks(d);  // tags are made through the scene's hook, as in the program
  gvDefaultScene(d);
  gvHudRootNew(d);
  gvFileVizParallel(parallel);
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
    best(slot, since(t0));
    made = d->io.fileviz.made;
  }
  gvFileVizParallel(true);
  state.counters["nodes"] = (double)made;
  state.counters["nodes/s"] = benchmark::Counter((double)made * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["maxRSS_MB"] = (double)maxRssMb();
  if (made != entries()) state.SkipWithError("not every entry became a node");
  gvSceneFree(d);
  gvRecordFree(d);
  gvSetTermSink(old);
  fclose(devnull);
}

void BM_FileVizTree(benchmark::State& state) { fileVizRuns(state, true, &gFileVizSec); }
void BM_FileVizReferenceWalk(benchmark::State& state) { fileVizRuns(state, false, &gReferenceSec); }

}  // namespace

BENCHMARK(BM_FindWcL)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FileVizTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FileVizReferenceWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], "--files=", 8) == 0) {
      long n = strtol(argv[i] + 8, nullptr, 10);
      if (n >= kTop * kSub) gFiles = (int)(n / (kTop * kSub));
      for (int j = i; j + 1 < argc; j++) argv[j] = argv[j + 1];
      argc--;
      i--;
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gFindSec > 0 && gFileVizSec > 0)
    printf("FileViz of %ld entries %.1f ms (%.0f nodes/s) vs find | wc -l %.1f ms: ratio %.2f\n", entries(),
           gFileVizSec * 1e3, (double)entries() / gFileVizSec, gFindSec * 1e3, gFileVizSec / gFindSec);
  if (gFindSec > 0 && gReferenceSec > 0)
    printf("reference walk %.1f ms: ratio %.2f to find | wc -l, %.2f to the parallel walk\n", gReferenceSec * 1e3,
           gReferenceSec / gFindSec, gFileVizSec > 0 ? gReferenceSec / gFileVizSec : 0.0);
  if (!gTree.empty()) {
    std::string rm = "rm -rf '" + gTree + "'";
    if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", gTree.c_str());
  }
  return 0;
}
