// Asking a loaded table, 1,000,000 rows x 8 columns, against a baseline in the same run:
// - `sel where kind=rain and score>500` through the console's path (the file read again by the
//   table reader on worker threads, the condition per row, the matching pins selected) against
//   reading the same file with the table reader alone (goal: at most 2 times);
// - a record card: a pin picked in the million, its row read back from the file by its offset
//   (goal: under one frame, 16 ms), against the summary line a pick printed before.
// The table is generated in a temporary folder, loaded headless as the program loads it, and removed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bench_record.h"
#include "bench_util.h"
#include "console/console.h"
#include "console/console_where.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/record.h"
#include "ctrl/card.h"
#include "io/csvread.h"
#include "io/io.h"
#include "io/parallel.h"
#include "io/plaintable.h"
#include "io/tablerows.h"
#include "render/card.h"
#include "render/pick.h"
#include "scene/map.h"
#include "scene/scene.h"
#include "scene/tree.h"

namespace {
struct Loaded {
  std::string dir, table;
  GVdata* d = nullptr;
  FILE* log = nullptr;
  FILE* oldSink = nullptr;
  long long bytes = 0;
  bool ok = false;
  Loaded() {
    dir = benchTempDir("where");
    if (dir.empty()) return;
    table = dir + "/records.csv";
    if (!writeStationTable(table, 1000000, &bytes)) return;
    log = fopen((dir + "/terminal.log").c_str(), "w");
    oldSink = gvSetTermSink(log);
    d = benchLoadRecord(dir);
    gvFileOpen(d, table.c_str());
    benchWaitForLoads(d);
    ok = d->map.nodeCount > 1000000;
  }
  void say(const char* fmt, double a, double b, double c) {
    gvSetTermSink(oldSink == stdout ? nullptr : oldSink);
    printf(fmt, a, b, c);
    fflush(stdout);
    gvSetTermSink(log);
  }
  ~Loaded() {
    if (d) {
      benchFreeRecord(d);
    }
    gvSetTermSink(oldSink == stdout ? nullptr : oldSink);
    if (log) fclose(log);
    if (!dir.empty()) {
      std::string rm = "rm -rf '" + dir + "'";
      if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
  }
};

Loaded* gLoaded = nullptr;
Loaded& loaded() {
  if (!gLoaded) gLoaded = new Loaded();
  return *gLoaded;
}

void BM_SelWhere_1M_x8(benchmark::State& state) {
  Loaded& L = loaded();
  if (!L.ok) {
    state.SkipWithError("the table did not load");
    return;
  }
  std::shared_ptr<const GVtableFile> file;
  const std::vector<int>* ids = nullptr;
  const std::vector<uint64_t>* at = nullptr;
  if (!gvPlainLastTable(L.d, &file, &ids, &at)) {
    state.SkipWithError("no table rows kept");
    return;
  }
  const int jobs = std::max(1, std::min(kGVworkersMax, gvWorkerCount()));
  double reader = 0, where = 0;
  for (auto _ : state) {
    runCommand("cat '" + L.table + "' > /dev/null");  // both from the page cache
    auto t0 = Clock::now();
    {
      GVcsvReader store;
      std::vector<uint64_t> rowsAt;
      std::string why;
      if (!gvTableReadAll(*file, jobs, &store, &rowsAt, &why)) state.SkipWithError(why.c_str());
      benchmark::DoNotOptimize(store.kept);
    }
    reader = since(t0);
    auto t1 = Clock::now();
    gvConsoleWhere(L.d, "sel where kind=rain and score>500");
    gvFlushMsgQueue(L.d);
    where = since(t1);
  }
  state.counters["reader_s"] = reader;
  state.counters["where_s"] = where;
  state.counters["ratio"] = where / reader;
  L.say("sel where over 1,000,000 rows x 8 columns: %.3f s; the table reader alone %.3f s: ratio %.2f (goal <= 2)\n",
        where, reader, where / reader);
}

void BM_RecordCard_1M(benchmark::State& state) {
  Loaded& L = loaded();
  if (!L.ok) {
    state.SkipWithError("the table did not load");
    return;
  }
  std::shared_ptr<const GVtableFile> file;
  const std::vector<int>* ids = nullptr;
  const std::vector<uint64_t>* at = nullptr;
  if (!gvPlainLastTable(L.d, &file, &ids, &at) || ids->empty()) {
    state.SkipWithError("no table rows kept");
    return;
  }
  // Pins across the table, the last ones included (the search for a pin's row is not from the start).
  std::vector<GVnode*> pins;
  for (size_t k = 0; k < 64; k++) {
    size_t i = ids->size() - 1 - k * (ids->size() / 64);
    if (GVnode* n = L.d->map.nodeById[(*ids)[i]]) pins.push_back(n);
  }
  double worst = 0, summary = 0, total = 0;
  long long cards = 0;
  for (auto _ : state) {
    for (GVnode* n : pins) {
      auto t0 = Clock::now();
      gvCardForNode(L.d, n);
      double s = since(t0);
      worst = std::max(worst, s);
      total += s;
      cards++;
      auto t1 = Clock::now();
      char line[kGVsummaryMax];
      gvNodeSummary(n, line, sizeof line);
      benchmark::DoNotOptimize(line[0]);
      summary += since(t1);
    }
  }
  if (L.d->io.hud.cardLines.size() < 10) state.SkipWithError("the card holds no row");
  state.counters["card_ms"] = 1000.0 * total / (double)cards;
  state.counters["worst_ms"] = 1000.0 * worst;
  state.counters["summary_ms"] = 1000.0 * summary / (double)cards;
  L.say("record card at 1,000,000 records: %.3f ms a card, worst %.3f ms (goal < 16); the summary line alone %.4f ms\n",
        1000.0 * total / (double)cards, 1000.0 * worst, 1000.0 * summary / (double)cards);
}
}  // namespace

BENCHMARK(BM_SelWhere_1M_x8)->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_RecordCard_1M)->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  delete gLoaded;
  benchmark::Shutdown();
  return 0;
}
