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
#include "console/dbconsole.h"
#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/record.h"
#include "db/db.h"
#include "db/dbjob.h"
#include "db/dbscene.h"
#include "db/loaddata.h"
#include "io/io.h"
#include "scene/idmap.h"
#include "scene/map.h"
#include "scene/scene.h"
#include "scene/node.h"
#include "scene/tree.h"
#include "db_env.h"
#include "node_rows.h"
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

using vt::readFile;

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
  explicit Scene(const DbEnv& e, const std::string& appDir) {
    d = gvRecordNew();
    if (!d) return;
    gvMapInit(d);
    gvDefaultScene(d);
    gvHudRootNew(d);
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
  ~Scene() {
    if (!d) return;
    gvRecordFree(d);
    gvDataRef = nullptr;
  }
  bool start() {
    gvdbInit(d);
    return waitFor([&] { return d->io.db.running.load() != 0; }, 20);
  }
  // Frames as the main loop runs them: the queue drained, then the per-frame database step.
  void frame() {
    gvMainDrain(d);
    gvDbPendingUpdate(d);
  }
  bool waitFor(const std::function<bool()>& done, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    frame();
    return done();
  }
  // Until no job runs and no load update waits; the job's result.
  int settle(double seconds = 120) {
    waitFor([&] { return !gvdbJobBusy(d) && !d->io.db.loadUpdate.load(); }, seconds);
    frame();
    return gvdbJobStatus(d).result;
  }
  GVdbHost* host() { return d->io.db.hosts[1]; }
  GVnode* node(int id) { return id > 0 && id < kGVnodeMax ? d->map.nodeById[id] : nullptr; }
  // Pin trees in file order: each root, then its descendants depth first. Floats of at most six
  // significant digits, so the server's FLOAT columns keep them exactly.
  void build(int roots, int perRoot) {
    int k = 0;
    for (int r = 0; r < roots; r++) {
      GVnode* root = gvNodeNew(nullptr, d, kGVnodeTypePin);
      fill(root, k++);
      GVnode* parent = root;
      for (int i = 1; i < perRoot; i++) {
        GVnode* n = gvNodeNew(parent, d, kGVnodeTypePin);
        if (!n) return;
        fill(n, k++);
        if (i % 3 == 0) parent = n;  // some depth
      }
    }
  }
  void fill(GVnode* n, int k) {
    n->translate[0] = (float)(k % 97) * 0.25f;
    n->translate[1] = -(float)(k % 13) * 1.5f + 0.0f;  // the server keeps no -0
    n->translate[2] = (float)(k % 7) * 10.0f;
    n->scale[0] = n->scale[1] = n->scale[2] = 0.5f + (float)(k % 4) * 0.125f;
    n->rotate[0] = (float)(k % 360);
    n->rotate_rate[1] = (k % 5) ? 0.0f : 0.1f;
    n->color[0] = (unsigned char)(k % 256);
    n->color[1] = (unsigned char)((k * 7) % 256);
    n->color_index = k % 20;
    n->geometry = k % 19;
    n->topo = 1 + k % 6;
    n->selected = (k % 10) == 0;
    n->record_id = 1000 + k;
    n->table_id = 3;
  }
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

// A load update reads its rows as a load does: values another client wrote past their ranges
// are clamped, and a current child the node does not have falls back to its last child.
TEST_F(DbScene, ALoadUpdateClampsWhatALoadClamps) {
  std::string name = uniqueName("clamp");
  made.push_back(name);
  auto s = scene();
  s->build(2, 4);
  ASSERT_NE(gvdbSaveAs(s->d, s->host(), name.c_str()), nullptr);
  ASSERT_EQ(s->settle(), 0) << cap.text();
  query("UPDATE node_tbl SET topo = 99, shader = 40, child_index = 500 WHERE type = 5", name);
  ASSERT_EQ(gvdbRequestUpdate(s->d), 0);
  ASSERT_EQ(s->settle(), 0) << cap.text();
  EXPECT_NE(cap.text().find("Done Updating DB: " + name), std::string::npos) << cap.text();
  int pins = 0;
  for (int id = 1; id <= s->d->map.nodeIdCounter; id++) {
    GVnode* n = s->node(id);
    if (!n || n->type != kGVnodeTypePin) continue;
    pins++;
    EXPECT_EQ(n->topo, kGVtopoCount - 1) << id;
    EXPECT_EQ(n->shader, 6) << id;
    EXPECT_EQ(n->child_index, n->child_count > 0 ? n->child_count - 1 : 0) << id;
  }
  EXPECT_EQ(pins, 8);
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

// The scene's node whose record id is rid, or null.
GVnode* byRecord(GVdata* d, long long rid) {
  for (int id = 1; id <= d->map.nodeIdCounter && id < kGVnodeMax; id++) {
    GVnode* n = d->map.nodeById[id];
    if (n && n->record_id == rid) return n;
  }
  return nullptr;
}

bool sameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

// The test server is started with latin1 as its default character set, as a server left at
// MariaDB's defaults has: a title latin1 cannot hold must still be stored, and every real must
// come back bit for bit (a FLOAT column keeps six significant digits, an int column rounds
// aux_a's 1.5 to 2).
TEST_F(DbScene, UnicodeTitlesAndExactRealsRoundTripOnALatin1Server) {
  ASSERT_EQ(query("SELECT @@character_set_server"), "latin1\n")
      << "the test server must default to latin1 (scripts/mariadb-test-server.sh starts it so)";
  std::string name = uniqueName("exact");
  made.push_back(name);
  const float reals[] = {-1899.957031f, 1e-7f, 3.4028235e38f, 0.1f, 123456.79f, 1.17549435e-38f, -2.5e-20f, 16777217.0f};
  const char* title = "名前 ☃ é";
  const int kNodes = 8;
  struct Saved {
    long long record_id;
    float translate[3], scale[3], rotate[3], set_hi[3], proximity[3], aux_a[3], aux_b[3], line_width, ratio;
  };
  std::vector<Saved> before;
  {
    auto s = scene();
    for (int k = 0; k < kNodes; k++) {
      GVnode* n = gvNodeNew(nullptr, s->d, k == 0 ? kGVnodeTypeGrid : kGVnodeTypePin);
      ASSERT_NE(n, nullptr);
      n->record_id = 5000 + k;
      n->table_id = 4;
      for (int c = 0; c < 3; c++) {
        n->translate[c] = reals[(k + c) % 8];
        n->scale[c] = reals[(k + c + 3) % 8];
        n->rotate[c] = -reals[(k + c + 5) % 8];
        n->set_hi[c] = reals[(k + c + 1) % 8];
        gvNodeRareFor(n)->proximity[c] = reals[(k + c + 2) % 8];
      }
      n->aux_a[0] = 1.5f, n->aux_a[1] = 2.25f, n->aux_a[2] = reals[k];
      gvNodeRareFor(n)->aux_b[0] = 1.5f, gvNodeRareFor(n)->aux_b[1] = -0.75f, gvNodeRareFor(n)->aux_b[2] = reals[(k + 4) % 8];
      n->line_width = reals[(k + 6) % 8];
      n->ratio = reals[(k + 7) % 8];
      Saved v;
      v.record_id = n->record_id;
      memcpy(v.translate, n->translate, sizeof v.translate);
      memcpy(v.scale, n->scale, sizeof v.scale);
      memcpy(v.rotate, n->rotate, sizeof v.rotate);
      memcpy(v.set_hi, n->set_hi, sizeof v.set_hi);
      memcpy(v.proximity, gvNodeRareOf(n).proximity, sizeof v.proximity);
      memcpy(v.aux_a, n->aux_a, sizeof v.aux_a);
      memcpy(v.aux_b, gvNodeRareFor(n)->aux_b, sizeof v.aux_b);
      v.line_width = n->line_width;
      v.ratio = n->ratio;
      before.push_back(v);
    }
    GVrecordTag* t = gvNewTag();
    t->record_id = 5000;
    t->table_id = 4;
    snprintf(t->title, sizeof t->title, "%s", title);
    t->titleLength = (int)strlen(title) + 1;
    ASSERT_TRUE(gvAddTag(s->d, t));
    ASSERT_NE(gvdbSaveAs(s->d, s->host(), name.c_str()), nullptr) << cap.text();
    ASSERT_EQ(s->settle(), 0) << cap.text();
    EXPECT_NE(cap.text().find("Done Saving!"), std::string::npos) << cap.text();
  }
  EXPECT_EQ(query("SELECT title FROM tag_tbl", name), std::string(title) + "\n");
  EXPECT_EQ(query("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='" + name + "'"),
            "utf8mb4\n");
  auto s = scene();
  GVdbItem* item = gvdbGetByName(name.c_str(), s->d);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(gvdbLoad(item, s->d), 0) << cap.text();
  ASSERT_EQ(s->settle(), 0) << cap.text();
  for (const Saved& b : before) {
    GVnode* n = byRecord(s->d, b.record_id);
    ASSERT_NE(n, nullptr) << b.record_id;
    struct Field {
      const char* what;
      const float *was, *now;
      int count;
    } fields[] = {{"translate", b.translate, n->translate, 3}, {"scale", b.scale, n->scale, 3},
                  {"rotate", b.rotate, n->rotate, 3},          {"set_hi", b.set_hi, n->set_hi, 3},
                  {"proximity", b.proximity, gvNodeRareOf(n).proximity, 3}, {"aux_a", b.aux_a, n->aux_a, 3},
                  {"aux_b", b.aux_b, gvNodeRareFor(n)->aux_b, 3},             {"line_width", &b.line_width, &n->line_width, 1},
                  {"ratio", &b.ratio, &n->ratio, 1}};
    for (const Field& f : fields)
      for (int c = 0; c < f.count; c++)
        EXPECT_TRUE(sameBits(f.was[c], f.now[c]))
            << f.what << "[" << c << "] of " << b.record_id << ": " << std::hexfloat << f.was[c] << " came back " << f.now[c];
  }
  GVrecordTag* t = gvFindTag(s->d, 4, 5000);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->title, title);
}

// The column lists of databases written before reals were stored as double: float columns,
// aux_a and aux_b as int, record_id as int.
std::string oldLayout(bool narrowRecordId) {
  char* cols = gvdbGetFieldsDesc(kGVtableNode, nullptr);
  std::string s = cols ? cols : "";
  free(cols);
  auto all = [&](const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  };
  all(" double", " float");
  for (const char* c : {"aux_a_x", "aux_a_y", "aux_a_z", "aux_b_x", "aux_b_y", "aux_b_z"}) all(std::string(c) + " float", std::string(c) + " int(10)");
  if (narrowRecordId) all("record_id bigint(20)", "record_id int(10)");
  return s;
}

TEST_F(DbScene, DatabasesOfTheOldLayoutLoadAndAnUpdateMovesThemToTheNewOne) {
  for (bool narrow : {false, true}) {
    std::string name = uniqueName(narrow ? "old32" : "old");
    made.push_back(name);
    RowFields a, b;
    a.id = 7, a.recordId = 77, a.tx = -1899.957031f, a.auxA = 3, a.tableId = 2;
    b.id = 8, b.parent = 7, b.level = 1, b.recordId = 78, b.tx = 0.5f, b.tableId = 2;
    std::string layout = oldLayout(narrow);
    ASSERT_EQ(layout.find("double"), std::string::npos);
    query("CREATE DATABASE `" + name + "` CHARACTER SET latin1");
    query("CREATE TABLE node_tbl(" + layout + ")", name);
    query("CREATE TABLE tag_tbl(id int(10),record_id int(10),table_id int(10),title VARCHAR(250),description VARCHAR(250))", name);
    query("INSERT INTO node_tbl VALUES(" + nodeRow(a, "") + "),(" + nodeRow(b, "") + ")", name);
    query("INSERT INTO tag_tbl VALUES(1,77,2,'old title','')", name);
    auto s = scene();
    GVdbItem* item = gvdbGetByName(name.c_str(), s->d);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(gvdbLoad(item, s->d), 0) << cap.text();
    ASSERT_EQ(s->settle(), 0) << cap.text();
    EXPECT_NE(cap.text().find("DB loaded: 2 of 2 rows"), std::string::npos) << cap.text();
    GVnode* na = byRecord(s->d, 77);
    ASSERT_NE(na, nullptr) << cap.text();
    EXPECT_NEAR(na->translate[0], -1899.957f, 0.01f);  // what a FLOAT column kept
    EXPECT_EQ(na->aux_a[0], 3.0f);
    ASSERT_NE(gvFindTag(s->d, 2, 77), nullptr);
    EXPECT_STREQ(gvFindTag(s->d, 2, 77)->title, "old title");

    // Saved into again, the node table takes the new layout and keeps reals exactly.
    na->translate[0] = 1e-7f;
    na->aux_a[1] = 1.5f;
    ASSERT_NE(gvdbSaveAs(s->d, s->host(), name.c_str()), nullptr) << cap.text();
    ASSERT_EQ(s->settle(), 0) << cap.text();
    EXPECT_EQ(query("SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='" + name +
                    "' AND TABLE_NAME='node_tbl' AND COLUMN_NAME IN ('translate_x','aux_a_y') ORDER BY COLUMN_NAME"),
              "double\ndouble\n");
    EXPECT_EQ(query("SELECT aux_a_y FROM node_tbl WHERE record_id=77", name), "1.5\n");
    auto again = scene();
    ASSERT_EQ(gvdbLoad(gvdbGetByName(name.c_str(), again->d), again->d), 0);
    ASSERT_EQ(again->settle(), 0) << cap.text();
    GVnode* back = byRecord(again->d, 77);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(sameBits(back->translate[0], 1e-7f)) << back->translate[0];
    EXPECT_EQ(back->aux_a[1], 1.5f);
  }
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
    before = s.writeTable(dir + "/before.csv");
    ASSERT_NE(gvdbSaveAs(s.d, s.host(), name.c_str()), nullptr);
    ASSERT_EQ(s.settle(), 0) << cap.text();

    s.build(300, 1000);  // 300,000 more: the update runs long enough to be cut off
    cap.clear();
    ASSERT_NE(gvdbSaveAs(s.d, s.host(), name.c_str()), nullptr);
    ASSERT_TRUE(s.waitFor([&] { return gvdbJobStatus(s.d).rowsDone > 20000; }, 60)) << cap.text();
    killServer();
    EXPECT_NE(s.settle(), 0);
    std::string out = cap.text();
    EXPECT_NE(out.find("err 5402 - failed to Save DB: " + name), std::string::npos) << out;
    EXPECT_NE(out.find("the stored scene of " + name + " is unchanged"), std::string::npos);
    EXPECT_EQ(out.find("Done Saving!"), std::string::npos);
    EXPECT_NE(out.find(" of 300"), std::string::npos) << "the progress line shows rows done of all";
    EXPECT_NE(out.find("warn 5660 - node_tbl_stage of " + name + " is left on the server"), std::string::npos) << out;
  }
  auto r = vt::runProcess({"/bin/bash", script, "start", dir + "/db"}, {}, "", 120);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Scene s(env, dir);
  ASSERT_TRUE(s.start()) << cap.text();
  GVdbItem* item = gvdbGetByName(name.c_str(), s.d);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(gvdbLoad(item, s.d), 0);
  ASSERT_EQ(s.settle(), 0) << cap.text();
  EXPECT_EQ(firstDifference(before, s.writeTable(dir + "/after.csv")), "");
  // The next save into it clears what the cut-off update left.
  ASSERT_NE(gvdbSaveAs(s.d, s.host(), name.c_str()), nullptr);
  ASSERT_EQ(s.settle(), 0) << cap.text();
  auto tables = mariadb(env, "SHOW TABLES", name);
  EXPECT_EQ(tables.out, "chMap_tbl\nnode_tbl\ntag_tbl\n") << tables.err;
}

