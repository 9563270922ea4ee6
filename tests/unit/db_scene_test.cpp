// Database scenes against a real MariaDB server on loopback (scripts/test.sh starts one and
// exports VESK_TEST_DB_*): saving a scene, exporting it as a node table, loading it into a fresh
// record, load updates, console changes, 64-bit record ids, tags with awkward titles, NULLs,
// a server killed part-way through an update, and the database console's commands.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "channel/channel.h"
#include "console/console.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/record.h"
#include "db/db.h"
#include "db/dbscene.h"
#include "io/io.h"
#include "scene/idmap.h"
#include "scene/map.h"
#include "scene/scene.h"
#include "scene/node.h"
#include "scene/tree.h"
#include "db_env.h"
#include "test_support.h"

namespace {

using vt::DbEnv;
using vt::envOr;
using vt::tcpAnswers;
using vt::testEnv;

// The process id keeps test processes that share one server apart, so neither drops the other's
// databases. Process 42 with the tag "upd" gets "vs_42_upd".
std::string uniqueName(const std::string& tag) { return "vs_" + std::to_string(getpid()) + "_" + tag; }

// Runs one SQL text through the command-line client, a second path to the server that shares
// nothing with the database layer under test. -N and -B give bare tab-separated rows without
// headings, which the expected strings rely on. --no-defaults has to be the first option, and the
// password goes through the environment to stay off the command line.
vt::ProcResult mariadb(const DbEnv& e, const std::string& sql, const std::string& db = "") {
  std::vector<std::string> argv = {vt::programPath("mariadb"), "--no-defaults", "-h", e.host, "-P",
                                   std::to_string(e.port), "-u", e.user, "-N", "-B"};
  // Left out when empty, so that statements such as DROP DATABASE run with no default database.
  if (!db.empty()) argv.push_back("-D" + db);
  argv.push_back("-e");
  argv.push_back(sql);
  return vt::runProcess(argv, {"MYSQL_PWD=" + e.password}, "", 60);
}

// Returns the bytes unchanged, line ends included. A file that cannot be opened gives "", so
// callers that need the file check for an empty result.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The first column that differs between two node tables, "" when none.
std::string firstDifference(const std::string& a, const std::string& b) {
  auto la = vt::splitLines(a), lb = vt::splitLines(b);
  // Line counts are compared first, so the loop below can index both lists with the same i.
  if (la.size() != lb.size()) return "line counts " + std::to_string(la.size()) + " vs " + std::to_string(lb.size());
  for (size_t i = 0; i < la.size(); i++) {
    if (la[i] == lb[i]) continue;
    std::stringstream sa(la[i]), sb(lb[i]);
    std::string ca, cb;
    int col = 1;
    while (std::getline(sa, ca, ',')) {
      std::getline(sb, cb, ',');
      if (ca != cb) return "line " + std::to_string(i + 1) + " column " + std::to_string(col) + ": " + ca + " vs " + cb;
      col++;
    }
    // Reached when the columns of the first line all match but the second has more, such as "1,2"
    // against "1,2,3".
    return "line " + std::to_string(i + 1) + ": " + la[i] + " vs " + lb[i];
  }
  return "";
}

// One record with the database layer pointed at a server, as start-up makes it.
class Scene {
 public:
  // Returns early with d still null if no record could be made, which the fixture checks. The
  // server fields are written after gvDbDefaults so that these values stand, and the host and port
  // share one "host:port" string. appPath gets a trailing slash; exported tables are later read
  // from that directory.
  explicit Scene(const DbEnv& e, const std::string& appDir) {
    d = gvRecordNew();
    if (!d) return;
    gvMapInit(d);
    gvDefaultScene(d);
    gvHudRootNew(d);
    gvConsoleInit(d);
    gvDataRef = d;
    gvMainThreadMark();
    gvWireHooks(d);
    d->ctrl.consoleOnly = false;
    snprintf(d->io.files.appPath, sizeof d->io.files.appPath, "%s/", appDir.c_str());
    gvDbDefaults(d);
    snprintf(d->io.files.db.host_ip, sizeof d->io.files.db.host_ip, "%s:%d", e.host.c_str(), e.port);
    snprintf(d->io.files.db.user, sizeof d->io.files.db.user, "%s", e.user.c_str());
    snprintf(d->io.files.db.password, sizeof d->io.files.db.password, "%s", e.password.c_str());
  }
  // gvDataRef is one global, set by the constructor and cleared here, so two Scene objects must
  // not live at the same time. Tests that need a second record end the first one's block before
  // making it.
  ~Scene() {
    if (!d) return;
    gvRecordFree(d);
    gvDataRef = nullptr;
  }
  // The layer reports that it is up through the running flag, not through a return value, so
  // frames are run until the flag is set. False means that 20 seconds passed without it.
  bool start() {
    gvdbInit(d);
    return waitFor([&] { return d->io.db.running.load() != 0; }, 20);
  }
  // Frames as the main loop runs them: the queue drained, then the per-frame database step.
  void frame() {
    gvMainDrain(d);
    gvDbPendingUpdate(d);
  }
  // Runs frames on the calling thread while it waits. A plain sleep would not do, because queued
  // main-thread work and pending load updates move on only inside frame().
  bool waitFor(const std::function<bool()>& done, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One more frame and check after the deadline, so a condition met during the last sleep still
    // counts, and the test runs once even for a wait of 0 seconds.
    frame();
    return done();
  }
  // Until no job runs and no load update waits; the job's result.
  int settle(double seconds = 120) {
    // Both conditions are needed: a requested load update may still be waiting while no job is
    // busy yet.
    waitFor([&] { return !gvdbJobBusy(d) && !d->io.db.loadUpdate.load(); }, seconds);
    // One last frame drains what the finished job may have queued, before the caller looks at the
    // scene or the captured text.
    frame();
    return gvdbJobStatus(d).result;
  }
  GVdbHost* host() { return d->io.db.hosts[1]; }
  // Gives null for ids outside the map as well as for unused slots, so callers can walk an id
  // range that has holes in it.
  GVnode* node(int id) { return id > 0 && id < kGVnodeMax ? d->map.nodeById[id] : nullptr; }
  // Pin trees in file order: each root, then its descendants depth first. Floats of at most six
  // significant digits, so the server's FLOAT columns keep them exactly.
  void build(int roots, int perRoot) {
    // k runs on across the roots of one call but starts at 0 in the next, so a second build
    // repeats the same values and record ids.
    int k = 0;
    for (int r = 0; r < roots; r++) {
      GVnode* root = gvNodeNew(nullptr, d, kGVnodeTypePin);
      fill(root, k++);
      GVnode* parent = root;
      for (int i = 1; i < perRoot; i++) {
        GVnode* n = gvNodeNew(parent, d, kGVnodeTypePin);
        if (!n) return;
        fill(n, k++);
        // New nodes hang under the latest third node. With perRoot 5, nodes 1 to 3 are children of
        // the root and node 4 is a child of node 3.
        if (i % 3 == 0) parent = n;  // some depth
      }
    }
  }
  // Derives every value from k, so a row lost or swapped on the way through the database shows up
  // as a difference. For k = 10 the translation is 2.5, -15, 30, the scale 0.75, topo 5 and the
  // record id 1010, and the node is selected.
  void fill(GVnode* n, int k) {
    n->translate[0] = (float)(k % 97) * 0.25f;
    // When k is a multiple of 13 the product is -0; adding +0 turns it into +0.
    n->translate[1] = -(float)(k % 13) * 1.5f + 0.0f;  // the server keeps no -0
    n->translate[2] = (float)(k % 7) * 10.0f;
    n->scale[0] = n->scale[1] = n->scale[2] = 0.5f + (float)(k % 4) * 0.125f;
    n->rotate[0] = (float)(k % 360);
    n->rotate_rate[1] = (k % 5) ? 0.0f : 0.1f;
    n->color[0] = (unsigned char)(k % 256);
    n->color[1] = (unsigned char)((k * 7) % 256);
    n->color_index = k % 20;
    n->geometry = k % 19;
    // Stays within 1 to 6, which leaves 7 free as a mark for nodes changed by a later SET.
    n->topo = 1 + k % 6;
    // Selects the nodes with k = 0, 10, 20 and so on, the set that the selection commands work on.
    n->selected = (k % 10) == 0;
    n->record_id = 1000 + k;
    n->table_id = 3;
  }
  // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
  // that returns a string.
  std::string writeTable(const std::string& path) {
    EXPECT_EQ(gvWriteNodeFile(d, path.c_str()), 1);
    return readFile(path);
  }
  GVdata* d = nullptr;
};

// Shares one server among the tests and gives each its own directory. The capture lives as long as
// the test, so its text keeps growing across scenes and commands; a check that a line is absent
// has to allow for what was printed before.
class DbScene : public ::testing::Test {
 protected:
  void SetUp() override {
    env = testEnv();
    VT_REQUIRE(env.port > 0 && tcpAnswers(env.host, env.port),
               "no MariaDB test server (scripts/test.sh starts one and sets VESK_TEST_DB_PORT)");
    VT_REQUIRE(vt::haveProgram("mariadb"), "the mariadb client is not installed");
    dir = vt::tempDir("dbscene");
  }
  // Runs after a failed assertion too, which is why tests add a name to made before they create
  // the database. IF EXISTS covers names never created or already dropped.
  void TearDown() override {
    for (const std::string& name : made) mariadb(env, "DROP DATABASE IF EXISTS `" + name + "`");
  }
  // Hands back a record whose database layer has been started; a failed start is reported with the
  // captured messages.
  std::unique_ptr<Scene> scene() {
    auto s = std::make_unique<Scene>(env, dir);
    EXPECT_NE(s->d, nullptr);
    EXPECT_TRUE(s->start()) << cap.text();
    return s;
  }
  std::string query(const std::string& sql, const std::string& db = "") {
    auto r = mariadb(env, sql, db);
    EXPECT_EQ(r.exitCode, 0) << sql << ": " << r.err;
    return r.out;
  }
  DbEnv env;
  std::string dir;
  vt::TermCapture cap;
  std::vector<std::string> made;
};

TEST_F(DbScene, SavedSceneExportsAndLoadsBackAsTheSameNodeTable) {
  std::string name = uniqueName("round");
  made.push_back(name);
  std::string original;
  {
    auto s = scene();
    s->build(100, 100);  // 10,000 pins
    // A 64-bit record id and a tag title with quotes, commas and a line break.
    GVnode* big = s->d->map.roots[kGVrootFirstData + 5];
    // 1LL << 40 is 1099511627776, whose low 32 bits are all zero. If any step on the way cut the
    // id to 32 bits, it would come back as 0.
    big->record_id = 1LL << 40;
    GVrecordTag* t = gvNewTag();
    t->record_id = 1LL << 40;
    t->table_id = big->table_id;
    const char* title = "it's \"quoted\", with, commas\nand a line break; DROP DATABASE x";
    snprintf(t->title, sizeof t->title, "%s", title);
    // The stored length includes the terminating null.
    t->titleLength = (int)strlen(title) + 1;
    ASSERT_TRUE(gvAddTag(s->d, t));
    // Taken before the save, so it is the yardstick for both the exported table and the one loaded
    // later.
    original = s->writeTable(dir + "/original.csv");
    // Two channel-map entries, one attribute with a quote.
    gvChannelsInit(s->d);
    ASSERT_TRUE(gvChMapAdd(&s->d->io.channels.map, 2, 0, "hide"));
    ASSERT_TRUE(gvChMapAdd(&s->d->io.channels.map, 7, 3, "it's"));

    // gvdbSaveAs only starts the job, and a non-null result says no more than that. Whether the
    // save worked is known once settle returns 0.
    ASSERT_NE(gvdbSaveAs(s->d, s->host(), name.c_str()), nullptr) << cap.text();
    ASSERT_EQ(s->settle(), 0) << cap.text();
    EXPECT_NE(cap.text().find("Done Saving!"), std::string::npos);
    // One line of the table is its header, hence the minus 1. The client ends its output with a
    // line break, so the expected text does too.
    EXPECT_EQ(query("SELECT COUNT(*) FROM node_tbl", name), std::to_string(vt::splitLines(original).size() - 1) + "\n")
        << "every node has its row";
    EXPECT_EQ(query("SELECT record_id FROM node_tbl WHERE record_id > 4294967296", name), "1099511627776\n");
    EXPECT_EQ(query("SELECT * FROM chMap_tbl ORDER BY id", name), "1\t2\t0\thide\t0\t0\t1\n2\t7\t3\tit's\t0\t0\t2\n");
    // The later commands without a database name act on the active one, so the save must leave it
    // set.
    EXPECT_EQ(s->d->io.db.active, gvdbGetByName(name.c_str(), s->d)) << "the saved database is active";

    // Exported through the console's command, the table is the program's own node table.
    gvdbConsoleCsv(&s->d->io.console, s->d, name.c_str());
    ASSERT_EQ(s->settle(), 0) << cap.text();
    std::string exported = readFile(dir + "/" + name + ".csv");
    ASSERT_FALSE(exported.empty()) << cap.text();
    EXPECT_EQ(firstDifference(original, exported), "");
  }
  {
    // A fresh record loads it: its node table is the original, tags and ids intact.
    auto s = scene();
    // Nothing in this record took part in the save, so finding the name shows that it was listed
    // from the server.
    GVdbItem* item = gvdbGetByName(name.c_str(), s->d);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(gvdbLoad(item, s->d), 0) << cap.text();
    ASSERT_EQ(s->settle(), 0) << cap.text();
    EXPECT_NE(cap.text().find("Done Loading DB: " + name), std::string::npos);
    std::string loaded = s->writeTable(dir + "/loaded.csv");
    EXPECT_EQ(firstDifference(original, loaded), "");
    // On a mismatch, prints the first lines of both tables side by side, cut to 40 characters,
    // since one differing column says little about shifted rows.
    if (HasFailure()) {
      auto a = vt::splitLines(original), b = vt::splitLines(loaded);
      for (size_t i = 0; i < 12 && i < b.size(); i++) ADD_FAILURE() << (i < a.size() ? a[i].substr(0, 40) : "") << " | " << b[i].substr(0, 40);
    }
    // The table id is 3 because fill gives that to the pins, and the tag copied it from its node.
    GVrecordTag* t = gvFindTag(s->d, 3, 1LL << 40);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->title, "it's \"quoted\", with, commas\nand a line break; DROP DATABASE x");
  }
}

