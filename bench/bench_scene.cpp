// Scene at full size: creating 4,002,200 nodes, the per-frame update over all of them (flat,
// wide and deep trees; frozen, animated and still), camera navigation through a still scene, and
// deleting a root with up to 1,000,000 children.
// Each benchmark times its baseline on the same data in the same run and reports the ratio:
//   creation  - malloc + memset of a node-sized block and a pin-record-sized block per node;
//   update    - a plain loop over the same nodes in creation order that only reads the two
//               cache lines a still node's update reads; the full walk (every node, the pass
//               after a touch) is timed beside the listed pass in the same run; for animated
//               nodes, a plain loop over a packed array of their position, angles, scale and
//               rates that does the same sums on as many threads (and on one), and the listed
//               pass on one thread;
//   navigation - a still frame without a command, and the command followed by the full walk;
//   delete    - freeing the same number of plain heap blocks.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/app.h"
#include "core/data.h"
#include "core/forkjoin.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/record.h"
#include "ctrl/commands.h"
#include "scene/scene.h"

namespace {

double gvNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long residentBytes() {
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  fclose(f);
  return resident * 4096L;
}

long peakBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss * 1024L;
}

// Terminal lines (delete lines, the capacity message) go nowhere while measuring.
struct Quiet {
  FILE* sink = fopen("/dev/null", "w");
  FILE* prev = gvSetTermSink(sink);
  ~Quiet() {
    gvSetTermSink(prev == stdout ? nullptr : prev);
    if (sink) fclose(sink);
  }
};

struct Record {
  GVdata* d = nullptr;
  Record() {
    d = gvRecordNew();
    if (!d || gvMapInit(d) != 0) abort();
    gvDataRef = d;
    gvDefaultScene(d);
    gvHudRootNew(d);
  }
  ~Record() {
    gvSceneFree(d);
    gvRecordFree(d);
  }
};

enum Shape { kFlat = 0, kWide = 1, kDeep = 2, kForest = 3 };
const char* kShapeName[] = {"flat", "wide", "deep", "forest"};

// Fills the record to capacity: flat = every node a root; wide = one root holding every node;
// deep = chains of 100,000; forest = roots with 1,000 children each. Returns nodes made.
long gvFill(GVdata* d, Shape shape) {
  long made = 0;
  GVnode* parent = nullptr;
  int chain = 0;
  for (;;) {
    GVnode* n = nullptr;
    switch (shape) {
      case kFlat: n = gvNodeNew(nullptr, d, kGVnodeTypePin); break;
      case kWide:
        if (!parent) parent = gvNodeNew(nullptr, d, kGVnodeTypePin);
        n = gvNodeNew(parent, d, kGVnodeTypePin);
        break;
      case kDeep:
        n = gvNodeNew(chain == 0 ? nullptr : parent, d, kGVnodeTypePin);
        parent = n;
        chain = chain + 1 == 100000 ? 0 : chain + 1;
        break;
      case kForest:
        if (!parent || parent->child_count == 1000) {
          parent = gvNodeNew(nullptr, d, kGVnodeTypePin);
          if (!parent) return made;
          made++;
        }
        n = gvNodeNew(parent, d, kGVnodeTypePin);
        break;
    }
    if (!n) break;
    made++;
  }
  return made;
}

// [SECTION] Creation