// A load whose server is killed while the rows come keeps the scene on screen as it was, and
// says how many rows arrived of how many; nothing claims the whole table came.
TEST_F(DbSceneKill, ALoadCutOffByAKilledServerKeepsTheSceneAndCountsTruthfully) {
  std::string name = "vs_cut";
  int stored = 0;
  {
    Scene s(env, dir);
    ASSERT_TRUE(s.start()) << cap.text();
    s.build(300, 1000);
    ASSERT_NE(gvdbSaveAs(s.d, s.host(), name.c_str()), nullptr);
    ASSERT_EQ(s.settle(), 0) << cap.text();
    stored = atoi(mariadb(env, "SELECT COUNT(*) FROM node_tbl", name).out.c_str());
    ASSERT_GT(stored, 300000);
  }
  Scene s(env, dir);
  ASSERT_TRUE(s.start()) << cap.text();
  s.build(3, 7);
  std::string shown = s.writeTable(dir + "/shown.csv");
  int count = s.d->map.nodeCount;
  GVdbItem* item = gvdbGetByName(name.c_str(), s.d);
  ASSERT_NE(item, nullptr);
  cap.clear();
  ASSERT_EQ(gvdbLoad(item, s.d), 0) << cap.text();
  ASSERT_TRUE(s.waitFor([&] { return gvdbJobStatus(s.d).rowsDone > 1000; }, 60)) << cap.text();
  killServer();
  EXPECT_NE(s.settle(), 0) << cap.text();
  std::string out = cap.text();
  EXPECT_EQ(out.find("DB loaded: "), std::string::npos) << out;
  EXPECT_EQ(out.find("Done Loading DB"), std::string::npos) << out;
  size_t at = out.find("err 5663 - load of DB " + name + " cut off: ");
  ASSERT_NE(at, std::string::npos) << out;
  long long arrived = -1, all = -1;
  ASSERT_EQ(sscanf(out.c_str() + at, "err 5663 - load of DB %*s cut off: %lld of %lld rows arrived", &arrived, &all), 2);
  EXPECT_GT(arrived, 1000);
  EXPECT_LT(arrived, stored);
  EXPECT_EQ(all, stored);
  EXPECT_NE(out.find("scene unchanged\n"), std::string::npos);
  EXPECT_EQ(s.d->map.nodeCount, count);
  EXPECT_EQ(firstDifference(shown, s.writeTable(dir + "/after.csv")), "");
}