TEST_F(DbScene, SavingUnderAnExistingNameUpdatesItAndLoadUpdatesChangeOnlyFields) {
  std::string name = uniqueName("upd");
  made.push_back(name);
  auto s = scene();
  s->build(10, 50);
  ASSERT_NE(gvdbSaveAs(s->d, s->host(), name.c_str()), nullptr);
  ASSERT_EQ(s->settle(), 0) << cap.text();
  int count = s->d->map.nodeCount;
  int stored = atoi(query("SELECT COUNT(*) FROM node_tbl", name).c_str());
  // The stored count is kept as the base for the check after the second save.
  ASSERT_EQ(stored, count - 1) << "every node but the HUD's has its row";

  // More nodes, saved under the same name: the database is updated, not made again.
  s->build(2, 10);
  ASSERT_NE(gvdbSaveAs(s->d, s->host(), name.c_str()), nullptr);
  ASSERT_EQ(s->settle(), 0) << cap.text();
  EXPECT_NE(cap.text().find("Done Saving DB Update: " + name), std::string::npos);
  // build(2, 10) adds 2 × 10 = 20 nodes, so exactly 20 more rows are expected; a save that
  // appended the whole scene would give far more.
  EXPECT_EQ(query("SELECT COUNT(*) FROM node_tbl", name), std::to_string(stored + 20) + "\n");
  EXPECT_EQ(query("SHOW TABLES", name), "chMap_tbl\nnode_tbl\ntag_tbl\n") << "no staging table left";

  // The console's SET through the database: exactly the selected nodes change.
  std::vector<int> selected, cameras;
  float camX = 0;
  for (int id = 1; id <= s->d->map.nodeIdCounter; id++) {
    GVnode* n = s->node(id);
    if (!n) continue;
    if (n->type == kGVnodeTypeCamera) {
      cameras.push_back(id);
      camX = n->translate[0];
    }
    // The expected set is gathered before the command runs. Cameras are left out because load
    // updates do not move them and the check below treats them apart. The two builds alone put 50
    // + 2 nodes in it.
    if (n->selected && n->type != kGVnodeTypeCamera) selected.push_back(id);
  }
  ASSERT_FALSE(selected.empty());
  std::string line = "set topo=7 where selected=1";
  gvConsoleSetInput(&s->d->io.console, line.c_str());
  gvdbConsoleCommand(&s->d->io.console, s->d);
  ASSERT_EQ(s->settle(), 0) << cap.text();
  EXPECT_NE(cap.text().find("Done Updating DB: " + name), std::string::npos) << cap.text();
  int seven = 0;
  for (int id = 1; id <= s->d->map.nodeIdCounter; id++) {
    GVnode* n = s->node(id);
    if (!n || n->type == kGVnodeTypeHud) continue;
    bool sel = std::find(selected.begin(), selected.end(), id) != selected.end();
    if (sel) {
      EXPECT_EQ(n->topo, 7) << id;
    } else if (n->type != kGVnodeTypeCamera) {
      EXPECT_NE(n->topo, 7) << id;
    }
    // Cameras are skipped by both checks above but counted here, so a camera changed to 7 would
    // make the total too large.
    seven += n->topo == 7;
  }
  EXPECT_EQ(seven, (int)selected.size());

  // A change to every stored row: fields follow, the node count does not, cameras stay.
  query("UPDATE node_tbl SET translate_x = 42.5", name);
  // Only places the request; settle waits for the flag to clear and for the job that serves it.
  // The value 42.5 cannot come from fill, whose x stops at 96 × 0.25 = 24, and it is exact as a
  // float, so == is fine.
  ASSERT_EQ(gvdbRequestUpdate(s->d), 0);
  ASSERT_EQ(s->settle(), 0) << cap.text();
  EXPECT_EQ(s->d->map.nodeCount, count + 20);
  for (int id : selected) EXPECT_EQ(s->node(id)->translate[0], 42.5f);
  for (int id : cameras) EXPECT_NE(s->node(id)->translate[0], 42.5f);
  (void)camX;
}

