// Database scenes at 1,000,000 nodes against the MariaDB server the test command starts
// (VESK_TEST_DB_*), each against its baseline in the same run:
//   save  (gvdbSaveAs of a new database, to its "Done Saving!") vs `LOAD DATA LOCAL INFILE` of
//         the same rows, written to a file first, by the mariadb client into a table of the same
//         columns (goal: save_time_ratio <= 1.0)
//   load  (gvdbLoad into the scene, the main-thread queue drained as frames would) vs
//         `mariadb -e "SELECT * FROM node_tbl" > /dev/null` (goal: load_time_ratio <= 1.0)
// The save's time includes formatting the rows on the main thread (rows_format_s, measured
// apart as well).
// with the peak resident memory of the process and of the client.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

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
#include "core/record.h"
#include "db/db.h"
#include "db/dbscene.h"
#include "io/io.h"
#include "scene/map.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "scene/tree.h"

namespace {


constexpr int kNodes = 1000000;

std::string env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

long peakKb(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_maxrss;
}

std::string client() {
  return "mariadb --no-defaults -h " + env("VESK_TEST_DB_HOST") + " -P " + env("VESK_TEST_DB_PORT") + " -u " +
         env("VESK_TEST_DB_USER");
}

// Peak resident memory of a client run, from time(1) (kB), or 0 without it.
long timedPeakKb(const std::string& out) {
  FILE* f = fopen(out.c_str(), "r");
  if (!f) return 0;
  long kb = 0;
  if (fscanf(f, "%ld", &kb) != 1) kb = 0;
  fclose(f);
  return kb;
}

int sh(const std::string& cmd) {
  setenv("MYSQL_PWD", env("VESK_TEST_DB_PASSWORD").c_str(), 1);
  return system(cmd.c_str());
}

struct Record {
  GVdata* d = nullptr;
  Record() {
    d = gvRecordNew();
    gvMapInit(d);
    gvDefaultScene(d);
    d->ctrl.consoleOnly = true;
    gvDataRef = d;
    gvMainThreadMark();
    gvWireHooks(d);
    snprintf(d->io.files.appPath, sizeof d->io.files.appPath, "/tmp/");
    gvDbDefaults(d);
    snprintf(d->io.files.db.host_ip, sizeof d->io.files.db.host_ip, "%s:%s", env("VESK_TEST_DB_HOST").c_str(),
             env("VESK_TEST_DB_PORT").c_str());
    snprintf(d->io.files.db.user, sizeof d->io.files.db.user, "%s", env("VESK_TEST_DB_USER").c_str());
    snprintf(d->io.files.db.password, sizeof d->io.files.db.password, "%s", env("VESK_TEST_DB_PASSWORD").c_str());
    gvdbInit(d);
    auto t0 = Clock::now();
    while (!d->io.db.running.load() && since(t0) < 20) frame();
  }
  ~Record() { gvRecordFree(d); }
  void frame() {
    gvMainDrain(d);
    gvDbPendingUpdate(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void settle() {
    while (gvdbJobBusy(d)) frame();
    frame();
  }
  void build() {
    int made = 0;
    for (int r = 0; made < kNodes; r++) {
      GVnode* parent = gvNodeNew(nullptr, d, kGVnodeTypePin);
      made++;
      for (int i = 1; i < 1000 && made < kNodes; i++, made++) {
        GVnode* n = gvNodeNew(parent, d, kGVnodeTypePin);
        n->translate[0] = (float)(made % 97) * 0.25f;
        n->color[0] = (unsigned char)made;
        n->record_id = made;
        if (i % 10 == 0) parent = n;
      }
    }
  }
};

void BM_DbSaveVsLoadData(benchmark::State& state) {
  if (env("VESK_TEST_DB_PORT").empty()) {
    state.SkipWithError("no MariaDB test server (VESK_TEST_DB_PORT)");
    return;
  }
  Record rec;
  if (!rec.d->io.db.running.load()) {
    state.SkipWithError("the server did not answer");
    return;
  }
  rec.build();
  GVdbSceneRows rows;
  auto tf = Clock::now();
  gvdbSceneRows(rec.d, &rows);
  double tFormat = since(tf);
  // The baseline's file: the same rows, one a line.
  std::string file = "/tmp/vesk_bench_db_" + std::to_string(getpid()) + ".csv";
  {
    FILE* f = fopen(file.c_str(), "wb");
    for (size_t i = 0; i < rows.count(); i++) {
      fwrite(rows.text.data() + rows.offset[i], 1, rows.offset[i + 1] - rows.offset[i], f);
      fputc('\n', f);
    }
    fclose(f);
  }
  char* cols = gvdbGetFieldsDesc(kGVtableNode, rec.d);
  std::string base = "vb_" + std::to_string(getpid()) + "_base", ours = "vb_" + std::to_string(getpid()) + "_save";
  double tBase = 0, tOurs = 0, tSelect = 0, tLoad = 0;
  long loadDataPeak = 0, selectPeak = 0;
  long before = peakKb(RUSAGE_SELF), afterSave = 0;
  for (auto _ : state) {
    sh(client() + " -e 'DROP DATABASE IF EXISTS " + base + "; CREATE DATABASE " + base + "; CREATE TABLE " + base +
       ".node_tbl(" + cols + ")'");
    auto t0 = Clock::now();
    std::string peakFile = file + ".peak";
    std::string timed = access("/usr/bin/time", X_OK) == 0 ? "/usr/bin/time -f %M -o " + peakFile + " " : "";
    sh(timed + client() + " --local-infile=1 -D " + base + " -e \"LOAD DATA LOCAL INFILE '" + file +
       "' INTO TABLE node_tbl FIELDS TERMINATED BY ','\"");
    tBase = since(t0);
    loadDataPeak = timedPeakKb(peakFile);

    sh(client() + " -e 'DROP DATABASE IF EXISTS " + ours + "'");
    gvdbRefreshDatabaseList(&rec.d->io.db);
    t0 = Clock::now();
    gvdbSaveAs(rec.d, rec.d->io.db.hosts[1], ours.c_str());
    rec.settle();
    tOurs = since(t0);
    if (gvdbJobStatus(rec.d).result != 0) state.SkipWithError("the save failed");
    afterSave = peakKb(RUSAGE_SELF);

    t0 = Clock::now();
    sh(timed + client() + " -D " + ours + " -e 'SELECT * FROM node_tbl' > /dev/null");
    tSelect = since(t0);
    selectPeak = timedPeakKb(peakFile);
    unlink(peakFile.c_str());

    GVdbItem* item = gvdbGetByName(ours.c_str(), rec.d);
    t0 = Clock::now();
    if (item) gvdbLoad(item, rec.d);
    rec.settle();
    tLoad = since(t0);
  }
  long after = peakKb(RUSAGE_SELF);
  state.counters["rows"] = (double)rows.count();
  state.counters["save_rows_per_s"] = rows.count() / tOurs;
  state.counters["load_data_rows_per_s"] = rows.count() / tBase;
  state.counters["save_s"] = tOurs;
  state.counters["load_data_s"] = tBase;
  state.counters["rows_format_s"] = tFormat;
  state.counters["save_time_ratio"] = tOurs / tBase;  // goal <= 1.0
  state.counters["load_s"] = tLoad;
  state.counters["select_s"] = tSelect;
  state.counters["load_time_ratio"] = tLoad / tSelect;  // goal <= 1.0
  // The process's peak holds the 1M-node scene itself (before); the save and the load add to it.
  state.counters["peak_rss_mb_scene"] = before / 1024.0;
  state.counters["peak_rss_mb_after_save"] = afterSave / 1024.0;
  state.counters["peak_rss_mb_after_load"] = after / 1024.0;
  state.counters["load_data_client_rss_mb"] = loadDataPeak / 1024.0;
  state.counters["select_client_rss_mb"] = selectPeak / 1024.0;
  free(cols);
  sh(client() + " -e 'DROP DATABASE IF EXISTS " + base + "; DROP DATABASE IF EXISTS " + ours + "'");
  unlink(file.c_str());
}
BENCHMARK(BM_DbSaveVsLoadData)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
