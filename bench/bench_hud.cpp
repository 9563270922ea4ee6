// Text tags and the HUD pass, each against a baseline timed in the same run:
//   sync  - gvSyncTags for 1,000,000 nodes and 1,000,000 record tags, against std::sort of the
//           same 2,000,000 (table_id, record_id) keys: the nodes' and the records' (in list order);
//           first_sync_ms is the sync that writes every text, resync_ms the ones that find
//           them unchanged;
//   HUD   - a frame with 16,383 tagged pins in view (the full tag list) against the same frame
//           with the tags off. Needs a display: run under xvfb-run -a -s "-screen 0 1280x1024x24";
//           without one only the sync benchmark runs.
#include <benchmark/benchmark.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "app/app.h"
#include "core/data.h"
#include "core/msg.h"
#include "core/record.h"
#include "render/hud.h"
#include "render/render.h"
#include "scene/scene.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

constexpr int kSyncNodes = 1000000;

void BM_SyncTags(benchmark::State& state) {
  GVdata* d = gvRecordNew();
  if (!d || gvMapInit(d) != 0) {
    state.SkipWithError("no record");
    return;
  }
  gvDataRef = d;
  gvDefaultScene(d);
  gvWireHooks(d);  // as start-up: every node is made with its tag
  gvHudInit(d);
  std::mt19937_64 rng(7);
  std::vector<std::pair<int, int64_t>> keys;
  keys.reserve(kSyncNodes);
  for (int i = 0; i < kSyncNodes; i++) {
    GVnode* n = gvNodeNew(nullptr, d, kGVnodeTypePin);
    if (!n) break;
    n->table_id = (int)(rng() % 7);
    n->record_id = (int64_t)(rng() >> 2) + 1;
    keys.emplace_back(n->table_id, n->record_id);
  }
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);  // the tags file lists records in its own order
  std::vector<std::pair<int, int64_t>> recordKeys;
  recordKeys.reserve(order.size());
  for (size_t i : order) recordKeys.push_back(keys[i]);
  for (size_t i : order) {
    GVrecordTag* t = gvNewTag();
    if (!t) break;
    t->table_id = keys[i].first;
    t->record_id = keys[i].second;
    snprintf(t->title, sizeof t->title, "record %zu of the benchmark", i);
    gvAddTag(d, t);
  }
  double sync = 0, sort = 0, first = -1;
  for (auto _ : state) {
    auto t0 = Clock::now();
    gvSyncTags(d);
    double ms = msSince(t0);
    if (first < 0) first = ms;
    sync += ms;
    std::vector<std::pair<int, int64_t>> copy = keys, recordCopy = recordKeys;
    auto t1 = Clock::now();
    std::sort(copy.begin(), copy.end());
    std::sort(recordCopy.begin(), recordCopy.end());
    sort += msSince(t1);
    benchmark::DoNotOptimize(copy.data());
    benchmark::DoNotOptimize(recordCopy.data());
  }
  double it = (double)state.iterations();
  state.counters["nodes"] = (double)keys.size();
  state.counters["records"] = (double)d->map.recordTagCount;
  state.counters["sync_ms"] = sync / it;
  state.counters["first_sync_ms"] = first;  // writes every text
  state.counters["resync_ms"] = it > 1 ? (sync - first) / (it - 1) : 0;  // finds them unchanged
  state.counters["sort_ms"] = sort / it;
  state.counters["ratio"] = sync / sort;
  gvSceneFree(d);
  gvRecordFree(d);
  gvDataRef = nullptr;
}
// The first sync writes every text; the ones after it find them unchanged.
BENCHMARK(BM_SyncTags)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- the HUD pass, in the real window ---

GVdata* gWin = nullptr;
std::vector<GVnode*> gTagPins;

void BM_HudPassTags(benchmark::State& state) {
  GVdata* d = gWin;
  gvDataRef = d;
  if (gTagPins.empty()) {
    // 160 x 160 lattice under the top-view camera: more tag points in the window than the
    // tag list takes, so that the list is full.
    for (int i = 0; i < 160 * 160; i++) {
      GVnode* p = gvNodeNew(nullptr, d, kGVnodeTypePin);
      if (!p) break;
      p->translate[0] = (float)(i % 160) * 0.25f - 20.0f;
      p->translate[1] = (float)(i / 160) * 0.14f - 11.0f;
      gTagPins.push_back(p);
    }
  }
  auto setTags = [&](int mode) {
    for (GVnode* p : gTagPins) {
      p->tag_mode = mode;
      gvSetNodeTag(p, d);
    }
  };
  // How many tags the list takes (the scene pass fills it; a glOff pass draws nothing).
  setTags(1);
  d->io.window.glOff = 1;
  gvDrawScene(d);
  int listed = d->io.hud.tagCount;
  d->io.window.glOff = 0;
  double with = 0, without = 0;
  gvDrawFrame(d);
  glFinish();
  for (auto _ : state) {
    setTags(1);
    auto t0 = Clock::now();
    gvDrawFrame(d);
    glFinish();
    with += msSince(t0);
    glutSwapBuffers();
    setTags(0);
    auto t1 = Clock::now();
    gvDrawFrame(d);
    glFinish();
    without += msSince(t1);
    glutSwapBuffers();
  }
  double it = (double)state.iterations();
  state.counters["tags"] = listed;
  state.counters["with_tags_ms"] = with / it;
  state.counters["without_tags_ms"] = without / it;
  state.counters["tags_ms"] = (with - without) / it;
  state.counters["ratio"] = with / without;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FILE* quiet = fopen("/dev/null", "w");
  gvSetTermSink(quiet);
  if (getenv("DISPLAY") && *getenv("DISPLAY")) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    unsetenv("VESK_FRAMES");
    static char prog[] = "vesk";
    static char* args[] = {prog, nullptr};
    gWin = gvAppInit(1, args);
    if (gWin) {
      gvSubsystemsInit(gWin);
      gWin->ctrl.ready = true;
      if (gvWindowInit(gWin)) {
        glutMainLoopEvent();
        GVnode* cam = gWin->map.currentCam;
        gvSetCameraPreset(cam, 1);  // straight down on the lattice
        gvNodeRareFor(cam)->rotate_vec[0] = gvNodeRareFor(cam)->rotate_vec[1] = 0;
        gvNodeRareFor(cam)->rotate_vec[2] = -1;
        gvGLResize(960, 540);
        gWin->io.console.level = 2;
        benchmark::RegisterBenchmark("BM_HudPassTags", BM_HudPassTags)->Unit(benchmark::kMillisecond)->Iterations(5);
      }
    }
  } else {
    printf("no display: the HUD pass benchmark needs xvfb-run -a -s \"-screen 0 1280x1024x24\"\n");
  }
  GVdata* win = gWin;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gvDataRef = win;
  gvSetTermSink(nullptr);
  fclose(quiet);
  return 0;
}