// An update the server refuses part-way (a statement above its packet limit ends the session)
// leaves the stored scene as it was and takes its staging table away again. The rows go by
// INSERT here: the server is started without local infile.
TEST_F(DbSceneKill, AFailedUpdateDropsItsStagingTable) {
  ASSERT_EQ(vt::runProcess({"/bin/bash", script, "stop", dir + "/db"}, {}, "", 60).exitCode, 0);
  auto restart = vt::runProcess({"/bin/bash", script, "start", dir + "/db", "--local-infile=0"}, {}, "", 120);
  ASSERT_EQ(restart.exitCode, 0) << restart.err;
  ASSERT_EQ(mariadb(env, "SELECT @@local_infile").out, "0\n");
  std::string name = "vs_stage";
  Scene s(env, dir);
  ASSERT_TRUE(s.start()) << cap.text();
  s.build(2, 10);
  ASSERT_NE(gvdbSaveAs(s.d, s.host(), name.c_str()), nullptr);
  ASSERT_EQ(s.settle(), 0) << cap.text();
  std::string count = mariadb(env, "SELECT COUNT(*) FROM node_tbl", name).out;
  // New sessions (the update's) may send no statement over 8 KiB; a chunk of rows is larger.
  auto r = mariadb(env, "SET GLOBAL max_allowed_packet = 8192");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  s.build(4, 100);
  cap.clear();
  ASSERT_NE(gvdbSaveAs(s.d, s.host(), name.c_str()), nullptr);
  EXPECT_NE(s.settle(), 0) << cap.text();
  std::string out = cap.text();
  EXPECT_NE(out.find("err 5402 - failed to Save DB: " + name), std::string::npos) << out;
  EXPECT_NE(out.find("the stored scene of " + name + " is unchanged"), std::string::npos) << out;
  EXPECT_EQ(out.find("warn 5660"), std::string::npos) << out;
  EXPECT_NE(out.find("warn 5668 - "), std::string::npos) << out;
  mariadb(env, "SET GLOBAL max_allowed_packet = 16777216");
  EXPECT_EQ(mariadb(env, "SHOW TABLES", name).out, "chMap_tbl\nnode_tbl\ntag_tbl\n");
  EXPECT_EQ(mariadb(env, "SELECT COUNT(*) FROM node_tbl", name).out, count);
}

