// Channels at scale, each against its plain baseline timed in the same run:
//   apply     - gvChApply writing 3 x 500,000 (and 3 x 50,000) mapped fields of as many nodes (one
//               float, one byte, one int field each) from the current row; baseline: a bare loop
//               over the same entries writing the same column values, no checks;
//   subscribe - gvChSyncMap re-subscribing N nodes (250,000 .. 1,000,000; one in four on a mapped
//               channel) against a 50,000-entry channel map, tree walk included; baseline: a flat
//               loop over the same nodes looking each channel up in a table indexed by channel id.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/app.h"
#include "channel/channel.h"
#include "core/data.h"
#include "core/msg.h"
#include "core/record.h"
#include "scene/scene.h"
#include "scene/tree.h"

namespace {

double gvNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
    gvInitCh(d);
  }
  ~Record() {
    gvChShutdown(d);
    gvSceneFree(d);
    gvRecordFree(d);
  }
};

// Roots of 1,000 pins each, every pin on the given channel (or by the function).
template <typename F>
std::vector<GVnode*> gvPins(GVdata* d, int count, F channelOf) {
  std::vector<GVnode*> nodes;
  nodes.reserve((size_t)count);
  GVnode* root = nullptr;
  for (int i = 0; i < count; i++) {
    if (i % 1000 == 0) root = gvNodeNew(nullptr, d, kGVnodeTypePin);
    GVnode* n = gvNodeNew(root, d, kGVnodeTypePin);
    if (!n) abort();
    n->ch_input_id = channelOf(i);
    nodes.push_back(n);
  }
  return nodes;
}

// The ring as a full loaded file would leave it: three columns, 65,535 rows.
void gvFillTracks(GVdata* d) {
  GVchannels& c = d->io.channels;
  GVtrackColumns cols;
  if (!gvCreateTracks(3, &cols, d)) abort();
  for (int r = 0; r < kGVtrackRows; r++)
    for (int k = 0; k < 3; k++) {
      cols.floatTracks[k][r] = (float)(r + k);
      cols.byteTracks[k][r] = (unsigned char)(r + k);
      cols.intTracks[k][r] = r + k;
    }
  c.floatTracks = cols.floatTracks;
  c.byteTracks = cols.byteTracks;
  c.intTracks = cols.intTracks;
  c.trackCount = 3;
  c.dataSize.store(kGVtrackRows);
  c.writeIndex.store(0);
}

template <typename T>
void gvPlainApply(const GVpropMap& m, T* const* tracks, int row) {
  for (int i = 0; i < m.count; i++) *static_cast<T*>(m.entries[i].address) = tracks[m.entries[i].track][row];
}

void BM_ChApply(benchmark::State& state) {
  Quiet quiet;
  Record rec;
  GVdata* d = rec.d;
  gvFillTracks(d);
  const int count = (int)state.range(0);
  std::vector<GVnode*> nodes = gvPins(d, count, [](int) { return 1; });
  GVchMap& map = d->io.channels.map;
  gvChMapAdd(&map, 1, 0, "translate_x");
  gvChMapAdd(&map, 1, 1, "color_r");
  gvChMapAdd(&map, 1, 2, "geometry");
  gvChSyncMap(d);
  GVchannels& c = d->io.channels;
  if (c.floatMap.count != count || c.byteMap.count != count || c.intMap.count != count) abort();
  double ours = 0, plain = 0;
  int row = 0;
  for (auto _ : state) {
    row = (row + 1) % kGVtrackRows;
    c.readIndex.store(row);
    c.updated = 1;
    double t0 = gvNow();
    gvChApply(d);
    double t1 = gvNow();
    gvPlainApply(c.floatMap, c.floatTracks, row);
    gvPlainApply(c.byteMap, c.byteTracks, row);
    gvPlainApply(c.intMap, c.intTracks, row);
    double t2 = gvNow();
    ours += t1 - t0;
    plain += t2 - t1;
    state.SetIterationTime(t1 - t0);
    benchmark::ClobberMemory();
  }
  if (nodes[(size_t)count / 2]->geometry != row + 2) abort();
  double it = (double)state.iterations();
  state.counters["entries"] = 3.0 * count;
  state.counters["ms_per_frame"] = ours / it * 1e3;
  state.counters["plain_ms_per_frame"] = plain / it * 1e3;
  state.counters["ratio_vs_plain"] = ours / plain;
}
BENCHMARK(BM_ChApply)->Arg(kGVpropMapMax)->Arg(50000)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

void BM_ChSubscribe(benchmark::State& state) {
  Quiet quiet;
  Record rec;
  GVdata* d = rec.d;
  const int count = (int)state.range(0);
  const int kChannels = 200000;  // nodes spread over these; the map holds the first 50,000
  std::vector<GVnode*> nodes = gvPins(d, count, [](int i) { return 1 + (int)((i * 7919LL) % kChannels); });
  GVchMap& map = d->io.channels.map;
  static const char* const kAttr[] = {"translate_x", "rotate_z", "color_g", "shader"};
  for (int ch = 1; ch <= kGVchMapMax; ch++) gvChMapAdd(&map, ch, ch % 3, kAttr[ch % 4]);

  // The baseline's index: per channel id its one (attribute, track), or none.
  std::vector<int> attrOf((size_t)kChannels + 1, -1), trackOf((size_t)kChannels + 1, 0);
  for (int i = 0; i < map.count; i++) {
    attrOf[(size_t)map.entries[i].channelId] = map.entries[i].attr;
    trackOf[(size_t)map.entries[i].channelId] = map.entries[i].track;
  }
  std::vector<GVpropEntry> plainOut((size_t)count);
  GVchannels& c = d->io.channels;
  double ours = 0, plain = 0;
  long mapped = 0, plainMapped = 0;
  for (auto _ : state) {
    double t0 = gvNow();
    gvChSyncMap(d);
    double t1 = gvNow();
    size_t k = 0;
    for (GVnode* n : nodes) {
      int ch = n->ch_input_id;
      if (ch <= 0 || ch > kChannels || attrOf[(size_t)ch] < 0) continue;
      plainOut[k++] = GVpropEntry{gvChAttributeAddress(attrOf[(size_t)ch], n), trackOf[(size_t)ch], n->id};
    }
    double t2 = gvNow();
    benchmark::DoNotOptimize(plainOut.data());
    ours += t1 - t0;
    plain += t2 - t1;
    mapped = (long)c.floatMap.count + c.byteMap.count + c.intMap.count;
    plainMapped = (long)k;
    state.SetIterationTime(t1 - t0);
  }
  if (mapped != plainMapped) abort();
  double it = (double)state.iterations();
  state.SetComplexityN(count);
  state.counters["nodes"] = count;
  state.counters["fields_mapped"] = (double)mapped;
  state.counters["ns_per_node"] = ours / it / count * 1e9;
  state.counters["plain_ns_per_node"] = plain / it / count * 1e9;
  state.counters["ratio_vs_plain"] = ours / plain;
}
BENCHMARK(BM_ChSubscribe)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