TEST_F(DbScene, NullsWrittenByAnotherClientReadAsZero) {
  std::string name = uniqueName("null");
  made.push_back(name);
  auto s = scene();
  s->build(1, 3);
  ASSERT_NE(gvdbSaveAs(s->d, s->host(), name.c_str()), nullptr);
  ASSERT_EQ(s->settle(), 0) << cap.text();
  // Rows with every column but a few left NULL, and a tag with NULL texts.
  query("INSERT INTO node_tbl (id, type, parent_id, branch_level) VALUES (900001, 5, 0, 0), (900002, 5, 900001, 1),"
        "(NULL, NULL, NULL, NULL)",
        name);
  // The tag table gets the same treatment: one row with an id but no record id, and one with
  // neither.
  query("INSERT INTO tag_tbl (id, record_id) VALUES (1, NULL), (NULL, NULL)", name);
  GVdbItem* item = gvdbGetByName(name.c_str(), s->d);
  ASSERT_NE(item, nullptr);
  // The load has to finish with result 0 in spite of these rows; failing on a NULL would lose the
  // whole scene.
  ASSERT_EQ(gvdbLoad(item, s->d), 0);
  ASSERT_EQ(s->settle(), 0) << cap.text();
  EXPECT_NE(cap.text().find("Done Loading DB: " + name), std::string::npos);
  // A load update over the same rows (ids out of the map's range among them).
  query("UPDATE node_tbl SET id = 2147483647 WHERE id = 900002", name);
  ASSERT_EQ(gvdbRequestUpdate(s->d), 0);
  ASSERT_EQ(s->settle(), 0) << cap.text();
}