// The same by LOAD DATA: the server ends the update's session while its rows stream in; the
// stored scene is unchanged and the staging table goes again (from a new session).
TEST_F(DbSceneKill, AnUpdateWhoseSessionEndsMidStreamDropsItsStagingTable) {
  std::string name = "vs_stream";
  Scene s(env, dir);
  ASSERT_TRUE(s.start()) << cap.text();
  s.build(2, 10);
  ASSERT_NE(gvdbSaveAs(s.d, s.host(), name.c_str()), nullptr);
  ASSERT_EQ(s.settle(), 0) << cap.text();
  std::string count = mariadb(env, "SELECT COUNT(*) FROM node_tbl", name).out;
  s.build(300, 1000);
  cap.clear();
  ASSERT_NE(gvdbSaveAs(s.d, s.host(), name.c_str()), nullptr);
  std::string id;
  ASSERT_TRUE(s.waitFor(
      [&] {
        if (gvdbJobStatus(s.d).rowsDone < 20000) return false;
        id = mariadb(env, "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'LOAD DATA LOCAL INFILE%node_tbl_stage%'").out;
        return !id.empty();
      },
      60))
      << cap.text();
  id.erase(id.find('\n'));
  auto k = mariadb(env, "KILL CONNECTION " + id);
  ASSERT_EQ(k.exitCode, 0) << k.err;
  // The server stops reading and closes its side: the save ends then, not after the client's
  // 60-second write timeout.
  EXPECT_NE(s.settle(kGVdbWriteTimeoutS / 2), 0) << cap.text();
  EXPECT_FALSE(gvdbJobBusy(s.d));
  std::string out = cap.text();
  EXPECT_NE(out.find("err 5402 - failed to Save DB: " + name + " - 0 of 300"), std::string::npos) << out;
  EXPECT_NE(out.find("the stored scene of " + name + " is unchanged"), std::string::npos) << out;
  EXPECT_EQ(out.find("warn 5660"), std::string::npos) << out;
  EXPECT_EQ(out.find("warn 5668"), std::string::npos) << out;
  EXPECT_EQ(out.find("Done Saving!"), std::string::npos) << out;
  EXPECT_EQ(mariadb(env, "SHOW TABLES", name).out, "chMap_tbl\nnode_tbl\ntag_tbl\n");
  EXPECT_EQ(mariadb(env, "SELECT COUNT(*) FROM node_tbl", name).out, count);
}

}  // namespace

