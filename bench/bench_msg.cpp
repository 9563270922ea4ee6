// Posting a message (terminal write plus the bounded copy into the queue) against the plain
// terminal write it costs at least, both into the same file.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "app/app.h"
#include "console/console.h"
#include "core/data.h"
#include "core/msg.h"
#include "core/record.h"
#include "scene/map.h"

static const char* const kLine = "err 2827 - Cannot attach NULL node: a typical status line of some length";

static void BM_PostMsgToFile(benchmark::State& state) {
  GVdata* d = gvRecordNew();
  d->ctrl.consoleOnly = false;
  FILE* f = tmpfile();
  FILE* old = gvSetTermSink(f);
  int n = 0;
  for (auto _ : state) {
    gvPostMsg(d, kLine, 7);
    if (++n == 200) {  // one frame's worth, then the flush the frame would do
      gvFlushMsgQueue(d);
      n = 0;
    }
  }
  gvSetTermSink(old == stdout ? nullptr : old);
  fclose(f);
  gvRecordFree(d);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostMsgToFile);

static void BM_Baseline_FprintfToFile(benchmark::State& state) {
  FILE* f = tmpfile();
  for (auto _ : state) fprintf(f, "%s\n", kLine);
  fclose(f);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_FprintfToFile);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Ratio : benchmark::ConsoleReporter {
    double post = 0, base = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        if (r.benchmark_name() == "BM_PostMsgToFile") post = r.GetAdjustedRealTime();
        if (r.benchmark_name() == "BM_Baseline_FprintfToFile") base = r.GetAdjustedRealTime();
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.post > 0 && reporter.base > 0)
    printf("ratio gvPostMsg / fprintf baseline: %.2f\n", reporter.post / reporter.base);
  benchmark::Shutdown();
  return 0;
}
