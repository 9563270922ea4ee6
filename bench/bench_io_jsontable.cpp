// JSON records, 200,000 cars (name, maker, year, horsepower, weight, mpg, origin, and a nested
// "engine" object), loaded through the real loader thread with the main-thread queue drained as
// frames would, until every pin is in the scene (what the next frame draws), against
// `jq -c '.[]' FILE > /dev/null` on the same file in the same run (Debian's jq); the same records
// as JSON lines against `jq -c . FILE`. With a display (xvfb-run) the array is also opened by the
// real program with "-f", timed from its start to its "200000 pins" line, less the start-up alone.
// The default mapping applies; the mapping file it writes is removed before each load. The files
// are generated in a temporary folder and removed.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bench_record.h"
#include "bench_util.h"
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
constexpr long long kCars = 200000;

bool generate(const std::string& array, const std::string& lines, long long* bytes) {
  FILE* a = fopen(array.c_str(), "wb");
  FILE* l = fopen(lines.c_str(), "wb");
  if (!a || !l) {
    if (a) fclose(a);
    if (l) fclose(l);
    return false;
  }
  static const char* makers[] = {"ford", "chevrolet", "dodge", "toyota", "honda", "datsun", "volkswagen", "bmw"};
  static const char* origins[] = {"usa", "usa", "usa", "japan", "japan", "japan", "europe", "europe"};
  unsigned seed = 11;
  auto rnd = [&](int m) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 8) % (unsigned)m);
  };
  fputs("[\n", a);
  for (long long i = 0; i < kCars; i++) {
    int m = rnd(8);
    char obj[512];
    snprintf(obj, sizeof obj,
             "{\"name\":\"%s model %lld\",\"maker\":\"%s\",\"year\":%d,\"horsepower\":%d,\"weight\":%d,"
             "\"mpg\":%d.%d,\"origin\":\"%s\",\"engine\":{\"cylinders\":%d,\"displacement\":%d.%d}}",
             makers[m], i, makers[m], 1970 + rnd(13), 46 + rnd(185), 1600 + rnd(3500), 9 + rnd(38), rnd(10),
             origins[m], 4 + 2 * rnd(3), 70 + rnd(400), rnd(10));
    fprintf(a, "%s%s", obj, i + 1 < kCars ? ",\n" : "\n");
    fprintf(l, "%s\n", obj);
  }
  fputs("]\n", a);
  *bytes = ftell(a);
  bool ok = fclose(a) == 0;
  return fclose(l) == 0 && ok;
}

// One load through the real entry point, to every pin in the scene; -1 when not every record
// became a pin.
double loadToPins(const std::string& dir, const std::string& file, FILE* log) {
  unlink(gvPlainMapPath(file).c_str());
  GVdata* d = benchLoadRecord(dir);
  int before = d->map.nodeCount;
  FILE* old = gvSetTermSink(log);
  auto t0 = Clock::now();
  gvFileOpen(d, file.c_str());
  benchWaitForLoads(d);
  double s = since(t0);
  gvSetTermSink(old == stdout ? nullptr : old);
  long long pins = d->map.nodeCount - before;
  benchFreeRecord(d);
  return pins == kCars ? s : -1;
}

void BM_JsonTable_200k(benchmark::State& state) {
  std::string dir = benchTempDir("json");
  if (dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string array = dir + "/cars.json", lines = dir + "/cars.ndjson";
  long long bytes = 0;
  if (!generate(array, lines, &bytes)) {
    state.SkipWithError("could not write the records");
    return;
  }
  if (runCommand("jq --version > /dev/null 2>&1") < 0) {
    state.SkipWithError("jq is not installed (scripts/deps.sh --test installs it)");
    return;
  }
  FILE* log = fopen((dir + "/terminal.log").c_str(), "w");
  for (auto _ : state) {
    runCommand("cat '" + array + "' '" + lines + "' > /dev/null");  // all from the page cache
    double jqArray = runCommand("jq -c '.[]' '" + array + "' > /dev/null");
    double jqLines = runCommand("jq -c . '" + lines + "' > /dev/null");
    double loadArray = loadToPins(dir, array, log);
    double loadLines = loadToPins(dir, lines, log);
    state.counters["records"] = (double)kCars;
    state.counters["MB"] = (double)bytes / 1e6;
    state.counters["load_s"] = loadArray;
    state.counters["jq_s"] = jqArray;
    state.counters["load_vs_jq"] = loadArray / jqArray;
    state.counters["lines_load_s"] = loadLines;
    state.counters["lines_jq_s"] = jqLines;
    printf("200,000 car records (%.0f MB as an array)\n", (double)bytes / 1e6);
    printf("  array: load to all pins in the scene %.3f s vs jq -c '.[]' %.3f s: ratio %.2f (goal < 1)\n", loadArray,
           jqArray, loadArray / jqArray);
    printf("  lines: load to all pins in the scene %.3f s vs jq -c . %.3f s: ratio %.2f (goal < 1)\n", loadLines, jqLines,
           loadLines / jqLines);
    if (loadArray < 0 || loadLines < 0) state.SkipWithError("not every record became a pin");
    fflush(log);
    if (FILE* in = fopen((dir + "/terminal.log").c_str(), "r")) {  // the loader's own phases
      char line[512];
      while (fgets(line, sizeof line, in))
        if (strstr(line, "table read")) printf("  loader thread: %s", line);
      fclose(in);
    }
#ifdef VESK_BINARY
    if (getenv("DISPLAY") && *getenv("DISPLAY")) {
      // The real program, frames drawn meanwhile (Mesa's software renderer under xvfb-run).
      unlink(gvPlainMapPath(array).c_str());
      double start = untilLine({VESK_BINARY}, "System Ready");
      double shown = untilLine({VESK_BINARY, "-f", array}, "cars.json: 200000 pins");
      if (start > 0 && shown > 0) {
        state.counters["program_load_s"] = shown - start;
        printf("  the real program: start-up %.2f s, then the array to all pins %.2f s (frames drawn meanwhile):"
               " ratio to jq %.2f\n", start, shown - start, (shown - start) / jqArray);
      } else {
        printf("  the real program did not report the records (start %.2f, load %.2f)\n", start, shown);
      }
    }
#endif
    fflush(stdout);
  }
  fclose(log);
  std::string rm = "rm -rf '" + dir + "'";
  if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
}
}  // namespace

BENCHMARK(BM_JsonTable_200k)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
