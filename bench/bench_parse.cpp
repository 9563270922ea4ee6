// The in-place number scanners against std::from_chars on the same text in the same
// run. The text is a node table block: rows of 94 columns as the writer prints them,
// about a million numbers, most of them 0 and 1, small ints and "%f" floats. A second pair reads
// a block of "%f" floats that are neither 0 nor 1, where the fast paths do not help.
// The last lines printed give the ratios (from_chars time / Vesk time: above 1 means faster).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "node_rows.h"

namespace {

enum GVcol : char { kInt = 'i', kFloat = 'f', kInt64 = 'l' };

// Column kinds of the node table, in order: how each is read.
std::string nodeColumns() {
  std::string k;
  k += std::string(14, kInt);   // 1-14
  k += std::string(35, kFloat); // 15-49
  k += std::string(2, kInt);    // 50-51
  k += std::string(3, kFloat);  // 52-54
  k += std::string(20, kInt);   // 55-74
  k += std::string(9, kFloat);  // 75-83
  k += std::string(6, kFloat);  // 84-89: written as ints, read as floats
  k += std::string(3, kInt);    // 90-92
  k += kInt64;                  // 93
  k += kInt;                    // 94
  return k;
}

struct Block {
  std::string kinds;  // column kinds of one row
  char* text = nullptr;
  size_t size = 0;
  size_t rows = 0;
  size_t numbers = 0;
};

// Typical values per column: ids and levels, flags, 0 and 1 floats, positions and angles.
void appendNodeRow(std::string& out, int id, std::mt19937& rng) {
  std::uniform_real_distribution<float> pos(-180.0f, 180.0f);
  std::uniform_real_distribution<float> angle(0.0f, 360.0f);
  std::uniform_int_distribution<int> byte(0, 255);
  RowFields r;
  r.id = id;
  r.level = static_cast<int>(rng() % 3);
  r.parent = r.level ? id - 1 : 0;
  r.childCount = static_cast<int>(rng() % 4);
  r.tx = pos(rng);
  r.ty = pos(rng);
  r.tz = pos(rng) / 4;
  r.rotate[0] = angle(rng);
  r.rotate[1] = angle(rng);
  r.geometry = static_cast<int>(rng() % 20);
  r.colorIndex = static_cast<int>(rng() % 20);
  for (int k = 0; k < 3; k++) r.color[k] = byte(rng);
  r.color[3] = 150;
  r.topo = static_cast<int>(rng() % 8);
  r.recordId = 1000000000LL + id;
  out += nodeRow(r);
}

char* terminatedCopy(const std::string& s) {
  char* p = static_cast<char*>(malloc(s.size() + 1));
  memcpy(p, s.data(), s.size() + 1);
  return p;
}

const Block& nodeBlock() {
  static Block b = [] {
    Block blk;
    blk.kinds = nodeColumns();
    std::mt19937 rng(42);
    std::string s;
    int id = 1;
    while (blk.numbers < 1000000) {
      appendNodeRow(s, id++, rng);
      blk.rows++;
      blk.numbers += blk.kinds.size();
    }
    blk.text = terminatedCopy(s);
    blk.size = s.size();
    return blk;
  }();
  return b;
}

// Rows of 100 "%f" floats in [-1000, 1000]: the exact path on every value.
const Block& floatBlock() {
  static Block b = [] {
    Block blk;
    blk.kinds = std::string(100, kFloat);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    std::string s;
    char f[64];
    while (blk.numbers < 1000000) {
      for (int k = 0; k < 100; k++) {
        snprintf(f, sizeof f, k < 99 ? "%f," : "%f\r\n", static_cast<double>(dist(rng)));
        s += f;
      }
      blk.rows++;
      blk.numbers += 100;
    }
    blk.text = terminatedCopy(s);
    blk.size = s.size();
    return blk;
  }();
  return b;
}

inline const char* skipLineEnd(const char* c) {
  if (*c == '\r') c++;
  if (*c == '\n') c++;
  return c;
}

double readVesk(const Block& b) {
  const char* c = b.text;
  const char* kinds = b.kinds.data();
  size_t columns = b.kinds.size();
  double sum = 0;
  for (size_t r = 0; r < b.rows; r++) {
    for (size_t k = 0; k < columns; k++) {
      switch (kinds[k]) {
        case kInt: sum += gvParseIntNext(&c); break;
        case kFloat: sum += gvParseFloatNext(&c); break;
        default: sum += static_cast<double>(gvParseInt64Next(&c)); break;
      }
    }
    c = skipLineEnd(c);
  }
  return sum;
}

double readFromChars(const Block& b) {
  const char* c = b.text;
  const char* end = b.text + b.size;
  const char* kinds = b.kinds.data();
  size_t columns = b.kinds.size();
  double sum = 0;
  for (size_t r = 0; r < b.rows; r++) {
    for (size_t k = 0; k < columns; k++) {
      switch (kinds[k]) {
        case kInt: {
          int v = 0;
          c = std::from_chars(c, end, v).ptr;
          sum += v;
          break;
        }
        case kFloat: {
          float v = 0;
          c = std::from_chars(c, end, v).ptr;
          sum += v;
          break;
        }
        default: {
          long long v = 0;
          c = std::from_chars(c, end, v).ptr;
          sum += static_cast<double>(v);
          break;
        }
      }
      if (*c == ',') c++;
    }
    c = skipLineEnd(c);
  }
  return sum;
}

void setCounters(benchmark::State& state, const Block& b) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * b.numbers));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size));
  state.counters["ns_per_number"] = benchmark::Counter(
      static_cast<double>(b.numbers), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_NodeTable_Vesk(benchmark::State& state) {
  const Block& b = nodeBlock();
  for (auto _ : state) benchmark::DoNotOptimize(readVesk(b));
  setCounters(state, b);
}
void BM_NodeTable_FromChars(benchmark::State& state) {
  const Block& b = nodeBlock();
  for (auto _ : state) benchmark::DoNotOptimize(readFromChars(b));
  setCounters(state, b);
}
void BM_FixedFloats_Vesk(benchmark::State& state) {
  const Block& b = floatBlock();
  for (auto _ : state) benchmark::DoNotOptimize(readVesk(b));
  setCounters(state, b);
}
void BM_FixedFloats_FromChars(benchmark::State& state) {
  const Block& b = floatBlock();
  for (auto _ : state) benchmark::DoNotOptimize(readFromChars(b));
  setCounters(state, b);
}

BENCHMARK(BM_NodeTable_Vesk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeTable_FromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedFloats_Vesk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedFloats_FromChars)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration (the median when repeated) for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.run_name.function_name;
      bool plain = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (plain || median) times[name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void printRatio(const RatioReporter& rep, const char* what, const std::string& vesk, const std::string& lib) {
  auto v = rep.times.find(vesk);
  auto l = rep.times.find(lib);
  if (v == rep.times.end() || l == rep.times.end() || v->second <= 0) return;
  printf("ratio %-12s from_chars / Vesk = %.2f  (Vesk %.2f ms, from_chars %.2f ms per block)\n", what,
         l->second / v->second, v->second, l->second);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Both readers must see the same numbers, or the comparison means nothing.
  for (const Block* b : {&nodeBlock(), &floatBlock()}) {
    double v = readVesk(*b), l = readFromChars(*b);
    printf("block: %zu rows, %zu numbers, %zu bytes; checksum Vesk %.6f from_chars %.6f%s\n", b->rows,
           b->numbers, b->size, v, l, v == l ? "" : "  MISMATCH");
  }
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printRatio(rep, "node table", "BM_NodeTable_Vesk", "BM_NodeTable_FromChars");
  printRatio(rep, "%f floats", "BM_FixedFloats_Vesk", "BM_FixedFloats_FromChars");
  benchmark::Shutdown();
  return 0;
}