namespace {

// A server of the test's own from the test command's script, with options of its own.
struct OwnServer {
  std::string script = std::string(VESK_SOURCE_DIR) + "/scripts/mariadb-test-server.sh";
  std::string dir;
  DbEnv env;
  bool up = false;
  bool start(const std::string& at, const std::vector<std::string>& options) {
    dir = at;
    std::vector<std::string> argv = {"/bin/bash", script, "start", dir};
    argv.insert(argv.end(), options.begin(), options.end());
    auto r = vt::runProcess(argv, {}, "", 120);
    if (r.exitCode != 0) return false;
    std::string envText = readFile(dir + "/env");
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
    up = env.port > 0;
    return up;
  }
  std::string where() const { return env.host + ":" + std::to_string(env.port); }
  ~OwnServer() {
    if (up) vt::runProcess({"/bin/bash", script, "clean", dir}, {}, "", 60);
  }
};

// A primary (binary log on) and a read-only replica that follows it, both started here.
class DbReplica : public ::testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE(vt::haveProgram("mariadb") && vt::haveProgram("mariadb-install-db"),
               "the MariaDB server is not installed (scripts/deps.sh --test installs it)");
    dir = vt::tempDir("dbreplica");
    VT_REQUIRE(primary.start(dir + "/primary", {"--log-bin=primary-bin", "--server-id=1", "--binlog-format=ROW"}),
               "the primary MariaDB server did not start, see " + dir);
    VT_REQUIRE(replica.start(dir + "/replica", {"--server-id=2", "--read-only", "--log-bin=replica-bin", "--log-slave-updates"}),
               "the replica MariaDB server did not start, see " + dir);
    // One login for both, as members of one cluster have; then the replica follows the primary.
    run(replica, "SET PASSWORD = PASSWORD('" + primary.env.password + "')");
    replica.env.password = primary.env.password;
    run(replica, "CHANGE MASTER TO MASTER_HOST='127.0.0.1', MASTER_PORT=" + std::to_string(primary.env.port) +
                     ", MASTER_USER='" + primary.env.user + "', MASTER_PASSWORD='" + primary.env.password +
                     "', MASTER_USE_GTID=slave_pos; START SLAVE");
    ASSERT_EQ(run(replica, "SELECT @@read_only"), "1\n");
  }
  std::string run(const OwnServer& s, const std::string& sql, const std::string& db = "") {
    auto r = mariadb(s.env, sql, db);
    EXPECT_EQ(r.exitCode, 0) << sql << ": " << r.err;
    return r.out;
  }
  // Until the replica has applied everything the primary logged.
  bool caughtUp() {
    std::string pos = run(primary, "SELECT @@gtid_binlog_pos");
    for (int i = 0; i < 300; i++) {
      if (run(replica, "SELECT @@gtid_slave_pos") == pos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string slaveStatus() {
    const DbEnv& e = replica.env;
    return vt::runProcess({vt::programPath("mariadb"), "--no-defaults", "-h", e.host, "-P", std::to_string(e.port), "-u",
                           e.user, "-E", "-e", "SHOW SLAVE STATUS"},
                          {"MYSQL_PWD=" + e.password}, "", 60)
        .out;
  }
  bool replicating() {
    std::string st = slaveStatus();
    return st.find("Slave_SQL_Running: Yes") != std::string::npos && st.find("Last_SQL_Errno: 0") != std::string::npos;
  }
  std::unique_ptr<Scene> sceneOn(const std::string& hostIp) {
    auto s = std::make_unique<Scene>(primary.env, dir);
    snprintf(s->d->io.files.db.host_ip, sizeof s->d->io.files.db.host_ip, "%s", hostIp.c_str());
    s->d->io.db.pingMs = 3600 * 1000;  // the tests change roles under it
    EXPECT_TRUE(s->start()) << cap.text();
    return s;
  }
  std::string dir;
  OwnServer primary, replica;
  vt::TermCapture cap;
};

// A login holding every privilege could write to a read-only replica and fork it: saves,
// updates and drops are refused there, with the member named.
TEST_F(DbReplica, SaveUpdateAndDropOnAReadOnlyReplicaAreRefused) {
  std::string name = "vs_rep";
  {
    auto p = sceneOn(primary.where());
    p->build(2, 10);
    ASSERT_NE(gvdbSaveAs(p->d, p->host(), name.c_str()), nullptr) << cap.text();
    ASSERT_EQ(p->settle(), 0) << cap.text();
  }
  ASSERT_TRUE(caughtUp());
  std::string rows = run(replica, "SELECT COUNT(*), SUM(topo) FROM node_tbl", name);
  ASSERT_NE(rows, "");

  cap.clear();
  auto s = sceneOn(replica.where());
  EXPECT_NE(cap.text().find("warn 5475 - DB server " + replica.where() + " is read-only (read_only=1)"), std::string::npos)
      << cap.text();
  EXPECT_EQ(s->host()->readOnly.load(), 1);
  s->build(1, 5);
  const std::string refused = "err 5474 - DB server " + replica.where() + " is read-only (read_only=1, a replica): ";
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"save", [&] { EXPECT_EQ(gvdbSaveAs(s->d, s->host(), "vs_rep_new"), nullptr); }},
      {"save", [&] { EXPECT_EQ(gvdbSaveAs(s->d, s->host(), name.c_str()), nullptr); }},
      {"update", [&] {
         ASSERT_EQ(gvdbUse(gvdbGetByName(name.c_str(), s->d), s->d), 0);
         EXPECT_EQ(gvdbUpdateSet("topo=7", s->d), 5474);
       }},
      {"update", [&] { EXPECT_EQ(gvdbUpdateSelect("id>0", s->d), 5474); }},
      {"drop", [&] {
         gvdbConsoleOpen(s->d);
         gvConsoleSetInput(&s->d->io.console, ("drop " + name).c_str());
         gvdbConsoleCommand(&s->d->io.console, s->d);
       }},
  };
  for (const Case& c : cases) {
    cap.clear();
    c.act();
    s->settle();
    std::string out = cap.text();
    EXPECT_NE(out.find(refused + c.what + " refused\n"), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(out.find("Done Saving"), std::string::npos) << out;
    EXPECT_EQ(out.find("Database Destroyed!"), std::string::npos) << out;
  }
  // Nothing reached the replica: it still follows its primary, holding exactly what it sent.
  EXPECT_EQ(run(replica, "SHOW DATABASES LIKE 'vs_rep%'"), name + "\n");
  EXPECT_EQ(run(replica, "SELECT COUNT(*), SUM(topo) FROM node_tbl", name), rows);
  EXPECT_TRUE(replicating()) << slaveStatus();
  // No transaction of the replica's own (server id 2) in its log: nothing errant to break a failover.
  std::string gtids = run(replica, "SELECT @@gtid_binlog_pos");
  EXPECT_EQ(gtids, run(primary, "SELECT @@gtid_binlog_pos"));
  EXPECT_EQ(gtids.find("-2-"), std::string::npos) << gtids;
}

// Of a host list, the member that accepts writes takes the connection and the save, wherever
// it stands in the list; the replica gets the rows by replication only.
TEST_F(DbReplica, AHostListWritesToTheMemberThatAcceptsWrites) {
  std::string name = "vs_list";
  auto s = sceneOn(replica.where() + "," + primary.where());
  std::string out = cap.text();
  EXPECT_NE(out.find("DB member " + replica.where() + " is read-only (read_only=1), trying the next one\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("connected mysql host: " + primary.where() + "\n"), std::string::npos) << out;
  EXPECT_EQ(s->host()->readOnly.load(), 0);
  s->build(3, 10);
  ASSERT_NE(gvdbSaveAs(s->d, s->host(), name.c_str()), nullptr) << cap.text();
  ASSERT_EQ(s->settle(), 0) << cap.text();
  EXPECT_NE(cap.text().find("Done Saving!"), std::string::npos);
  int stored = s->d->map.nodeCount - 1;  // every node but the HUD's
  EXPECT_EQ(run(primary, "SELECT COUNT(*) FROM node_tbl", name), std::to_string(stored) + "\n");
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(run(replica, "SELECT COUNT(*) FROM node_tbl", name), std::to_string(stored) + "\n");
  EXPECT_TRUE(replicating()) << slaveStatus();

  // A list whose members all refuse writes: connected for reading, every write refused.
  auto r = sceneOn(replica.where() + "," + replica.where());
  EXPECT_NE(cap.text().find("warn 5475 - no member of " + replica.where() + "," + replica.where() + " accepts writes"),
            std::string::npos) << cap.text();
  cap.clear();
  EXPECT_EQ(gvdbSaveAs(r->d, r->host(), "vs_list_2"), nullptr);
  EXPECT_NE(cap.text().find("err 5474 - DB server " + replica.where() + " is read-only"), std::string::npos) << cap.text();
  EXPECT_EQ(run(replica, "SHOW DATABASES LIKE 'vs_list_2'"), "");
}

// A member turned read-only after the connection was made (a failover demoted it): the save's
// own connection asks again and writes nothing.
TEST_F(DbReplica, ASaveAsksAgainWhetherItsMemberAcceptsWrites) {
  std::string name = "vs_demoted";
  auto s = sceneOn(primary.where());
  s->build(2, 10);
  ASSERT_NE(gvdbSaveAs(s->d, s->host(), name.c_str()), nullptr) << cap.text();
  ASSERT_EQ(s->settle(), 0) << cap.text();
  std::string before = run(primary, "SELECT COUNT(*) FROM node_tbl", name);
  run(primary, "SET GLOBAL read_only = 1");
  s->build(2, 10);
  cap.clear();
  ASSERT_NE(gvdbSaveAs(s->d, s->host(), name.c_str()), nullptr) << cap.text();  // the host still believes it writable
  EXPECT_EQ(s->settle(), 5474) << cap.text();
  std::string out = cap.text();
  EXPECT_NE(out.find("err 5402 - failed to Save DB: " + name), std::string::npos) << out;
  EXPECT_NE(out.find("DB server " + primary.where() + " is read-only (read_only=1, a replica), nothing written"),
            std::string::npos) << out;
  run(primary, "SET GLOBAL read_only = 0");
  EXPECT_EQ(run(primary, "SELECT COUNT(*) FROM node_tbl", name), before);
  EXPECT_EQ(run(primary, "SHOW TABLES", name), "chMap_tbl\nnode_tbl\ntag_tbl\n");
}

}  // namespace

namespace {

// The database layer's lines: each one ends, none starts another's, no debug text.
// A line holds two messages run together when a message's first word follows a letter or digit.
std::string runTogether(const std::string& out) {
  static const char* const starts[] = {"err ", "warn ", "Done ", "Saving ", "Dropping ", "Active Database",
                                       "Loading DB", "DB loaded", "All dynamic", "idMap", "Connection Lost"};
  for (const std::string& line : vt::splitLines(out))
    for (const char* w : starts)
      for (size_t at = line.find(w); at != std::string::npos; at = line.find(w, at + 1))
        if (at > 0 && isalnum((unsigned char)line[at - 1])) return line;
  return "";
}

std::string debugText(const std::string& out) {
  for (const char* t : {"~~~", "!!!!", "1722", "Before While", "After While", "Node is NULL"})
    if (out.find(t) != std::string::npos) return t;
  return "";
}

bool wholeLine(const std::string& out, const std::string& line) {
  for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
    if ((at == 0 || out[at - 1] == '\n') && at + line.size() < out.size() && out[at + line.size()] == '\n') return true;
  return false;
}

// With nothing configured and no server at the built-in address, start-up says so in one line
// and how to name one; no client error, no failure number.
TEST(DbMessages, NothingConfiguredIsOneLineThatSaysHowToSetADatabase) {
  VT_REQUIRE(!tcpAnswers("127.0.0.1", 3306), "a server listens on 127.0.0.1:3306 on this machine");
  GVdata* d = gvRecordNew();
  ASSERT_NE(d, nullptr);
  gvDataRef = d;
  gvMainThreadMark();
  gvDbDefaults(d);
  vt::TermCapture cap;
  gvdbInit(d);
  VT_REQUIRE(d->io.db.funcSetCount == 1, "the MariaDB client library (libmariadb3) is not installed");
  for (int i = 0; i < 400; i++) {
    {
      std::lock_guard<std::mutex> lk(d->io.db.threadLock);
      if (d->io.db.threadDone) break;
    }
    gvMainDrain(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  gvMainDrain(d);
  std::string out = cap.text();
  auto lines = vt::splitLines(out);
  int notes = 0;
  for (const std::string& l : lines)
    if (l.rfind("no database server at 127.0.0.1:3306", 0) == 0) {
      notes++;
      EXPECT_NE(l.find("host_ip"), std::string::npos) << l;
      EXPECT_NE(l.find("-n gv_db 1 host_ip s "), std::string::npos) << l;
    }
  EXPECT_EQ(notes, 1) << out;
  EXPECT_EQ(out.find("mysql err"), std::string::npos) << out;
  EXPECT_EQ(out.find("err 5468"), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n') << out;
  EXPECT_EQ(runTogether(out), "");
  gvdbShutdown(d);
  gvDataRef = nullptr;
  gvRecordFree(d);
}

// A session against the test server: each step's lines stand on their own.
TEST_F(DbScene, EveryLineOfTheLayerEndsAndStandsAlone) {
  std::string name = uniqueName("lines");
  made.push_back(name);
  auto s = scene();
  s->build(2, 6);
  GVdbs& dbs = s->d->io.db;
  std::string known;  // a line that only the step itself can know
  struct Case {
    const char* step;
    std::function<void()> act;
    std::vector<std::string> lines;  // whole lines expected ("" entries ignored)
  } cases[] = {
      {"save", [&] { ASSERT_NE(gvdbSaveAs(s->d, s->host(), name.c_str()), nullptr); },
       {"Active Database is now " + name, "Done Saving Database: " + name, "Done Saving!"}},
      {"save update", [&] { ASSERT_EQ(gvdbSaveUpdate(gvdbGetByName(name.c_str(), s->d), s->d), 0); },
       {"Save Update to DB: " + name + "  host: " + s->host()->ip, "Done Saving!"}},
      {"load update with rows of no node", [&] {
         query("INSERT INTO node_tbl (id, type) VALUES (3999000, 5), (3999001, 5)", name);
         ASSERT_EQ(gvdbRequestUpdate(s->d), 0);
       },
       {"warn 5539 - 2 stored rows of " + name + " match no node loaded from it, skipped", "Done Updating DB: " + name}},
      {"menu item out of range", [&] {
         known = "err 5686 - item: " + std::to_string(dbs.dbCount + 5) + " >= dbCount: " + std::to_string(dbs.dbCount);
         EXPECT_EQ(gvdbLoadItem(dbs.dbCount + 5, s->d), 5686);
       },
       {}},
      {"drop the active database", [&] {
         GVdbItem* item = gvdbGetByName(name.c_str(), s->d);
         ASSERT_EQ(gvdbUse(item, s->d), 0);
         ASSERT_TRUE(gvdbDropDatabase(s->d, item));
       },
       {"Dropping active database"}},
      {"load update without an active database", [&] { EXPECT_EQ(gvdbRequestUpdate(s->d), 4244); },
       {"cannot load update - No Active DB", "LOAD, SAVE or USE a DB to make Active!"}},
  };
  for (Case& c : cases) {
    cap.clear();
    known.clear();
    c.act();
    s->settle();
    std::string out = cap.text();
    if (!known.empty()) c.lines.push_back(known);
    for (const std::string& l : c.lines) EXPECT_TRUE(wholeLine(out, l)) << c.step << ": no line \"" << l << "\" in\n" << out;
    EXPECT_EQ(runTogether(out), "") << c.step << ":\n" << out;
    EXPECT_EQ(debugText(out), "") << c.step << ":\n" << out;
    if (!out.empty()) {
      EXPECT_EQ(out.back(), '\n') << c.step << ":\n" << out;
    }
  }
}

}  // namespace

// ---- Rows by LOAD DATA LOCAL INFILE --------------------------------------------------------

namespace {

std::string hexOf(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

long long statusOf(const DbEnv& e, const std::string& name) {
  return atoll(mariadb(e, "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='" + name +
                              "'")
                   .out.c_str());
}

// Titles that carry every byte the stream's form reads as structure, and a few it does not.
const std::vector<std::string>& nastyTitles() {
  static const std::vector<std::string> titles = {
      "tab\there",       "line\nbreak",         "crlf\r\nend",        "back\\slash",       "\\N",
      "\\",              "ends in \\",          "NULL",               "it's \"quoted\"",   "comma, separated,",
      ",",               "ctrl-z \x1a here",    "名前 ☃ é",           "emoji \xF0\x9F\x98\x80 four bytes",
      "  spaces  ",      "\\t not a tab",       "mix\t\\n\n,\\\\,\r", "'); DROP TABLE node_tbl; --",
      "x'2C' and \\0",   "\\\\N"};
  return titles;
}

class DbLoadData : public DbScene {};

// Saved and loaded back, every title and description is the same bytes, whether the rows went
// by LOAD DATA or (a server without local infile) by INSERT; the server holds the same bytes.
TEST_F(DbLoadData, NastyTitlesRoundTripExactlyWithAndWithoutLocalInfile) {
  VT_REQUIRE(vt::haveProgram("mariadb-install-db"), "the MariaDB server is not installed");
  for (bool infile : {true, false}) {
    SCOPED_TRACE(infile ? "local infile on" : "local infile off");
    OwnServer own;
    ASSERT_TRUE(own.start(vt::tempDir(infile ? "dbinfile" : "dbnoinfile") + "/db",
                          {infile ? "--local-infile=1" : "--local-infile=0"}));
    ASSERT_EQ(mariadb(own.env, "SELECT @@local_infile").out, infile ? "1\n" : "0\n");
    const auto& titles = nastyTitles();
    std::string name = "vs_nasty";
    cap.clear();
    long long inserts = statusOf(own.env, "COM_INSERT"), loads = statusOf(own.env, "COM_LOAD");
    {
      Scene s(own.env, dir);
      ASSERT_TRUE(s.start()) << cap.text();
      s.build(2, (int)titles.size() / 2);
      for (size_t i = 0; i < titles.size(); i++) {
        GVrecordTag* t = gvNewTag();
        t->record_id = 1000 + (long long)i;
        t->table_id = 3;
        snprintf(t->title, sizeof t->title, "%s", titles[i].c_str());
        t->titleLength = (int)titles[i].size() + 1;
        t->description = gvNewStrcpy(("d:" + titles[i]).c_str(), nullptr);
        ASSERT_TRUE(gvAddTag(s.d, t));
      }
      ASSERT_NE(gvdbSaveAs(s.d, s.host(), name.c_str()), nullptr) << cap.text();
      ASSERT_EQ(s.settle(), 0) << cap.text();
    }
    std::string out = cap.text();
    size_t fallbacks = 0;
    for (const std::string& l : vt::splitLines(out))
      if (l.rfind("warn 5668 - ", 0) == 0) fallbacks++;
    EXPECT_EQ(fallbacks, infile ? 0u : 1u) << out;
    if (infile) {
      EXPECT_EQ(statusOf(own.env, "COM_INSERT"), inserts) << "no row went as INSERT";
      EXPECT_GE(statusOf(own.env, "COM_LOAD"), loads + 2) << "tags and nodes by LOAD DATA";
    } else {
      EXPECT_GE(statusOf(own.env, "COM_INSERT"), inserts + 2) << "tags and nodes by INSERT";
    }
    std::string stored = mariadb(own.env, "SELECT record_id, HEX(title), HEX(description) FROM tag_tbl ORDER BY record_id", name).out;
    std::string want;
    for (size_t i = 0; i < titles.size(); i++)
      want += std::to_string(1000 + i) + "\t" + hexOf(titles[i]) + "\t" + hexOf("d:" + titles[i]) + "\n";
    EXPECT_EQ(stored, want);

    Scene back(own.env, dir);
    ASSERT_TRUE(back.start()) << cap.text();
    GVdbItem* item = gvdbGetByName(name.c_str(), back.d);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(gvdbLoad(item, back.d), 0) << cap.text();
    ASSERT_EQ(back.settle(), 0) << cap.text();
    for (size_t i = 0; i < titles.size(); i++) {
      GVrecordTag* t = gvFindTag(back.d, 3, 1000 + (long long)i);
      ASSERT_NE(t, nullptr) << i;
      EXPECT_EQ(hexOf(t->title), hexOf(titles[i])) << i;
      ASSERT_NE(t->description, nullptr) << i;
      EXPECT_EQ(hexOf(t->description), hexOf("d:" + titles[i])) << i;
    }
  }
}

// The stream's writer straight into a table: every byte value (NUL included) comes back in a
// binary column, NULL is NULL, and a text column keeps the escaped separators as text.
TEST_F(DbLoadData, TheWriterEscapesEveryByteTheServerReadsAsStructure) {
  std::string name = uniqueName("writer");
  made.push_back(name);
  query("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4");
  query("CREATE TABLE w(id int, b varbinary(600), t varchar(250) CHARACTER SET utf8mb4)", name);
  auto s = scene();
  GVdbConnInfo ci;
  ASSERT_TRUE(gvdbConnInfoFrom(s->host(), &ci));
  GVmysql* conn = gvdbWorkerConnect(&ci, name.c_str());
  ASSERT_NE(conn, nullptr) << cap.text();
  std::string every;
  for (int c = 0; c < 256; c++) every += (char)c;
  std::vector<std::pair<std::string, std::string>> rows = {
      {every, "plain"}, {std::string("\0\0", 2), "\\N"}, {"\\N", "NUL\\0 not"}, {"", ""}, {"a,b\tc\nd\re\\", "x,\ty"}};
  std::string data;
  for (size_t i = 0; i < rows.size(); i++) {
    data += std::to_string(i + 1) + ",";
    gvdbLoadDataText(&data, rows[i].first.data(), rows[i].first.size());
    data += ',';
    gvdbLoadDataText(&data, rows[i].second.data(), rows[i].second.size());
    data += '\n';
  }
  data += std::to_string(rows.size() + 1) + ",";
  gvdbLoadDataNull(&data);
  data += ",";
  gvdbLoadDataNull(&data);
  data += '\n';
  size_t at = 0;
  GVdbInfileRead read = [&](char* to, size_t size) {
    size_t n = std::min(size, data.size() - at);
    memcpy(to, data.data() + at, n);
    at += n;
    return n;
  };
  std::string why;
  ASSERT_EQ(gvdbLoadDataRun(ci.f, conn, gvdbLoadDataStatement("w", "", ""), read, &why), 0u) << why;
  ASSERT_NE(ci.affectedRows, nullptr);
  EXPECT_EQ(ci.affectedRows(conn), rows.size() + 1);
  ASSERT_NE(ci.f->mysql_warning_count, nullptr);
  EXPECT_EQ(ci.f->mysql_warning_count(conn), 0u);
  std::string want;
  for (size_t i = 0; i < rows.size(); i++)
    want += std::to_string(i + 1) + "\t" + hexOf(rows[i].first) + "\t" + hexOf(rows[i].second) + "\t0\n";
  want += std::to_string(rows.size() + 1) + "\tNULL\tNULL\t1\n";
  EXPECT_EQ(query("SELECT id, HEX(b), HEX(t), b IS NULL FROM w ORDER BY id", name), want);

  // A statement that names any other file gets nothing from this machine: not through the
  // handler, not between statements, not on the host's own connection.
  query("TRUNCATE w", name);
  std::string other = "LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE w";
  at = 0;
  EXPECT_NE(gvdbLoadDataRun(ci.f, conn, other, read, &why), 0u);
  EXPECT_NE(ci.f->mysql_query(conn, other.c_str()), 0);
  {
    GVdbHold hold(s->host());
    ASSERT_TRUE(hold.ok);
    ASSERT_EQ(ci.f->mysql_query(s->host()->conn, ("USE `" + name + "`").c_str()), 0);
    EXPECT_NE(ci.f->mysql_query(s->host()->conn, other.c_str()), 0);
  }
  EXPECT_EQ(query("SELECT COUNT(*) FROM w", name), "0\n");
  ci.f->mysql_close(conn);
}

// A scene large enough to take many chunks is stored in file order and loads back as the same
// node table (children in their order, roots in theirs), by LOAD DATA and by INSERT alike.
TEST_F(DbLoadData, ALargeSceneLoadsBackAsTheSameNodeTable) {
  VT_REQUIRE(vt::haveProgram("mariadb-install-db"), "the MariaDB server is not installed");
  for (bool infile : {true, false}) {
    SCOPED_TRACE(infile ? "local infile on" : "local infile off");
    OwnServer own;
    DbEnv at = env;
    if (!infile) {
      ASSERT_TRUE(own.start(vt::tempDir("dbnoinfile") + "/db", {"--local-infile=0"}));
      at = own.env;
    }
    std::string name = uniqueName("large");
    if (infile) made.push_back(name);
    std::string original;
    cap.clear();
    {
      Scene s(at, dir);
      ASSERT_TRUE(s.start()) << cap.text();
      s.build(60, 1000);
      original = s.writeTable(dir + "/large.csv");
      ASSERT_NE(gvdbSaveAs(s.d, s.host(), name.c_str()), nullptr) << cap.text();
      ASSERT_EQ(s.settle(), 0) << cap.text();
    }
    EXPECT_EQ(cap.text().find("warn 5668") != std::string::npos, !infile);
    Scene s(at, dir);
    ASSERT_TRUE(s.start()) << cap.text();
    GVdbItem* item = gvdbGetByName(name.c_str(), s.d);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(gvdbLoad(item, s.d), 0) << cap.text();
    ASSERT_EQ(s.settle(), 0) << cap.text();
    EXPECT_EQ(firstDifference(original, s.writeTable(dir + "/large_back.csv")), "");
  }
}

}  // namespace
