// The database layer against a real MariaDB server on loopback (scripts/test.sh starts one and
// exports VESK_TEST_DB_*): connecting, the database list and menu, USE, recognising node and
// tag tables, names holding quotes and backticks, a server down at start and a restart mid-run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/data.h"
#include "core/mainq.h"
#include "app/app.h"
#include "console/console.h"
#include "core/record.h"
#include "db/db.h"
#include "io/mapdesc.h"
#include "db_env.h"
#include "test_support.h"

namespace {

using vt::DbEnv;
using vt::envOr;
using vt::tcpAnswers;
using vt::testEnv;

// A loopback port with nothing listening on it.
int closedPort() {
  // A zeroed sockaddr leaves sin_port at 0, so bind lets the kernel pick a free port and
  // getsockname reads back which one. The socket never listens and is closed again, so a connect
  // to that port is refused. Nothing reserves the port afterwards.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, (sockaddr*)&a, sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, (sockaddr*)&a, &len);
  close(fd);
  return ntohs(a.sin_port);
}

// The process id keeps apart the databases of test processes running side by side on one server;
// the tag keeps names apart within a process. Process 4711 with tag "a" gets vt_4711_a.
std::string uniqueName(const std::string& tag) { return "vt_" + std::to_string(getpid()) + "_" + tag; }

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// Owns one data record with its database layer for the length of a test. The thread that
// constructs it is marked as the main thread, and that same thread has to call start and waitFor,
// because they drain the main-thread queue.
class DbLayer {
 public:
  DbLayer() {
    d = gvRecordNew();
    // A constructor cannot hold a fatal gtest assertion, so a failed allocation leaves d null;
    // each test asserts on d before using the layer.
    if (!d) return;
    gvDataRef = d;
    gvMainThreadMark();
    gvDbDefaults(d);
    d->io.mainHandlers.dbResult = gvdbResult;  // as start-up wires it: the connects reach the frame
  }
  ~DbLayer() {
    if (!d) return;
    // Shutdown comes first because the hosts, the thread flags and threadLock all live inside the
    // record. The global reference is cleared before the free so that it never points at freed
    // memory.
    gvdbShutdown(d);
    gvDataRef = nullptr;
    gvRecordFree(d);
  }
  void point(const DbEnv& e) {
    snprintf(d->io.files.db.host_ip, sizeof d->io.files.db.host_ip, "%s:%d", e.host.c_str(), e.port);
    snprintf(d->io.files.db.user, sizeof d->io.files.db.user, "%s", e.user.c_str());
    snprintf(d->io.files.db.password, sizeof d->io.files.db.password, "%s", e.password.c_str());
  }
  // Start-up, with the main-thread queue drained as the frame would, until the layer settled.
  void start(int pingMs = kGVdbPingMs) {
    // The interval is set before gvdbInit, so that it is in place by the time a database thread
    // can be running.
    d->io.db.pingMs = pingMs;
    gvdbInit(d);
    // Settled means one of three things: the layer is running, its thread has finished, or no
    // thread was started. The result of the wait is dropped, so after 20 seconds start returns
    // anyway, and callers must check running or the printed text themselves.
    waitFor([&] {
      if (d->io.db.running.load()) return true;
      std::lock_guard<std::mutex> lk(d->io.db.threadLock);
      return d->io.db.threadDone || !d->io.db.threadStarted;
    }, 20);
  }
  // Polls on the calling thread about every 20 ms. No lock is held while done runs, so a condition
  // may take threadLock itself.
  bool waitFor(const std::function<bool()>& done, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      // Draining comes before the test, so done sees the effect of results that were queued for
      // the main thread; without it they would never be handled here.
      gvMainDrain(d);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last drain and test after the deadline catches a condition that came true during the
    // final sleep. It also means done is asked at least once when seconds is 0.
    gvMainDrain(d);
    return done();
  }
  GVdbs& dbs() { return d->io.db; }
  // The tests find their host at index 1. A configured list of cluster members still ends up in
  // this one slot, whichever member is serving.
  GVdbHost* host() { return d->io.db.hosts[1]; }
  GVdata* d = nullptr;
};

// Runs one statement with the mariadb client, the way a user makes odd names.
vt::ProcResult mariadb(const DbEnv& e, const std::string& sql) {
  // The password goes through the environment and so stays out of the argument list. The client
  // accepts --no-defaults only as its first option; it keeps option files on the machine from
  // changing the connection.
  return vt::runProcess({vt::programPath("mariadb"), "--no-defaults", "-h", e.host, "-P", std::to_string(e.port),
                         "-u", e.user, "-e", sql},
                        {"MYSQL_PWD=" + e.password}, "", 30);
}

// Members are destroyed in reverse order, so the capture ends before the layer shuts down.
// TearDown runs before either, which means the databases are dropped while the layer may still be
// connected.
class DbServer : public ::testing::Test {
 protected:
  void SetUp() override {
    env = testEnv();
    VT_REQUIRE(env.port > 0 && tcpAnswers(env.host, env.port),
               "no MariaDB test server (scripts/test.sh starts one and sets VESK_TEST_DB_PORT)");
    VT_REQUIRE(vt::haveProgram("mariadb"), "the mariadb client is not installed");
    ASSERT_NE(layer.d, nullptr);
    layer.point(env);
  }
  void TearDown() override {
    // The list holds raw names, so each is quoted again here. IF EXISTS is needed because a test
    // may have dropped its database already.
    for (const std::string& name : made) mariadb(env, "DROP DATABASE IF EXISTS `" + quoted(name) + "`");
  }
  // Doubles every backtick, as MariaDB expects inside a quoted identifier: a`b becomes a``b. The
  // caller adds the outer pair.
  static std::string quoted(const std::string& name) {
    std::string q;
    for (char c : name) {
      if (c == '`') q += '`';
      q += c;
    }
    return q;
  }
  // Only a database that was really created is remembered for TearDown. A fatal assertion in a
  // helper returns from the helper alone, so the test body carries on after a failure here; the
  // same holds for started.
  void makeDb(const std::string& name) {
    auto r = mariadb(env, "CREATE DATABASE `" + quoted(name) + "`");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    made.push_back(name);
  }
  void started() {
    layer.start();
    ASSERT_EQ(layer.dbs().running.load(), 1) << cap.text();
  }
  DbEnv env;
  DbLayer layer;
  vt::TermCapture cap;
  std::vector<std::string> made;
};

TEST_F(DbServer, ConnectsBindsAndListsEveryDatabase) {
  makeDb(uniqueName("a"));
  makeDb(uniqueName("b"));
  started();
  GVdbHost* h = layer.host();
  EXPECT_TRUE(h->connected);
  EXPECT_NE(h->conn.load(), nullptr);
  EXPECT_NE(h->threadId.load(), 0u);
  ASSERT_EQ(layer.dbs().funcSetCount, 1);
  EXPECT_STREQ(layer.dbs().funcSets[0]->name, "mysql");
  EXPECT_EQ(h->funcSet, layer.dbs().funcSets[0]);
  std::string out = cap.text();
  std::string where = env.host + ":" + std::to_string(env.port);
  EXPECT_NE(out.find("connected mysql host: " + where + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("DB host pinging thread started"), std::string::npos) << out;
  EXPECT_NE(out.find("host: " + where.substr(0, 24) + "  query: SHOW DATABASES\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Database List Updated!\n"), std::string::npos);

  // More than three databases: three named, then one dot for each further one.
  int listed = layer.dbs().dbCount - 1;
  // Entry 0 of dbList is not a database, hence the count less one above. The two databases made
  // here and the server's own schemas together take the list past three, which the check on the
  // dots depends on.
  ASSERT_GT(listed, 3);
  EXPECT_EQ(h->dbCount, listed);
  EXPECT_NE(out.find("host: " + where + "  databases: " + std::to_string(listed) + "\n"), std::string::npos) << out;
  EXPECT_EQ(countOf(out, "add DB: "), 3) << out;
  auto lines = vt::splitLines(out);
  int third = -1;
  // Ends with the index of the last "add DB: " line, the third one by the count above. With 6
  // databases listed, the line after it must be exactly three dots.
  for (int i = 0; i < (int)lines.size(); i++)
    if (lines[i].rfind("add DB: ", 0) == 0) third = i;
  ASSERT_GE(third, 0);
  ASSERT_LT(third + 1, (int)lines.size());
  EXPECT_EQ(lines[third + 1], std::string(listed - 3, '.'));
  for (const std::string& name : made) EXPECT_NE(gvdbGetByName(name.c_str(), layer.d), nullptr) << name;
  EXPECT_EQ(out.find(env.password), std::string::npos) << "the password was printed";

  // The connection speaks utf8mb4.
  GVdbHold hold(h);
  // The calls below use the connection directly, so the hold is taken first and kept until the
  // result has been read and freed.
  ASSERT_TRUE(hold.ok);
  GVdbFuncSet* f = h->funcSet;
  ASSERT_EQ(f->mysql_query(h->conn, "SELECT @@character_set_client, @@character_set_connection"), 0);
  GVmysqlRes* res = f->mysql_store_result(h->conn);
  ASSERT_NE(res, nullptr);
  // The row points into the result, so its texts have to be compared before mysql_free_result.
  GVmysqlRow row = f->mysql_fetch_row(res);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "utf8mb4");
  EXPECT_STREQ(row[1], "utf8mb4");
  f->mysql_free_result(res);
}

TEST_F(DbServer, MenuNumbersTheListFromOneAndFollowsARefresh) {
  started();
  // Being static, the array starts out all null and takes no stack space. Entry 0 is not used, as
  // the menu counts from 1.
  static char* items[kGVdbMax];
  char *nameTitle = nullptr, *infoTitle = nullptr;
  int count = gvdbMenuItems(layer.d, items, kGVdbMax, &nameTitle, &infoTitle);
  ASSERT_EQ(count, layer.dbs().dbCount - 1);
  EXPECT_STREQ(nameTitle, "Database");
  EXPECT_STREQ(infoTitle, "Location               |   Nodes");
  std::string where = env.host + ":" + std::to_string(env.port);
  for (int i = 1; i <= count; i++) {
    char want[1024];
    // The widths pad but do not cut, so a name longer than 33 characters widens its row. The node
    // count is 0 because no table has been read yet.
    snprintf(want, sizeof want, "|%4d.| %-33s| %-23s|%10d |", i, layer.dbs().dbList[i]->name, where.c_str(), 0);
    EXPECT_STREQ(items[i], want);
  }
  EXPECT_EQ(std::string(items[1]).substr(0, 8), "|   1.| ");

  // A new database joins the list; the menu is rebuilt from the server and still matches it.
  std::string fresh = uniqueName("menu");
  makeDb(fresh);
  // The item texts and both titles belong to the caller and are freed here before the second call
  // overwrites the pointers. Clearing the entries leaves no stale pointer behind should the new
  // list be shorter.
  for (int i = 1; i <= count; i++) free(items[i]), items[i] = nullptr;
  free(nameTitle);
  free(infoTitle);
  int again = gvdbMenuItems(layer.d, items, kGVdbMax, &nameTitle, &infoTitle);
  EXPECT_EQ(again, layer.dbs().dbCount - 1);  // tests running beside this one add and drop theirs
  bool seen = false;
  for (int i = 1; i <= again; i++) {
    EXPECT_NE(std::string(items[i]).find(layer.dbs().dbList[i]->name), std::string::npos);
    seen = seen || std::string(layer.dbs().dbList[i]->name) == fresh;
    free(items[i]);
    items[i] = nullptr;
  }
  EXPECT_TRUE(seen);
  free(nameTitle);
  free(infoTitle);
  EXPECT_NE(cap.text().find("Updated DB Menu List!"), std::string::npos);
}

// The console's menu record shows the database menu; its item names resolve to dbList entries.
TEST_F(DbServer, TheConsoleMenuShowsTheListAndResolvesItsNumbersAndNames) {
  std::string name = uniqueName("con");
  makeDb(name);
  started();
  GVconsole& c = layer.d->io.console;
  ASSERT_EQ(gvdbGetMenu(&c.menuStore, layer.d), &c.menuStore);
  GVmenu& m = c.menuStore;
  ASSERT_EQ(m.count, layer.dbs().dbCount - 1);
  EXPECT_STREQ(m.nameTitle, "Database");
  int mine = 0;
  // Checks the way back from a menu row to its database: the name cut out of the row's text must
  // equal the dbList entry of the same number.
  for (int i = 1; i <= m.count; i++) {
    char item[kGVdbNameMax];
    gvMenuItemName(m.item[i], item, sizeof item);
    EXPECT_STREQ(item, layer.dbs().dbList[i]->name);
    if (name == item) mine = i;
  }
  // Numbering starts at 1, so 0 still means the name was not found.
  ASSERT_GT(mine, 0);
  c.menu = &c.menuStore;
  // Pages count from 0 and hold 20 rows: item 20 gives 19 / 20 = 0 and item 21 gives page 1. Other
  // databases on the server can push this one off the first page.
  c.page = (mine - 1) / 20;
  // Start-up has already printed text, so the capture is emptied to make sure that what is found
  // below comes from drawing the menu.
  cap.clear();
  gvConsoleMenu(&c, layer.d);
  EXPECT_NE(cap.text().find(m.item[mine]), std::string::npos) << cap.text();
  EXPECT_NE(cap.text().find("No Active DB"), std::string::npos);
  // Built again, the record points at the new texts only.
  ASSERT_EQ(gvdbGetMenu(&c.menuStore, layer.d), &c.menuStore);
  // This compares pointers, not texts: the record borrows the strings kept in menuItems. The entry
  // after the last one must be null, so no row of the earlier build can linger there.
  EXPECT_EQ(m.item[mine], layer.dbs().menuItems[mine]);
  EXPECT_EQ(m.item[m.count + 1], nullptr);
}

TEST_F(DbServer, UseMakesADatabaseActiveAndARefreshFindsItAgain) {
  std::string name = uniqueName("use");
  makeDb(name);
  started();
  GVdbItem* item = gvdbGetByName(name.c_str(), layer.d);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(gvdbGetByName((name + "x").c_str(), layer.d), nullptr);
  EXPECT_EQ(gvdbGetByName("MYSQL", layer.d), nullptr);  // names compare exactly
  ASSERT_EQ(gvdbUse(item, layer.d), 0) << cap.text();
  EXPECT_EQ(layer.dbs().active, item);
  EXPECT_EQ(std::string(layer.dbs().activeName), name);
  EXPECT_EQ(std::string(layer.host()->dbInUse), name);
  std::string out = cap.text();
  EXPECT_NE(out.find("query: USE `" + name + "`\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nActive Database is now " + name + "\n"), std::string::npos) << out;

  // A refresh builds new items, so item must not be used from here on. The active database is
  // carried over by its name.
  gvdbRefreshDatabaseList(&layer.dbs());
  ASSERT_NE(layer.dbs().active, nullptr);
  EXPECT_EQ(std::string(layer.dbs().active->name), name);  // the new item of that name

  // A database the server no longer lists leaves no active database after the next refresh.
  ASSERT_EQ(mariadb(env, "DROP DATABASE `" + name + "`").exitCode, 0);
  gvdbRefreshDatabaseList(&layer.dbs());
  EXPECT_EQ(layer.dbs().active, nullptr);
}

TEST_F(DbServer, NodeAndTagTablesAreRecognisedByTheirColumnsOnly) {
  std::string good = uniqueName("scene"), bad = uniqueName("changed");
  makeDb(good);
  makeDb(bad);
  started();
  // Both descriptions are allocated for the caller, who frees them. The same text serves as the
  // column list of CREATE TABLE, so the tables made from it match by construction.
  char* node = gvdbGetFieldsDesc(kGVtableNode, layer.d);
  char* tag = gvdbGetFieldsDesc(kGVtableTag, layer.d);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(tag, nullptr);
  std::string changed = node;
  // Only the last match is changed. Column names and their number stay as they were, so a single
  // differing type is all that can make the table fail as a node table.
  size_t at = changed.rfind("size int(10)");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, strlen("size int(10)"), "size float");