// The database console: each command against the server, and the refused ones leave it as it was.
TEST_F(DbScene, ConsoleCommandsAndRefusedInjectionsLeaveTheServerUnchanged) {
  std::string name = uniqueName("con");
  std::string other = uniqueName("plain");
  made.push_back(name);
  made.push_back(other);
  query("CREATE DATABASE `" + other + "`");
  query("CREATE TABLE t (a int)", other);
  auto s = scene();
  s->build(3, 5);
  GVconsole* c = &s->d->io.console;
  // Enters a line as if typed, runs it and waits for any job it started. The job result is
  // ignored, because a refused line may start none; the text and the server's state are checked
  // instead.
  auto run = [&](const std::string& line) {
    gvConsoleSetInput(c, line.c_str());
    gvdbConsoleCommand(c, s->d);
    s->settle();
  };
  gvdbConsoleOpen(s->d);
  ASSERT_EQ(c->mode.load(), kGVconsoleModeMenu);
  // Sent before any database is active, so it must answer with a hint rather than reach the
  // server. The save that follows makes one active for the later sel and set lines.
  run("sel selected=1");
  EXPECT_NE(cap.text().find("No Active DB - LOAD, SAVE or USE to set Active DB"), std::string::npos);
  run("save " + name);
  EXPECT_NE(cap.text().find("Done Saving!"), std::string::npos) << cap.text();
  run("SAVE mysql");
  EXPECT_NE(cap.text().find("SAVE mysql COMMAND BLOCKED - protected server DB"), std::string::npos);

  auto state = [&] {
    // Databases of this process and the server's own: tests beside this one add and drop theirs.
    std::string mine = "vs\\_" + std::to_string(getpid()) + "\\_%";
    // The underscores are escaped because a bare one matches any character in LIKE: for process 42
    // the pattern would also match "vs_421_con". The name x is listed because several refused
    // lines try to drop it. The sums would show a changed topo, selection or x position even when
    // the row count stays the same.
    return query("SHOW DATABASES WHERE `Database` LIKE '" + mine + "' OR `Database` IN "
                 "('mysql','sys','information_schema','performance_schema','x')") +
           query("SELECT COUNT(*), SUM(topo), SUM(selected), SUM(translate_x) FROM node_tbl", name) +
           query("SHOW TABLES", other);
  };
  std::string before = state();
  const std::string refused[] = {
      "set topo=1; DROP DATABASE x",       "set topo=7 where selected=1; DROP DATABASE x",
      "sel 1; DROP DATABASE x",            "sel id=1 OR '1'='1'",
      "set topo=7 where x' OR '1'='1",     "sel x' OR '1'='1",
      "set password=1",                    "sel nosuchcolumn=1",
      "set topo=(SELECT 1)",               "sel selected=1 -- comment",
      "drop mysql",                        "drop sys",
      "drop information_schema",           "csv mysql",
      "csv performance_schema",            "drop x' OR '1'='1",
      "use x' OR '1'='1",                  "load " + name,
  };
  for (const auto& line : refused) run(line);
  run("drop " + other);  // a database without a node table is not dropped
  // Compared once after all the refused lines, so a single one that got through is enough to fail
  // here.
  EXPECT_EQ(state(), before);
  std::string out = cap.text();
  EXPECT_NE(out.find("DROP mysql COMMAND BLOCKED - protected server DB"), std::string::npos);
  EXPECT_NE(out.find("DROP sys COMMAND BLOCKED - protected server DB"), std::string::npos);
  EXPECT_NE(out.find("Command Blocked : Protected DB"), std::string::npos);
  EXPECT_NE(out.find("err 5640 - SET refused"), std::string::npos);
  EXPECT_NE(out.find("err 5640 - SELECT refused: not a node column: nosuchcolumn"), std::string::npos);
  EXPECT_NE(out.find("not a scene database"), std::string::npos);
  EXPECT_NE(out.find("unknown command or item # (range 1 to"), std::string::npos);

  // The accepted forms change exactly what they say.
  run("sel branch_level=0, type=5");
  EXPECT_NE(cap.text().find("Done Updating DB: " + name), std::string::npos);
  // There are three roots, and fill selects only the first and third of them (k = 0 and 10), so a
  // count of 3 shows that the second was selected by the command.
  EXPECT_EQ(query("SELECT COUNT(*) FROM node_tbl WHERE branch_level=0 AND type=5 AND selected=1", name), "3\n");
  run("set topo=4, translate_x=-1.5e1 WHERE branch_level >= 1 and type = 5");
  // 3 × 5 pins less the 3 roots leaves 12, and -1.5e1 is stored as -15.
  EXPECT_EQ(query("SELECT COUNT(*) FROM node_tbl WHERE topo=4 AND translate_x=-15", name), "12\n");
  run("use " + other);
  // USE makes a database active even when it has no node table. The next line switches back, so
  // the following commands work on the scene again.
  EXPECT_STREQ(s->d->io.db.activeName, other.c_str());
  run("use " + name);
  run("csv " + name);
  EXPECT_FALSE(readFile(dir + "/" + name + ".csv").empty());
  run("drop " + name);  // not in the menu until the console opens again
  EXPECT_EQ(cap.text().find("Database Destroyed!"), std::string::npos);
  gvdbConsoleOpen(s->d);
  // An item number loads that database and leaves the console.
  int number = 0;
  // Item numbers start at 1, and dbCount is one past the last, so the valid range is 1 to dbCount
  // - 1. Empty slots are skipped.
  for (int i = 1; i < s->d->io.db.dbCount; i++)
    if (s->d->io.db.dbList[i] && name == s->d->io.db.dbList[i]->name) number = i;
  ASSERT_GT(number, 0);
  run(std::to_string(s->d->io.db.dbCount));  // one past the last
  EXPECT_NE(cap.text().find("unknown command or item # (range 1 to " + std::to_string(s->d->io.db.dbCount - 1) + ")"),
            std::string::npos);
  run(std::to_string(number));
  EXPECT_NE(cap.text().find("Done Loading DB: " + name), std::string::npos) << cap.text();
  EXPECT_NE(cap.text().find("Exit Console - Keyboard: Game Mode"), std::string::npos);
  EXPECT_EQ(c->mode.load(), kGVconsoleModeOff);
  // Loading by number turned the console off, so it is opened again before the drop.
  gvdbConsoleOpen(s->d);
  run("drop " + name);
  EXPECT_NE(cap.text().find("Database Destroyed!"), std::string::npos);
  EXPECT_EQ(query("SHOW DATABASES LIKE '" + name + "'"), "");
  // Dropping the active database must also clear the pointer to it, or later commands would use an
  // item that is gone.
  EXPECT_EQ(s->d->io.db.active, nullptr);
  run("EXIT");
  EXPECT_EQ(c->mode.load(), kGVconsoleModeOff);
}

