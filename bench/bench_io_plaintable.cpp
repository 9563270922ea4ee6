// Anyone's table of records, 1,000,000 rows x 8 columns (id, x, y, z, size, score, a title of
// many values, a kind of eight), loaded through the real loader thread with the main-thread
// queue drained as frames would, until every pin is in the scene (what the next frame draws),
// against `wc -l` on the same file in the same run. With a display (xvfb-run) the same table is
// also opened by the real program with "-f", timed from its start to the end of the load as it
// prints it, less the start-up alone. Then the table is loaded again, replacing its pins. The default mapping applies (record id,
// position, scale, title tags, palette colours); the mapping file it writes is removed first so
// each run does the same work. The table is generated in a temporary folder and removed.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_record.h"
#include "bench_util.h"
#include "app/app.h"
#include "console/console.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/record.h"
#include "io/io.h"
#include "io/plaintable.h"
#include "scene/map.h"
#include "scene/scene.h"
#include "scene/tree.h"

namespace {

void BM_PlainTable_1M_x8(benchmark::State& state) {
  std::string dir = benchTempDir("plain");
  if (dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string table = dir + "/records.csv";
  const long long rows = 1000000;
  long long bytes = 0;
  if (!writeStationTable(table, rows, &bytes)) {
    state.SkipWithError("could not write the table");
    return;
  }
  runCommand("sync");
  FILE* log = fopen((dir + "/terminal.log").c_str(), "w");
  FILE* oldSink = gvSetTermSink(log);
  for (auto _ : state) {
    unlink(gvPlainMapPath(table).c_str());
    runCommand("cat '" + table + "' > /dev/null");  // both start from the page cache
    double wc = runCommand("wc -l '" + table + "' > /dev/null");

    GVdata* d = benchLoadRecord(dir);
    int before = d->map.nodeCount;
    long rssBefore = maxRssMb();

    auto t0 = Clock::now();
    double handOver = 0;  // the loader thread's part done: its first events wait for the main thread
    gvFileOpen(d, table.c_str());
    while (gvLoadsInProgress(d) > 0 || d->io.files.loaderThreads.load() > 0 || gvMainPending(d) > 0) {
      if (handOver == 0 && gvMainPending(d) > 0) handOver = since(t0);
      if (gvMainDrain(d) == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    double load = since(t0);
    int pins = d->map.nodeCount - before;
    long rssAfter = maxRssMb();

    state.counters["rows"] = (double)rows;
    state.counters["pins"] = pins;
    state.counters["MB"] = (double)bytes / 1e6;
    state.counters["load_s"] = load;
    state.counters["worker_s"] = handOver;
    state.counters["wc_s"] = wc;
    state.counters["load_vs_wc"] = load / wc;
    gvSetTermSink(oldSink == stdout ? nullptr : oldSink);
    printf("1,000,000 rows x 8 columns (%.0f MB): %d pins\n", (double)bytes / 1e6, pins);
    printf("  load to all pins in the scene %.3f s: loader thread alone (read, columns, mapping, values) %.3f s,"
           " then the main thread's pins (the loader writing tags beside it) %.3f s\n", load, handOver, load - handOver);
    printf("  vs wc -l %.3f s: ratio %.2f (goal <= 4)\n", wc, load / wc);
    fflush(log);
    if (FILE* in = fopen((dir + "/terminal.log").c_str(), "r")) {  // the loader's own phases
      char line[512];
      while (fgets(line, sizeof line, in))
        if (strstr(line, "table read")) printf("  loader thread: %s", line);
      fclose(in);
    }
    printf("  peak memory %ld MB (load added %ld MB)\n", rssAfter, rssAfter - rssBefore);
    fflush(stdout);
    gvSetTermSink(log);
    // The same table again (an edited mapping reloaded): the million pins replaced.
    auto r0 = Clock::now();
    gvFileOpen(d, table.c_str());
    benchWaitForLoads(d);
    double reload = since(r0);
    int again = d->map.nodeCount - before;
    state.counters["reload_s"] = reload;
    gvSetTermSink(oldSink == stdout ? nullptr : oldSink);
    printf("  loaded again, replacing its pins: %.3f s, %d pins (ratio to wc -l %.0f)\n", reload, again, reload / wc);
    fflush(stdout);
    gvSetTermSink(log);
    if (pins != rows || again != rows) state.SkipWithError("not every row became a pin");
    benchFreeRecord(d);
#ifdef VESK_BINARY
    if (getenv("DISPLAY") && *getenv("DISPLAY")) {
      // The real program, frames drawn meanwhile (Mesa's software renderer under xvfb-run).
      unlink(gvPlainMapPath(table).c_str());
      double start = untilLine({VESK_BINARY}, "System Ready");
      double shown = untilLine({VESK_BINARY, "-f", table}, "records.csv: 1000000 pins");
      gvSetTermSink(oldSink == stdout ? nullptr : oldSink);
      if (start > 0 && shown > 0) {
        state.counters["program_load_s"] = shown - start;
        printf("  the real program: start-up %.2f s, then the table to all pins %.2f s (frames drawn meanwhile):"
               " ratio to wc -l %.0f\n", start, shown - start, (shown - start) / wc);
      } else {
        printf("  the real program did not report the table (start %.2f, load %.2f)\n", start, shown);
      }
      fflush(stdout);
      gvSetTermSink(log);
    }
#endif
  }
  gvSetTermSink(oldSink == stdout ? nullptr : oldSink);
  fclose(log);
  std::string rm = "rm -rf '" + dir + "'";
  if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
}
}  // namespace

BENCHMARK(BM_PlainTable_1M_x8)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