  struct Made {
    const std::string& db;
    const char* table;
    std::string columns;
  } tables[] = {{good, "node_tbl", node}, {good, "tag_tbl", tag}, {good, "extra", "id int(10)"},
                {bad, "node_tbl", changed}, {bad, "tag_tbl", tag}};
  for (const Made& m : tables) {
    GVdbItem* item = gvdbGetByName(m.db.c_str(), layer.d);
    ASSERT_NE(item, nullptr);
    // The CREATE TABLE statement names the table alone, so the right database has to be selected
    // before it runs.
    ASSERT_EQ(gvdbUse(item, layer.d), 0);
    char* create = gvMysqlStatementCreateTable(m.table, m.columns.c_str());
    ASSERT_EQ(gvdbQuery(item, create), 0) << cap.text();
    free(create);
  }
  free(node);
  free(tag);

  GVdbItem* g = gvdbGetByName(good.c_str(), layer.d);
  ASSERT_EQ(gvdbUse(g, layer.d), 0);
  ASSERT_EQ(gvdbGetTbls(layer.host(), g), 0) << cap.text();
  ASSERT_EQ(g->tableCount, 3);
  // A second read must give 3 again, not 6. Table pointers are taken only after this call, since
  // it replaces the records of the first.
  ASSERT_EQ(gvdbGetTbls(layer.host(), g), 0);  // found again: the old records are replaced
  EXPECT_EQ(g->tableCount, 3);
  GVdbTable* n = gvdbFindNodeTbl(layer.d, g);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->name, "node_tbl");
  EXPECT_EQ(n->fieldCount, kGVnodeColumnCount);
  EXPECT_EQ(n->db, g);
  GVdbTable* t = gvdbFindTagTbl(layer.d, g);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->name, "tag_tbl");
  EXPECT_EQ(t->fieldCount, 5);
  EXPECT_NE(cap.text().find("host: " + env.host + ":" + std::to_string(env.port) + "  tables: 3\n"), std::string::npos);

  GVdbItem* b = gvdbGetByName(bad.c_str(), layer.d);
  ASSERT_EQ(gvdbUse(b, layer.d), 0);
  ASSERT_EQ(gvdbGetTbls(layer.host(), b), 0);
  EXPECT_EQ(gvdbFindNodeTbl(layer.d, b), nullptr);  // one column of another type
  EXPECT_NE(gvdbFindTagTbl(layer.d, b), nullptr);

  // Reading a table selects its database first when the connection is elsewhere.
  ASSERT_EQ(gvdbUse(b, layer.d), 0);
  {
    // The hold spans the SELECT and the reading of its result, so both happen on the same
    // connection without other work in between.
    GVdbHold hold(layer.host());
    ASSERT_TRUE(hold.ok);
    ASSERT_EQ(gvdbSelectTable(n, layer.d), 0) << cap.text();
    GVdbFuncSet* f = layer.host()->funcSet;
    GVmysqlRes* res = f->mysql_store_result(layer.host()->conn);
    ASSERT_NE(res, nullptr);
    // An empty table still yields a result set, which knows its columns though it has no rows.
    EXPECT_EQ(f->mysql_num_fields(res), (unsigned)kGVnodeColumnCount);
    EXPECT_EQ(f->mysql_num_rows(res), 0u);
    f->mysql_free_result(res);
  }
  EXPECT_EQ(std::string(layer.host()->dbInUse), good);
  EXPECT_NE(cap.text().find("query: SELECT * FROM `node_tbl`\n"), std::string::npos);
}