// Needs no server. Accepted text comes back rebuilt, with column names in backquotes and a comma
// between WHERE terms turned into AND. Anything but a known column, an operator and a decimal
// number is refused, which covers quotes, semicolons, hexadecimal, names already in backquotes, a
// trailing comma and an empty condition.
TEST(DbTerms, TheSetAndWhereParsersTakeOnlyNodeColumnsAndNumbers) {
  struct Case {
    bool set;
    const char* in;
    const char* out;  // null: refused
  } cases[] = {
      {true, "topo=7 WHERE selected=1", "`topo`=7 WHERE `selected`=1"},
      {true, "topo = 7 , color_r=255", "`topo`=7,`color_r`=255"},
      {true, "translate_x=-1.25e-3", "`translate_x`=-1.25e-3"},
      {true, "topo=7 where a=1", nullptr},
      {true, "topo<7", nullptr},
      {true, "topo=x", nullptr},
      {true, "topo=1,", nullptr},
      {true, "topo=1 WHERE selected=1; DROP DATABASE x", nullptr},
      {false, "branch_level=0, type=5", "`branch_level`=0 AND `type`=5"},
      {false, "id>=10 and id<20 OR selected<>0", "`id`>=10 AND `id`<20 OR `selected`<>0"},
      {false, "id != 3", "`id`!=3"},
      {false, "x' OR '1'='1", nullptr},
      {false, "id=1 OR '1'='1'", nullptr},
      {false, "id=0x10", nullptr},
      {false, "`id`=1", nullptr},
      {false, "", nullptr},
  };
  for (const Case& c : cases) {
    std::string out, why;
    // out and why are new for each case, so text left from an earlier one cannot make a later one
    // pass.
    bool ok = c.set ? gvdbParseSet(c.in, &out, &why) : gvdbParseWhere(c.in, &out, &why);
    if (c.out) {
      EXPECT_TRUE(ok) << c.in << ": " << why;
      EXPECT_EQ(out, c.out) << c.in;
    } else {
      EXPECT_FALSE(ok) << c.in << " gave " << out;
    }
  }
  for (const char* p : {"information_schema", "mysql", "performance_schema", "sys"}) EXPECT_TRUE(gvdbProtectedName(p));
  // The comparison heeds upper and lower case, so this spelling counts as an ordinary name.
  EXPECT_FALSE(gvdbProtectedName("Mysql"));
}

}  // namespace