void BM_CreateNodes(benchmark::State& state) {
  Quiet quiet;
  double tree = 0, plain = 0;
  long nodes = 0, bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<Record> r(new Record());
    long before = residentBytes();
    double t0 = gvNow();
    nodes = gvFill(r->d, kForest);
    double t1 = gvNow();
    bytes = residentBytes() - before;
    r.reset();

    std::vector<void*> blocks((size_t)nodes * 2);
    double t2 = gvNow();
    for (long i = 0; i < nodes; i++) {
      void* n = malloc(sizeof(GVnode));
      void* p = malloc(sizeof(GVpin));
      memset(n, 0, sizeof(GVnode));
      memset(p, 0, sizeof(GVpin));
      blocks[2 * i] = n;
      blocks[2 * i + 1] = p;
    }
    double t3 = gvNow();
    benchmark::DoNotOptimize(blocks.data());
    for (void* b : blocks) free(b);
    tree += t1 - t0;
    plain += t3 - t2;
    state.SetIterationTime(t1 - t0);
  }
  double it = (double)state.iterations();
  state.counters["nodes"] = (double)nodes;
  state.counters["nodes_per_s"] = nodes / (tree / it);
  state.counters["plain_nodes_per_s"] = nodes / (plain / it);
  state.counters["ratio_vs_plain"] = tree / plain;
  state.counters["bytes_per_node"] = (double)bytes / (double)nodes;
  state.counters["peak_MiB"] = (double)peakBytes() / (1024.0 * 1024.0);
}
BENCHMARK(BM_CreateNodes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// [SECTION] Update

struct Scene {
  std::unique_ptr<Record> r;
  Shape shape = kFlat;
  std::vector<GVnode*> order;  // every node in creation order, for the plain loop
};
Scene* gScene = nullptr;

Scene& gvSceneFor(Shape shape) {
  if (gScene && gScene->shape == shape) return *gScene;
  delete gScene;
  gScene = new Scene();
  gScene->shape = shape;
  gScene->r.reset(new Record());
  gvFill(gScene->r->d, shape);
  GVmap& m = gScene->r->d->map;
  for (int id = 1; id <= m.nodeIdCounter; id++)
    if (m.nodeById[id]) gScene->order.push_back(m.nodeById[id]);
  return *gScene;
}

// mode 0 frozen, 1 animated, 2 still (not frozen, no rates: the usual data scene)
void gvSetMotion(Scene& s, int mode) {
  bool animated = mode == 1;
  gvUpdateTouch(s.r->d);  // as a command setting the rates would
  for (GVnode* n : s.order) {
    if (n->type != kGVnodeTypePin) continue;
    n->freeze = mode == 0 ? 1 : 0;
    float rate = animated ? 0.25f : 0.0f;
    n->translate_rate[0] = rate;
    n->rotate_rate[1] = animated ? 1.5f : 0.0f;
    n->scale_rate[2] = animated ? 1e-6f : 0.0f;
  }
}

// Reads what a still node's update reads (lines 0 and 1 of the node) and writes nothing.
float gvPlainRead(const std::vector<GVnode*>& order) {
  float acc = 0.0f;
  for (const GVnode* n : order) {
    if (n->freeze) continue;
    acc += n->translate[0] + n->rotate[1] + (float)n->trigger_hi[2];
    acc += n->translate_rate[0] + n->rotate_rate[1] + n->scale_rate[2] + (float)n->trigger_lo[2];
  }
  return acc;
}

// The same sums over a packed record per node: the strongest plain way to move, turn and grow
// the animated nodes, shared out in the same chunks on the same threads.
struct Packed {
  float translate[3], rotate[3], scale[3];
  float translateRate[3], rotateRate[3], scaleRate[3];
};

struct PackedRun {
  Packed* p;
  int count;
  int chunk;
  std::atomic<int> next{0};
};

void gvPackedPart(void* arg, int) {
  PackedRun& run = *static_cast<PackedRun*>(arg);
  for (;;) {
    int begin = run.next.fetch_add(run.chunk, std::memory_order_relaxed);
    if (begin >= run.count) return;
    int end = run.count - begin > run.chunk ? begin + run.chunk : run.count;
    for (Packed* q = run.p + begin; q < run.p + end; q++) {
      for (int a = 0; a < 3; a++) {
        q->translate[a] += q->translateRate[a];
        q->rotate[a] += q->rotateRate[a];
        q->scale[a] *= 1.0f + q->scaleRate[a];
      }
    }
  }
}

double gvPackedPlain(std::vector<Packed>& packed, int threads) {
  PackedRun run;
  run.p = packed.data();
  run.count = (int)packed.size();
  run.chunk = 16384;
  int chunks = (run.count + run.chunk - 1) / run.chunk;
  double t0 = gvNow();
  gvForkJoinRun(threads < chunks ? threads : chunks, gvPackedPart, &run);
  return gvNow() - t0;
}

void BM_Update(benchmark::State& state) {
  Quiet quiet;
  Shape shape = (Shape)state.range(0);
  int mode = (int)state.range(1);
  Scene& s = gvSceneFor(shape);
  gvSetMotion(s, mode);
  GVdata* d = s.r->d;
  gvUpdateNodes(d);  // the walk stack reaches its depth once and the list is gathered, before timing
  GVmap& m = d->map;
  int threads = gvUpdateThreadCount(d);
  std::vector<Packed> packed;
  if (mode == 1) {
    for (GVnode* n : s.order) {
      if (n->type != kGVnodeTypePin) continue;
      Packed q;
      memcpy(q.translate, n->translate, sizeof q.translate);
      memcpy(q.rotate, n->rotate, sizeof q.rotate);
      memcpy(q.scale, n->scale, sizeof q.scale);
      memcpy(q.translateRate, n->translate_rate, sizeof q.translateRate);
      memcpy(q.rotateRate, n->rotate_rate, sizeof q.rotateRate);
      memcpy(q.scaleRate, n->scale_rate, sizeof q.scaleRate);
      packed.push_back(q);
    }
    gvPackedPlain(packed, threads);  // first touches before timing
  }
  double listed = 0, oneThread = 0, full = 0, plain = 0, packedPlain = 0, packedOne = 0;
  float sink = 0.0f;
  for (auto _ : state) {
    double t0 = gvNow();
    gvUpdateNodes(d);
    double t1 = gvNow();
    int saved = m.updateThreads;
    m.updateThreads = 1;
    gvUpdateNodes(d);
    m.updateThreads = saved;
    double t2 = gvNow();
    m.updateAll = 1;
    gvUpdateNodes(d);
    m.updateAll = 0;
    double t3 = gvNow();
    sink += gvPlainRead(s.order);
    double t4 = gvNow();
    if (mode == 1) {
      packedPlain += gvPackedPlain(packed, threads);
      packedOne += gvPackedPlain(packed, 1);
    }
    listed += t1 - t0;
    oneThread += t2 - t1;
    full += t3 - t2;
    plain += t4 - t3;
    state.SetIterationTime(t1 - t0);
  }
  benchmark::DoNotOptimize(sink);
  benchmark::DoNotOptimize(packed.data());
  double it = (double)state.iterations(), nodes = (double)s.order.size();
  state.counters["nodes"] = nodes;
  state.counters["listed"] = m.updateListCount;
  state.counters["packed"] = m.updateHotCount;
  state.counters["threads"] = threads;
  state.counters["ms_per_frame"] = listed / it * 1e3;
  state.counters["ns_per_node"] = listed / it / nodes * 1e9;
  state.counters["one_thread_ns_per_node"] = oneThread / it / nodes * 1e9;
  state.counters["full_ms_per_frame"] = full / it * 1e3;
  state.counters["plain_read_ms"] = plain / it * 1e3;
  state.counters["ratio_vs_full"] = listed / full;
  state.counters["full_vs_plain_read"] = full / plain;
  if (mode == 1) {
    double pn = (double)packed.size();
    state.counters["packed_plain_ns_per_node"] = packedPlain / it / pn * 1e9;
    state.counters["packed_plain_one_thread_ns_per_node"] = packedOne / it / pn * 1e9;
    state.counters["ratio_vs_packed_plain"] = (listed / nodes) / (packedPlain / pn);
    state.counters["one_thread_vs_packed_plain_one_thread"] = (oneThread / nodes) / (packedOne / pn);
  }
  static const char* kMode[] = {" frozen", " animated", " still"};
  state.SetLabel(std::string(kShapeName[shape]) + kMode[mode]);
}
BENCHMARK(BM_Update)
    ->ArgsProduct({{kFlat, kWide, kDeep}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

// A user flying the camera through a still scene at full size: a navigation command every frame
// (the held key's repeats, press and release) and the update pass. Timed beside, in the same run:
// a still frame with no command (the baseline), and the same command followed by a touch, the
// full walk every command used to force.
void BM_CameraNavigation(benchmark::State& state) {
  Quiet quiet;
  Scene& s = gvSceneFor(kFlat);
  gvSetMotion(s, 2);
  GVdata* d = s.r->d;
  GVmap& m = d->map;
  gvMainThreadMark();
  gvWireHooks(d);  // the camera's own update
  d->ctrl.ready = true;
  gvSetActiveNode(m.currentCam, d);
  gvUpdateNodes(d);
  static const int kCodes[] = {kGVcmdMoveYPos, kGVcmdMoveYPos, kGVcmdTurnYPos, kGVcmdMoveYPosStop, kGVcmdTurnYPosStop};
  double still = 0, navigate = 0, touched = 0;
  long long walks = 0;
  int k = 0;
  for (auto _ : state) {
    double t0 = gvNow();
    gvCtrlCommandMods(kCodes[k++ % 5], 0, d);
    gvUpdateTouch(d);
    gvUpdateNodes(d);
    double t1 = gvNow();
    gvUpdateNodes(d);  // the first listed pass after a walk, untimed: both timed frames start alike
    double t2 = gvNow();
    gvUpdateNodes(d);
    double t3 = gvNow();
    long long before = m.updateGathers;
    gvCtrlCommandMods(kCodes[k++ % 5], 0, d);
    gvUpdateNodes(d);
    double t4 = gvNow();
    walks += m.updateGathers - before;
    touched += t1 - t0;
    still += t3 - t2;
    navigate += t4 - t3;
    state.SetIterationTime(t4 - t3);
  }
  d->ctrl.ready = false;
  double it = (double)state.iterations();
  state.counters["nodes"] = (double)s.order.size();
  state.counters["walks_per_frame"] = (double)walks / it;
  state.counters["ms_per_frame"] = navigate / it * 1e3;
  state.counters["still_ms_per_frame"] = still / it * 1e3;
  state.counters["touched_ms_per_frame"] = touched / it * 1e3;
  state.counters["ratio_vs_still"] = navigate / still;
  state.counters["touched_vs_navigate"] = touched / navigate;
  state.SetLabel("flat still, a camera command a frame");
}
BENCHMARK(BM_CameraNavigation)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

void BM_FreeScene(benchmark::State& state) {
  for (auto _ : state) {
    delete gScene;
    gScene = nullptr;
  }
}
BENCHMARK(BM_FreeScene)->Iterations(1);

// [SECTION] Delete

// `silent` silences the posted lines (two a child, as the delete command posts them) to
// show the structural cost on its own.
void BM_DeleteWideRoot(benchmark::State& state, bool silent) {
  Quiet quiet;
  const int children = (int)state.range(0);
  double tree = 0, plain = 0;
  for (auto _ : state) {
    std::unique_ptr<Record> r(new Record());
    GVnode* root = gvNodeNew(nullptr, r->d, kGVnodeTypePin);
    for (int i = 0; i < children; i++) gvNodeNew(root, r->d, kGVnodeTypePin);
    r->d->io.deleteMsgCount = 0;
    r->d->io.cmdNodeCount = silent ? 6 : 0;  // above 5 the message queue takes no lines
    double t0 = gvNow();
    gvNodeDelete(r->d, root);
    double t1 = gvNow();
    r->d->io.cmdNodeCount = 0;
    r.reset();

    std::vector<void*> blocks((size_t)children * 2);
    for (int i = 0; i < children; i++) {
      blocks[2 * i] = malloc(sizeof(GVnode));
      blocks[2 * i + 1] = malloc(sizeof(GVpin));
    }
    double t2 = gvNow();
    for (void* b : blocks) free(b);
    double t3 = gvNow();
    tree += t1 - t0;
    plain += t3 - t2;
    state.SetIterationTime(t1 - t0);
  }
  double it = (double)state.iterations();
  state.counters["ns_per_child"] = tree / it / children * 1e9;
  state.counters["plain_ns_per_child"] = plain / it / children * 1e9;
  state.counters["ratio_vs_plain"] = tree / plain;
  state.SetComplexityN(children);
}
BENCHMARK_CAPTURE(BM_DeleteWideRoot, lines_posted, false)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_DeleteWideRoot, lines_silenced, true)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