TEST_F(DbServer, NamesHoldingQuotesAndBackticksAreListedAndUsedSafely) {
  // One name with a backtick, a single quote and a double quote. It is passed raw to the layer and
  // goes through quoted only in statements for the outside client.
  std::string odd = uniqueName("q`b'c\"d");
  makeDb(odd);
  auto r = mariadb(env, "CREATE TABLE `" + quoted(odd) + "`.`t``x` (id int(10), title VARCHAR(250))");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  started();
  GVdbItem* item = gvdbGetByName(odd.c_str(), layer.d);
  ASSERT_NE(item, nullptr) << cap.text();
  ASSERT_EQ(gvdbUse(item, layer.d), 0) << cap.text();
  ASSERT_EQ(gvdbGetTbls(layer.host(), item), 0) << cap.text();
  ASSERT_EQ(item->tableCount, 1);
  EXPECT_STREQ(item->tables[0]->name, "t`x");
  EXPECT_EQ(item->tables[0]->fieldCount, 2);

  // A text with every kind of quote goes in as one escaped literal and comes back unchanged.
  const char* text = "it's \"x\" `y` \\ ); DROP TABLE t; --";
  char literal[256];
  // The literal comes back with its surrounding quotes, so it can follow "1," directly as a value.
  // The text has 34 characters; even if each were escaped, 68 plus two quotes and the terminator
  // fit into 256.
  ASSERT_TRUE(gvdbQuoteText(layer.host(), text, literal, sizeof literal));
  // The table name is given raw, as the statement builder does the quoting of identifiers.
  char* insert = gvMysqlStatementInsert("t`x", (std::string("1,") + literal).c_str());
  ASSERT_EQ(gvdbQuery(item, insert), 0) << cap.text();
  free(insert);
  {
    GVdbHold hold(layer.host());
    ASSERT_EQ(gvdbSelectTable(item->tables[0], layer.d), 0) << cap.text();
    GVdbFuncSet* f = layer.host()->funcSet;
    GVmysqlRes* res = f->mysql_store_result(layer.host()->conn);
    ASSERT_NE(res, nullptr);
    ASSERT_EQ(f->mysql_num_rows(res), 1u);
    GVmysqlRow row = f->mysql_fetch_row(res);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row[1], text);
    f->mysql_free_result(res);
  }
  EXPECT_NE(cap.text().find("query: SELECT * FROM `t``x`\n"), std::string::npos);
  // The odd database and its table are still there: nothing ran as a second statement.
  r = mariadb(env, "SELECT COUNT(*) FROM `" + quoted(odd) + "`.`t``x`");
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(DbServerDown, AtStartTheFailureIsReportedAndNothingPings) {
  DbLayer layer;
  ASSERT_NE(layer.d, nullptr);
  DbEnv e;
  e.user = "vesk";
  e.password = "not-shown-anywhere";
  e.port = closedPort();
  layer.point(e);
  vt::TermCapture cap;
  layer.start();
  VT_REQUIRE(layer.dbs().funcSetCount == 1, "the MariaDB client library (libmariadb3) is not installed");
  std::string out = cap.text();
  // A refused connect is reported twice: first with the client library's own number, 2002 for a
  // connection it could not open, then with the layer's message.
  EXPECT_NE(out.find("mysql err: 2002 - "), std::string::npos) << out;
  EXPECT_NE(out.find("err 5468 - failed to connect DB server\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("DB host pinging thread started"), std::string::npos) << out;
  EXPECT_EQ(out.find(e.password), std::string::npos);
  EXPECT_EQ(layer.dbs().running.load(), 0);
  EXPECT_FALSE(layer.host()->connected);
  EXPECT_EQ(layer.host()->conn.load(), nullptr);
  EXPECT_EQ(gvdbGetConnectedHost(&layer.dbs()), nullptr);
  // The database thread sets threadDone, so it is read under the lock. The guard is declared after
  // the layer and therefore released before the layer's destructor shuts things down.
  std::lock_guard<std::mutex> lk(layer.dbs().threadLock);
  EXPECT_TRUE(layer.dbs().threadDone);  // left at once: the pinger never retries a failed host
}

// A db_type that names no loaded client: the host gets no function set and cannot connect.
TEST(DbServerDown, AHostTypeWithoutAClientIsReported) {
  DbLayer layer;
  ASSERT_NE(layer.d, nullptr);
  DbEnv e = testEnv();
  // Any address will do, because the missing function set stops the connect before an address is
  // used.
  if (e.port <= 0) e.port = closedPort();
  layer.point(e);
  snprintf(layer.d->io.files.db.db_type, sizeof layer.d->io.files.db.db_type, "postgres");
  vt::TermCapture cap;
  layer.start();
  VT_REQUIRE(layer.dbs().funcSetCount == 1, "the MariaDB client library (libmariadb3) is not installed");
  EXPECT_EQ(layer.host()->funcSet, nullptr);
  std::string out = cap.text();
  EXPECT_NE(out.find("err 5466 - gvdbConnect host->funcSet is NULL \n"), std::string::npos) << out;
  EXPECT_NE(out.find("err 5466 - failed to connect DB server\n"), std::string::npos) << out;
  EXPECT_EQ(layer.dbs().running.load(), 0);
}

// A server that takes the connection and never speaks: start-up returns at once, and the connect
// gives up after its timeout on the database thread.
TEST(DbServerDown, AServerThatNeverAnswersCostsTheMainThreadNothing) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, (sockaddr*)&a, sizeof a), 0);
  ASSERT_EQ(listen(fd, 8), 0);  // the kernel completes the handshake; nothing ever greets
  socklen_t len = sizeof a;
  getsockname(fd, (sockaddr*)&a, &len);
  DbLayer layer;
  ASSERT_NE(layer.d, nullptr);
  DbEnv e;
  e.user = "vesk";
  e.port = ntohs(a.sin_port);
  layer.point(e);
  vt::TermCapture cap;
  auto t0 = std::chrono::steady_clock::now();
  // gvdbInit is called directly because start would wait for the layer to settle, and here the
  // time until init itself returns is what gets measured.
  gvdbInit(layer.d);
  double returned = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  VT_REQUIRE(layer.dbs().funcSetCount == 1, "the MariaDB client library (libmariadb3) is not installed");
  EXPECT_LT(returned, 1.0);
  EXPECT_TRUE(layer.waitFor([&] {
    std::lock_guard<std::mutex> lk(layer.dbs().threadLock);
    return layer.dbs().threadDone;
  }, kGVdbConnectTimeoutS * 3 + 5));
  double gaveUp = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Measured from the same t0 as the init call, with one second of slack. With a timeout of 5
  // seconds, the thread would have to finish no earlier than 4 and, by the wait above, within
  // about 20.
  EXPECT_GE(gaveUp, kGVdbConnectTimeoutS - 1.0);
  EXPECT_NE(cap.text().find("err 5468 - failed to connect DB server\n"), std::string::npos) << cap.text();
  // The listener stays open until the thread has given up; closing it sooner would reset the
  // connection and cut the timeout short.
  close(fd);
}

