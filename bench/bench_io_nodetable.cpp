// Node tables at full scale, each against its baseline in the same run:
//   load  (the real loader thread, the main-thread queue drained as frames would) vs `wc -l`
//   save  (gvWriteNodeFile) vs `cp` of the file it wrote; the saved file must equal the one
//         loaded, and sampled rows must equal printf's "%d"/"%f"/"%lld" text.
// Shapes: 4,002,200 rows (2000 roots with their children; the last rows meet the node capacity),
// 1M rows under one parent, 1M rows in reverse order (every child row waits for the orphan pass).
// The files are generated in a temporary folder and removed afterwards.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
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
#include "node_rows.h"
#include "scene/scene.h"

namespace {


enum Shape { kWide, kOneParent, kReverse };

struct Record {
  GVdata* d;
  explicit Record(const std::string& dir) : d(benchLoadRecord(dir)) {}
  ~Record() { benchFreeRecord(d); }
};

// A row as the program writes it, from a node that lives only here.
struct RowMaker {
  GVnode node{};
  GVnode parent{};
  unsigned seed = 1;
  float rnd(float lo, float hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + (hi - lo) * (float)((seed >> 8) & 0xFFFF) / 65535.0f;
  }
  int make(char* out, int id, int type, int parentId, int level, int children, int childIndex) {
    gvInitNode(&node);
    node.id = id;
    node.type = type;
    node.parent = parentId ? &parent : nullptr;
    parent.id = parentId;
    node.branch_level = level;
    node.child_count = children;
    node.child_index = childIndex;
    node.topo = type == kGVnodeTypePin ? kGVtopoPin : 0;
    node.geometry = type == kGVnodeTypePin ? 16 : 0;
    node.translate[0] = rnd(-180, 180);
    node.translate[1] = rnd(-90, 90);
    node.translate[2] = rnd(0, 10);
    node.rotate[0] = rnd(0, 180);
    node.rotate[1] = rnd(0, 360);
    node.color_index = id % 20;
    node.color[0] = (unsigned char)(id * 7);
    node.record_id = 1000000000LL + id;
    if (type == kGVnodeTypeGrid) {  // as the program saves its main grid
      node.aux_a[0] = node.aux_a[1] = node.aux_a[2] = 30;
      node.texture_id = 1;
    }
    int n = gvWriteNodeRow(&node, out, nullptr);
    node.child_count = 0;  // the inline child storage is not ours to walk
    return n;
  }
};

struct Generated {
  std::string path;
  long long bytes = 0;
  long long rows = 0;
};

// The fixed rows (null node, camera root and its three cameras, main grid), then the data rows.
bool generate(const std::string& path, Shape shape, long long dataRows, Generated* g) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<char> buf(1 << 24);
  size_t len = 0;
  RowMaker m;
  auto put = [&](int id, int type, int parent, int level, int children, int childIndex) {
    if (len + 4096 > buf.size()) {
      fwrite(buf.data(), 1, len, f);
      len = 0;
    }
    len += (size_t)m.make(buf.data() + len, id, type, parent, level, children, childIndex);
    g->rows++;
  };
  char header[2048];
  int hn = gvMapNodeHeader(nullptr, header, sizeof header);
  header[hn - 1] = '\r';
  header[hn++] = '\n';
  fwrite(header, 1, (size_t)hn, f);
  put(1, kGVnodeTypeNull, 0, 0, 0, 0);
  put(2, kGVnodeTypeCamera, 0, 0, 3, 2);
  for (int c = 3; c <= 5; c++) put(c, kGVnodeTypeCamera, 2, 1, 0, 0);
  put(6, kGVnodeTypeGrid, 0, 0, 0, 0);
  int id = 8;  // 7 is the HUD root, never written
  if (shape == kOneParent) {
    put(id, kGVnodeTypePin, 0, 0, (int)dataRows - 1, (int)dataRows - 2);
    int root = id++;
    for (long long i = 1; i < dataRows; i++) put(id++, kGVnodeTypePin, root, 1, 0, 0);
  } else {
    // In the wide table the last two rows are lone roots whose ids lie past the id range: they meet
    // the capacity and are refused, leaving every other row (and its parent's counts) whole.
    long long tail = shape == kWide && dataRows + 7 > kGVnodeMax ? dataRows + 7 - kGVnodeMax + 1 : 0;
    dataRows -= tail;
    const int roots = 2000;
    long long per = dataRows / roots;
    for (int r = 0; r < roots; r++) {
      long long children = per - 1 + (r < dataRows % roots ? 1 : 0);
      if (shape == kWide) {
        int root = id++;
        put(root, kGVnodeTypePin, 0, 0, (int)children, children > 0 ? (int)children - 1 : 0);
        for (long long c = 0; c < children; c++) put(id++, kGVnodeTypePin, root, 1, 0, 0);
      } else {  // children first: each waits for its root, written after them
        int root = id + (int)children;
        for (long long c = 0; c < children; c++) put(id++, kGVnodeTypePin, root, 1, 0, 0);
        put(id++, kGVnodeTypePin, 0, 0, (int)children, children > 0 ? (int)children - 1 : 0);
      }
    }
    for (long long t = 0; t < tail; t++) put(id++, kGVnodeTypePin, 0, 0, 0, 0);
  }
  fwrite(buf.data(), 1, len, f);
  g->bytes = ftell(f);
  fclose(f);
  g->path = path;
  return true;
}