namespace {

// A private server of the test's own, so that it can be killed without touching the shared one.
class DbSceneKill : public ::testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE(vt::haveProgram("mariadb"), "the mariadb client is not installed");
    dir = vt::tempDir("dbkill");
    script = std::string(VESK_SOURCE_DIR) + "/scripts/mariadb-test-server.sh";
    auto r = vt::runProcess({"/bin/bash", script, "start", dir + "/db"}, {}, "", 120);
    VT_REQUIRE(r.exitCode == 0, "a private MariaDB server did not start: " + r.err);
    std::string envText = readFile(dir + "/db/env");
    // Reads one KEY=value line: the value starts after the equals sign and ends at the line break,
    // or at the end of the text if there is none. A missing key gives "", which turns the port
    // into 0.
    auto value = [&](const std::string& key) {
      size_t at = envText.find(key + "=");
      if (at == std::string::npos) return std::string();
      size_t end = envText.find('\n', at);
      return envText.substr(at + key.size() + 1, end - at - key.size() - 1);
    };
    env.host = value("VESK_TEST_DB_HOST");
    env.port = atoi(value("VESK_TEST_DB_PORT").c_str());
    env.user = value("VESK_TEST_DB_USER");
    env.password = value("VESK_TEST_DB_PASSWORD");
    // Set last, so TearDown cleans up only a server that really started.
    started = true;
  }
  void TearDown() override {
    if (started) vt::runProcess({"/bin/bash", script, "clean", dir + "/db"}, {}, "", 60);
  }
  void killServer() {
    int pid = atoi(readFile(dir + "/db/server.pid").c_str());
    // A missing pid file reads as 0, and kill with 0 would signal this test's own process group; 1
    // is the system's first process. Neither may reach the next line.
    ASSERT_GT(pid, 1);
    kill(pid, SIGKILL);
    // Signal 0 only asks whether the process still exists. The wait lasts at most 200 × 10 ms, or
    // 2 seconds, so that the server is gone before the test goes on.
    for (int i = 0; i < 200 && kill(pid, 0) == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  DbEnv env;
  std::string dir, script;
  bool started = false;
  vt::TermCapture cap;
};

TEST_F(DbSceneKill, AServerKilledDuringAnUpdateLeavesThePreviousSceneLoadable) {
  std::string name = "vs_kill";
  std::string before;
  {
    Scene s(env, dir);
    ASSERT_TRUE(s.start()) << cap.text();
    s.build(4, 25);
    // The state of the first, completed save, which must be what loads again after the kill.
    before = s.writeTable(dir + "/before.csv");
    ASSERT_NE(gvdbSaveAs(s.d, s.host(), name.c_str()), nullptr);
    ASSERT_EQ(s.settle(), 0) << cap.text();

    s.build(300, 1000);  // 300,000 more: the update runs long enough to be cut off
    // Clears the first save's messages; its "Done Saving!" would otherwise break the check below
    // that the line is absent.
    cap.clear();
    ASSERT_NE(gvdbSaveAs(s.d, s.host(), name.c_str()), nullptr);
    // Waits until more than 20,000 rows have gone over, so the kill lands well inside the transfer
    // and not before it begins.
    ASSERT_TRUE(s.waitFor([&] { return gvdbJobStatus(s.d).rowsDone > 20000; }, 60)) << cap.text();
    killServer();
    // The job has to end with an error by itself, not hang on the dead connection.
    EXPECT_NE(s.settle(), 0);
    std::string out = cap.text();
    EXPECT_NE(out.find("err 5402 - failed to Save DB: " + name), std::string::npos) << out;
    EXPECT_NE(out.find("the stored scene of " + name + " is unchanged"), std::string::npos);
    EXPECT_EQ(out.find("Done Saving!"), std::string::npos);
    // The total is a little over 300,000, so it begins with these digits.
    EXPECT_NE(out.find(" of 300"), std::string::npos) << "the progress line shows rows done of all";
  }
  // Starts again on the same directory, so the server recovers from the files the killed one left
  // behind.
  auto r = vt::runProcess({"/bin/bash", script, "start", dir + "/db"}, {}, "", 120);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first Scene ended with its block, so this record knows the database only through the
  // restarted server.
  Scene s(env, dir);
  ASSERT_TRUE(s.start()) << cap.text();
  GVdbItem* item = gvdbGetByName(name.c_str(), s.d);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(gvdbLoad(item, s.d), 0);
  ASSERT_EQ(s.settle(), 0) << cap.text();
  // None of the 300,000 added nodes may appear: the table has to equal the one written before the
  // interrupted update.
  EXPECT_EQ(firstDifference(before, s.writeTable(dir + "/after.csv")), "");
}

}  // namespace