// An address that is no address is said so, and nothing is tried.
TEST(DbServerDown, AMalformedAddressIsReported) {
  DbLayer layer;
  ASSERT_NE(layer.d, nullptr);
  // The port is not a number, and after the comma comes an entry with nothing in it. The expected
  // message quotes the address without the comma, then a second one says that no address is left.
  snprintf(layer.d->io.files.db.host_ip, sizeof layer.d->io.files.db.host_ip, "db.example.org:port, ");
  vt::TermCapture cap;
  layer.start();
  VT_REQUIRE(layer.dbs().funcSetCount == 1, "the MariaDB client library (libmariadb3) is not installed");
  std::string out = cap.text();
  EXPECT_NE(out.find("err 5471 - not a host address: db.example.org:port\n"), std::string::npos) << out;
  EXPECT_NE(out.find("err 5472 - no host address to connect to\n"), std::string::npos) << out;
  EXPECT_NE(out.find("err 5468 - failed to connect DB server\n"), std::string::npos) << out;
}

// A server of the test's own, started with the test command's script, that it may stop.
struct PrivateServer {
  std::string script = std::string(VESK_SOURCE_DIR) + "/scripts/mariadb-test-server.sh";
  std::string dir = vt::tempDir("dbprivate");
  DbEnv env;
  vt::ProcResult run(const char* what) { return vt::runProcess({"/bin/bash", script, what, dir}, {}, "", 90); }
  bool start() {
    if (run("start").exitCode != 0) return false;
    std::ifstream envFile(dir + "/env");
    for (std::string line; std::getline(envFile, line);) {
      // Splits at the first equals sign, so a value may contain more of them.
      // VESK_TEST_DB_PORT=3307 gives port 3307; text that is not a number gives 0, and start then
      // returns false.
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string k = line.substr(0, eq), v = line.substr(eq + 1);
      if (k == "VESK_TEST_DB_PORT") env.port = atoi(v.c_str());
      if (k == "VESK_TEST_DB_USER") env.user = v;
      if (k == "VESK_TEST_DB_PASSWORD") env.password = v;
    }
    return env.port > 0;
  }
  ~PrivateServer() { run("clean"); }
};