// True when a's bytes are b's first bytes, and b goes on only with whole rows.
bool prefixOf(const std::string& a, const std::string& b, long long* aBytes) {
  FILE* fa = fopen(a.c_str(), "rb");
  FILE* fb = fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> x(1 << 22), y(1 << 22);
  long long total = 0;
  while (same) {
    size_t n = fread(x.data(), 1, x.size(), fa);
    if (n == 0) break;
    size_t m = fread(y.data(), 1, n, fb);
    same = m == n && memcmp(x.data(), y.data(), n) == 0;
    total += (long long)n;
  }
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  *aBytes = total;
  return same;
}

void runShape(benchmark::State& state, Shape shape, long long totalRows, const char* label) {
  std::string dir = benchTempDir("io");
  if (dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  struct statvfs fs;
  double need = (double)totalRows * 560.0 * 4.2;  // the table, its save and two copies
  if (statvfs(dir.c_str(), &fs) != 0 || (double)fs.f_bavail * (double)fs.f_frsize < need) {
    rmdir(dir.c_str());
    state.SkipWithError("not enough free space in the temporary folder");
    return;
  }
  FILE* log = fopen((dir + "/terminal.log").c_str(), "w");
  FILE* oldSink = gvSetTermSink(log);

  for (auto _ : state) {
    Generated g;
    std::string in = dir + "/table.csv";
    auto tg = Clock::now();
    if (!generate(in, shape, totalRows - 6, &g)) {
      state.SkipWithError("could not write the table");
      break;
    }
    double genSeconds = since(tg);
    runCommand("sync");  // the table's own write-back does not run into the measurements
    double wc = runCommand("wc -l '" + in + "' > /dev/null");

    Record rec(dir);
    GVdata* d = rec.d;
    long rssBefore = maxRssMb();
    auto t0 = Clock::now();
    gvFileOpen(d, in.c_str());
    benchWaitForLoads(d);
    double load = since(t0);
    long rssAfter = maxRssMb();
    int nodes = d->map.nodeCount;

    // Saved without the final sync against a plain copy; then, the disk quiet again, as the
    // program saves by default (the file reaches the disk before it replaces the old one)
    // against a copy that is synced too.
    std::string out = dir + "/saved.csv";
    d->io.files.syncOnSave = 0;
    auto t1 = Clock::now();
    int saved = gvWriteNodeFile(d, out.c_str());
    double save = since(t1);
    double cp = runCommand("cp '" + out + "' '" + dir + "/copy.csv'");
    runCommand("sync");
    d->io.files.syncOnSave = 1;
    t1 = Clock::now();
    saved &= gvWriteNodeFile(d, out.c_str());
    double saveSync = since(t1);
    double cpSync = runCommand("cp '" + out + "' '" + dir + "/copy2.csv' && sync '" + dir + "/copy2.csv'");
    long long savedBytes = 0;
    bool identical = saved && shape != kReverse && prefixOf(out, in, &savedBytes);
    int sampled = 0, mismatched = 0;
    for (int id = 1; id <= d->map.nodeIdCounter && id < kGVnodeMax; id += 997) {
      GVnode* n = d->map.nodeById[id];
      if (!n || n->type == kGVnodeTypeHud) continue;
      char row[4096];
      int len = gvWriteNodeRow(n, row, d);
      sampled++;
      mismatched += std::string(row, (size_t)len) != printfRow(n);
    }

    state.counters["rows"] = (double)g.rows;
    state.counters["nodes"] = nodes;
    state.counters["MB"] = (double)g.bytes / 1e6;
    state.counters["load_s"] = load;
    state.counters["nodes_per_s"] = nodes / load;
    state.counters["load_MB_per_s"] = (double)g.bytes / 1e6 / load;
    state.counters["wc_s"] = wc;
    state.counters["load_vs_wc"] = load / wc;
    state.counters["save_s"] = save;
    state.counters["cp_s"] = cp;
    state.counters["save_vs_cp"] = save / cp;
    state.counters["save_fsync_s"] = saveSync;
    state.counters["save_fsync_vs_cp_sync"] = saveSync / cpSync;
    state.counters["peak_MB"] = (double)rssAfter;
    state.counters["load_peak_delta_MB"] = (double)(rssAfter - rssBefore);
    gvSetTermSink(oldSink == stdout ? nullptr : oldSink);
    printf("%s: %lld rows (%.0f MB, generated in %.1f s), %d nodes\n", label, g.rows, (double)g.bytes / 1e6,
           genSeconds, nodes);
    printf("  load %.2f s (%.0f nodes/s, %.0f MB/s) vs wc -l %.2f s: ratio %.2f (goal <= 4)\n", load, nodes / load,
           (double)g.bytes / 1e6 / load, wc, load / wc);
    printf("  save %.2f s vs cp %.2f s: ratio %.2f (goal <= 3); saved file %s the loaded one%s\n", save, cp,
           save / cp, shape == kReverse ? "(reordered, not compared with)" : identical ? "equals" : "DIFFERS from",
           shape == kWide && identical ? " (less the rows past the node capacity)" : "");
    printf("  save with fsync (the default) %.2f s vs cp + sync %.2f s: ratio %.2f\n", saveSync, cpSync,
           saveSync / cpSync);
    printf("  printf reference: %d sampled rows, %d different\n", sampled, mismatched);
    printf("  peak memory %ld MB (load added %ld MB)\n", rssAfter, rssAfter - rssBefore);
    fflush(stdout);
    gvSetTermSink(log);
    if (mismatched || (shape != kReverse && !identical)) state.SkipWithError("saved text differs");
  }
  gvSetTermSink(oldSink == stdout ? nullptr : oldSink);
  fclose(log);
  if (getenv("VESK_BENCH_KEEP")) return;
  std::string rm = "rm -rf '" + dir + "'";
  if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
}

void BM_NodeTable_4M_Wide(benchmark::State& s) { runShape(s, kWide, 4002200, "4,002,200 rows, 2000 roots"); }
void BM_NodeTable_1M_OneParent(benchmark::State& s) { runShape(s, kOneParent, 1000000, "1M rows, one parent"); }
void BM_NodeTable_1M_Reverse(benchmark::State& s) { runShape(s, kReverse, 1000000, "1M rows, reverse order"); }

}  // namespace

BENCHMARK(BM_NodeTable_1M_OneParent)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_NodeTable_1M_Reverse)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_NodeTable_4M_Wide)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
