// Shared by the files tests: a record with the start-up scene and the settings lists, a private
// CSV folder, files written and read for real, and loads through the real loader thread with
// the main-thread queue drained as the frame would.
#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "core/mainq.h"
#include "io/io.h"
#include "io/plaintable.h"
#include "scene/idmap.h"
#include "node_rows.h"
#include "scene_test_util.h"
#include "test_support.h"

using vt::readFile;

class IoTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    startScene();
    dir = vt::tempDir("io");
    GVfilePaths& f = d->io.files;
    snprintf(f.appPath, sizeof f.appPath, "%s/", dir.c_str());
    snprintf(f.csvPath, sizeof f.csvPath, "%s/usr/csv/", dir.c_str());
    snprintf(f.imagePath, sizeof f.imagePath, "%s/usr/images/", dir.c_str());
    std::string mk = "mkdir -p '" + dir + "/usr/csv' '" + dir + "/usr/images'";
    ASSERT_EQ(system(mk.c_str()), 0);
    gvInitMapItems(d);
  }
  void TearDown() override {
    finishLoads();
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    SceneTest::TearDown();
  }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string csv(const std::string& name) const { return dir + "/usr/csv/" + name; }
  static void writeFile(const std::string& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  static bool exists(const std::string& p) { return std::ifstream(p).good(); }

  // A plain table's pins by record id, and a record's title.
  std::map<long long, GVnode*> pins(const std::string& tablePath) {
    std::map<long long, GVnode*> out;
    int tid = gvPlainTableId(tablePath.c_str());
    for (int id = 1; id <= d->map.nodeIdCounter && id < kGVnodeMax; id++) {
      GVnode* n = d->map.nodeById[id];
      if (n && n->type == kGVnodeTypePin && n->table_id == tid) out[(long long)n->record_id] = n;
    }
    return out;
  }
  std::string title(const std::string& tablePath, long long record) {
    GVrecordTag* t = gvFindTag(d, gvPlainTableId(tablePath.c_str()), record);
    return t ? t->title : "(none)";
  }

  // Runs the main-thread queue until every load has ended (as frames would).
  bool finishLoads(double seconds = 60) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      gvMainDrain(d);
      if (gvLoadsInProgress(d) == 0 && d->io.files.loaderThreads.load() == 0 && gvMainPending(d) == 0) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
  // Opens through the real entry point and waits for the load to end.
  std::string load(const std::string& p) {
    vt::TermCapture cap;
    gvFileOpen(d, p.c_str());
    EXPECT_TRUE(finishLoads()) << "load did not end: " << p;
    return cap.text();
  }
  int dataNodes() const {
    int n = 0;
    for (int id = 1; id <= d->map.nodeIdCounter; id++) {
      GVnode* x = d->map.nodeById[id];
      if (x && x->type != kGVnodeTypeHud && gvRootIndex(d, x) >= kGVrootFirstData) n++;
    }
    return n;
  }

  std::string dir;
};