bool haveServerPrograms() { return vt::haveProgram("mariadb-install-db") && vt::haveProgram("mariadb"); }

// Stopped and started again while the layer pings every 200 ms.
TEST(DbServerRestart, ALostServerIsReportedAndTheReturnNoticed) {
  VT_REQUIRE(haveServerPrograms(), "the MariaDB server is not installed (scripts/deps.sh --test installs it)");
  // Declared before the layer, so the server outlives it and is cleaned up only after the layer
  // has shut down.
  PrivateServer p;
  VT_REQUIRE(p.start(), "the private MariaDB server did not start, see " + p.dir);
  auto server = [&](const char* what) { return p.run(what); };
  const DbEnv& e = p.env;
  {
    DbLayer layer;
    layer.point(e);
    vt::TermCapture cap;
    layer.start(200);
    ASSERT_EQ(layer.dbs().running.load(), 1) << cap.text();
    GVdbItem* sys = gvdbGetByName("mysql", layer.d);
    ASSERT_NE(sys, nullptr);
    ASSERT_EQ(gvdbUse(sys, layer.d), 0);
    // Kept to tell this session from the one opened after the restart.
    uint32_t firstThread = layer.host()->threadId;

    ASSERT_EQ(server("stop").exitCode, 0);
    EXPECT_TRUE(layer.waitFor([&] { return cap.text().find("\nConnection Lost, Reconnect failed\n") != std::string::npos; }, 20))
        << cap.text();
    EXPECT_NE(cap.text().find("err 5528 - ping failed host: 127.0.0.1:" + std::to_string(e.port) + "\n"), std::string::npos);
    // The message and the flag need not change at the same moment, so each gets its own wait.
    EXPECT_TRUE(layer.waitFor([&] { return !layer.host()->connected; }, 5));

    // This runs the script without reading the env file again. The layer keeps the address it was
    // given, so the server has to come back on the same port.
    ASSERT_EQ(server("start").exitCode, 0);
    EXPECT_TRUE(layer.waitFor([&] { return cap.text().find("\nConnection Lost, Reconnect successful\n") != std::string::npos; }, 30))
        << cap.text();
    EXPECT_TRUE(layer.waitFor([&] { return layer.host()->connected.load(); }, 5));
    EXPECT_NE(layer.host()->threadId.load(), firstThread);
    // The new session has the database selected again.
    EXPECT_EQ(std::string(layer.host()->dbInUse), "mysql");
    // The item found before the outage is still used here: a reconnect keeps the database list.
    // Reading the tables proves that the new session really answers queries.
    EXPECT_EQ(gvdbGetTbls(layer.host(), sys), 0) << cap.text();
    EXPECT_EQ(cap.text().find(e.password), std::string::npos);
  }
}

// A cluster named as a list of members: the first that answers serves, the next when it goes.
TEST(DbServerCluster, TheNextMemberServesWhenOneGoesAway) {
  DbEnv shared = testEnv();
  VT_REQUIRE(shared.port > 0 && tcpAnswers(shared.host, shared.port),
             "no MariaDB test server (scripts/test.sh starts one and sets VESK_TEST_DB_PORT)");
  VT_REQUIRE(haveServerPrograms(), "the MariaDB server is not installed (scripts/deps.sh --test installs it)");
  PrivateServer p;
  VT_REQUIRE(p.start(), "the private MariaDB server did not start, see " + p.dir);
  // Both members know the same login, as members of one cluster do.
  ASSERT_EQ(p.env.user, shared.user);
  // The layer has one user and password for all members, so the private server takes over the
  // shared server's password.
  auto r = mariadb(p.env, "SET PASSWORD = PASSWORD('" + shared.password + "')");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string dead = "127.0.0.1:" + std::to_string(closedPort());
  std::string first = "127.0.0.1:" + std::to_string(p.env.port);
  std::string second = "127.0.0.1:" + std::to_string(shared.port);
  DbLayer layer;
  layer.point(shared);
  // Replaces the single address that point wrote and keeps its login. The commas come with and
  // without a space after them, so both spellings are parsed.
  snprintf(layer.d->io.files.db.host_ip, sizeof layer.d->io.files.db.host_ip, "%s, %s,%s", dead.c_str(),
           first.c_str(), second.c_str());
  vt::TermCapture cap;
  // The short ping interval lets the loss of the first member be noticed well within the waits
  // below.
  layer.start(200);
  ASSERT_EQ(layer.dbs().running.load(), 1) << cap.text();
  EXPECT_NE(cap.text().find("mysql err: 2002 - "), std::string::npos);  // the dead member, tried first
  EXPECT_NE(cap.text().find("connected mysql host: " + first + "\n"), std::string::npos) << cap.text();

  ASSERT_EQ(p.run("stop").exitCode, 0);
  EXPECT_TRUE(layer.waitFor([&] { return cap.text().find("connected mysql host: " + second + "\n") != std::string::npos; }, 30))
      << cap.text();
  EXPECT_TRUE(layer.waitFor([&] { return cap.text().find("\nConnection Lost, Reconnect successful\n") != std::string::npos; }, 5));
  EXPECT_TRUE(layer.host()->connected);
  gvdbRefreshDatabaseList(&layer.dbs());
  // The count includes the unused entry 0, so more than 4 means at least four databases were read
  // from the second member.
  EXPECT_GT(layer.dbs().dbCount, 4);
  EXPECT_EQ(cap.text().find(shared.password), std::string::npos);
}

}  // namespace
