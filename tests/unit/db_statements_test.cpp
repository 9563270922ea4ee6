// Statement builders, quoting, name checks, column definitions and the client binding without a
// library: pure string tests, no server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/data.h"
#include "core/mainq.h"
#include "app/app.h"
#include "core/record.h"
#include "db/db.h"
#include "io/mapdesc.h"
#include "test_support.h"

namespace {

// Takes ownership of a heap string from a statement builder, copies it and releases it with free,
// so it must not be given a string that something else still tracks. A null result turns into the
// text "<null>", which lets a test expect a refusal with an ordinary string comparison.
std::string take(char* s) {
  std::string out = s ? s : "<null>";
  free(s);
  return out;
}

// Each inner backtick is written twice and one more is put at either end, so a name of two
// backticks becomes 2*2+2 = 6 of them. Other quotes, semicolons and dashes pass through unchanged,
// since they have no meaning inside a backtick-quoted name.
TEST(DbStatements, IdentifiersAreQuotedWithInnerBackticksDoubled) {
  struct Case {
    const char* name;
    const char* quoted;
  } cases[] = {
      {"node_tbl", "`node_tbl`"},
      {"a`b", "`a``b`"},
      {"``", "``````"},
      {"x`; DROP DATABASE mysql; -- ", "`x``; DROP DATABASE mysql; -- `"},
      {"it's \"q\"", "`it's \"q\"`"},
      {"", "``"},
  };
  for (const Case& c : cases) {
    char out[128];
    ASSERT_TRUE(gvdbQuoteIdent(c.name, out, sizeof out)) << c.name;
    EXPECT_STREQ(out, c.quoted);
  }
  // A buffer that is too small must give false rather than a shortened name, which could refer to
  // a different table.
  char small[6];
  EXPECT_FALSE(gvdbQuoteIdent("abcd`", small, sizeof small));  // needs 8 bytes
}

TEST(DbStatements, EveryBuilderQuotesItsName) {
  EXPECT_EQ(take(gvMysqlStatementUse("my`db")), "USE `my``db`");
  EXPECT_EQ(take(gvMysqlStatementSelect("node_tbl")), "SELECT * FROM `node_tbl`");
  // utf8mb4 named, whatever the server's default is.
  EXPECT_EQ(take(gvMysqlStatementCreateDatabase("a'b")),
            "CREATE DATABASE `a'b` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
  // The three backticks after t are the doubled inner one followed by the closing quote. The
  // column list is inserted as it stands, so only the table name is quoted.
  EXPECT_EQ(take(gvMysqlStatementCreateTable("t`", "id int(10)")), "CREATE TABLE `t```(id int(10)) CHARACTER SET utf8mb4");
  EXPECT_EQ(take(gvMysqlStatementTruncate("tag_tbl")), "TRUNCATE `tag_tbl`");
  EXPECT_EQ(take(gvMysqlStatementUpdate("node_tbl")), "UPDATE `node_tbl`");
  // SHOW takes a keyword, not a name, and so gets no backticks.
  EXPECT_EQ(take(gvMysqlStatementShow("DATABASES")), "SHOW DATABASES");
  EXPECT_EQ(take(gvMysqlStatementShowFields("x`y")), "SHOW FIELDS FROM `x``y`");
  // Comparison is exact: this builder ends with a space after the closing bracket, while the
  // multi-row one below does not.
  EXPECT_EQ(take(gvMysqlStatementInsert("tag_tbl", "1,2")), "INSERT INTO `tag_tbl` VALUES(1,2) ");
  const char* rows[] = {"1,2", "3,4", "5,6"};
  EXPECT_EQ(take(gvMysqlStatementInsertRows("node_tbl", rows, 3)), "INSERT INTO `node_tbl` VALUES(1,2),(3,4),(5,6)");
  EXPECT_EQ(take(gvMysqlStatementInsertRows("node_tbl", rows, 1)), "INSERT INTO `node_tbl` VALUES(1,2)");
  // With zero rows there is no value list to write, and the builder returns null instead of an
  // incomplete INSERT.
  EXPECT_EQ(take(gvMysqlStatementInsertRows("node_tbl", rows, 0)), "<null>");
}

TEST(DbStatements, NullNamesAreReportedAndYieldNothing) {
  // The capture has to exist before the builders run, because the messages are printed during
  // those calls.
  vt::TermCapture cap;
  EXPECT_EQ(gvMysqlStatementUse(nullptr), nullptr);
  EXPECT_EQ(gvMysqlStatementSelect(nullptr), nullptr);
  std::string out = cap.text();
  EXPECT_NE(out.find("err 5621 - gvMysqlStatementUse has null dbName \n"), std::string::npos);
  EXPECT_NE(out.find("err 5623 - gvMysqlStatementSelect has null table \n"), std::string::npos);
}

// Unlike the strings passed to take, this one is recorded in the allocation table of dbs, so it
// goes back through gvdbRelease and not through a bare free.
TEST(DbStatements, DropTakesOnlyItsTwoKindsAndIsTracked) {
  GVdbs* dbs = new GVdbs();
  char* s = gvMysqlStatementDrop(dbs, "DATABASE", "old`one");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "DROP DATABASE `old``one`");
  EXPECT_EQ(dbs->allocCount, 1);
  EXPECT_EQ(dbs->allocs[0], s);
  gvdbRelease(dbs, s);
  // Releasing must both lower the count and clear the slot; a pointer left behind would refer to
  // freed memory.
  EXPECT_EQ(dbs->allocCount, 0);
  EXPECT_EQ(dbs->allocs[0], nullptr);
  // The kind is placed in the statement as a bare SQL word and cannot be quoted, so an unknown
  // kind yields null.
  EXPECT_EQ(gvMysqlStatementDrop(dbs, "USER root; --", "x"), nullptr);
  delete dbs;
}

// The null first argument stands for having no connection, so escaping has to work without the
// client library. Quotes and backslashes gain a backslash, and line breaks become the
// two-character forms \n and \r.
TEST(DbStatements, TextLiteralsAreEscapedWithoutAConnection) {
  struct Case {
    const char* text;
    const char* literal;
  } cases[] = {
      {"plain", "'plain'"},
      {"it's", "'it\\'s'"},
      {"say \"hi\"", "'say \\\"hi\\\"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"two\nlines\r", "'two\\nlines\\r'"},
      {"x'); DROP TABLE node_tbl; --", "'x\\'); DROP TABLE node_tbl; --'"},
      {"", "''"},
  };
  for (const Case& c : cases) {
    char out[128];
    ASSERT_TRUE(gvdbQuoteText(nullptr, c.text, out, sizeof out)) << c.text;
    EXPECT_STREQ(out, c.literal);
  }
  // The size check assumes that every character needs escaping: 4*2 characters, two quotes and a
  // terminator make 11. The actual literal 'abcd' would take only 7 bytes and fit in 8, yet the
  // call still refuses it.
  char small[8];
  EXPECT_FALSE(gvdbQuoteText(nullptr, "abcd", small, sizeof small));  // worst case needs 11
}

// Inner spaces, backticks and UTF-8 bytes are accepted. Empty or blank names, control characters,
// slashes, a double dot anywhere and a trailing space are refused, and so is anything over 64
// bytes.
TEST(DbStatements, NamesFromTheUserAreChecked) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"my_vesk", true},
      {"vesk world 2", true},
      {"caf\xc3\xa9", true},
      {"a`b", true},  // quoted wherever it goes
      {"", false},
      {"../x", false},
      {"a/b", false},
      {"a\\b", false},
      {"..", false},
      {"x..y", false},
      {"...", false},
      {"  ", false},
      {"tab\there", false},
      {"trailing ", false},
      {"0123456789012345678901234567890123456789012345678901234567890123", true},    // 64
      {"01234567890123456789012345678901234567890123456789012345678901234", false},  // 65
  };
  for (const Case& c : cases) EXPECT_EQ(gvdbNameIsSafe(c.name), c.safe) << "[" << c.name << "]";
  vt::TermCapture cap;
  // The builder applies the name check itself, so a refused name never becomes a statement.
  EXPECT_EQ(gvMysqlStatementCreateDatabase("../x"), nullptr);
  EXPECT_NE(cap.text().find("err 5625 - database name refused: ../x\n"), std::string::npos);
}

// Counts commas and adds one, with empty text as zero. This holds only while no column type
// contains a comma: decimal(10,2) would count as two columns.
int countColumns(const std::string& s) {
  if (s.empty()) return 0;
  int n = 1;
  for (char c : s) n += c == ',';
  return n;
}

TEST(DbColumns, NodeAndTagDefinitions) {
  // Column order matters as much as the names, because the INSERT builders list values without
  // column names and the server assigns them by position.
  std::string node = take(gvdbGetFieldsDesc(kGVtableNode, nullptr));
  EXPECT_EQ(countColumns(node), kGVnodeColumnCount);
  // Calling rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(node.rfind("id int(10),type int(10),data int(10),selected int(10),parent_id int(10),", 0), 0u) << node;
  // Record ids are 64-bit.
  const std::string tail = "record_id bigint(20),size int(10)";
  // Guards the subtraction below: the sizes are unsigned, so a shorter string would wrap around
  // and make substr throw.
  ASSERT_GE(node.size(), tail.size());
  EXPECT_EQ(node.substr(node.size() - tail.size()), tail);
  // Reals as double (read back bit for bit); aux_a and aux_b are reals in the node.
  EXPECT_NE(node.find("translate_x double,translate_y double,translate_z double"), std::string::npos);
  EXPECT_NE(node.find("aux_a_x double,aux_a_y double,aux_a_z double,aux_b_x double,aux_b_y double,aux_b_z double"),
            std::string::npos) << node;
  // Catches a single-precision column anywhere in the definition, including columns the other
  // searches do not name.
  EXPECT_EQ(node.find("float"), std::string::npos) << node;
  EXPECT_NE(node.find("color_r int(10),color_g int(10),color_b int(10),color_a int(10)"), std::string::npos);

  EXPECT_EQ(take(gvdbGetFieldsDesc(kGVtableTag, nullptr)),
            "id int(10),record_id bigint(20),table_id int(10),title VARCHAR(250),description VARCHAR(250)");
  for (int code : {kGVtableCamera, kGVtableGrid, kGVtablePin, kGVtableChMap})
    EXPECT_NE(take(gvdbGetFieldsDesc(code, nullptr)), "<null>") << code;
  // A code without a column definition gives null, not an empty string.
  EXPECT_EQ(take(gvdbGetFieldsDesc(12, nullptr)), "<null>");
}

TEST(DbColumns, ReportedTypesOfBothServerFamiliesCompareEqual) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"id int,size int", "id int(10),size int(10)"},              // MySQL 8
      {"id int(10),size int(10)", "id int(10),size int(10)"},      // MariaDB
      {"title VARCHAR(250),x float", "title varchar(250),x float"},
      {"a integer,b int unsigned", "a integer,b int unsigned"},    // other types stay themselves
      {"point int", "point int(10)"},
      {"record_id bigint,size int", "record_id bigint(20),size int(10)"},  // MySQL 8
      {"record_id bigint(20)", "record_id bigint(20)"},                      // MariaDB
      {"", ""},
  };
  // A bare int or bigint gains its display width and VARCHAR is lowered, so a definition and a
  // server's report can be compared as text. Only the type is touched: in "point int" the name
  // also ends in int but stays as it is.
  for (const Case& c : cases) EXPECT_EQ(take(gvdbNormalisedColumns(c.in)), c.out) << c.in;
}

TEST(DbHosts, AddressMembersSplitIntoAddressAndPort) {
  struct Case {
    const char* member;
    bool ok;
    const char* addr;
    int port;
  } cases[] = {
      {"127.0.0.1", true, "127.0.0.1", 3306},
      {"127.0.0.1:3307", true, "127.0.0.1", 3307},
      {" db.example.org:13306 ", true, "db.example.org", 13306},
      {"[::1]:3308", true, "::1", 3308},
      {"[::1]", true, "::1", 3306},
      {"::1", true, "::1", 3306},
      {"host:", false, "", 0},
      {"host:port", false, "", 0},
      {"host:70000", false, "", 0},
      {"host:0", false, "", 0},
      {"[::1", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    char addr[256] = {};
    int port = 0;
    // 3306 is the fallback for a member without a port. A single colon separates the port, while
    // "::1" has several and is taken whole as an IPv6 address; brackets are needed to give such an
    // address a port. Port 0 and ports above 65535 are refused.
    bool ok = gvdbSplitAddress(c.member, 3306, addr, sizeof addr, &port);
    EXPECT_EQ(ok, c.ok) << "[" << c.member << "]";
    // The outputs are compared only after a success, so this test promises nothing about their
    // contents when the split fails.
    if (ok && c.ok) {
      EXPECT_STREQ(addr, c.addr) << c.member;
      EXPECT_EQ(port, c.port) << c.member;
    }
  }
}

TEST(DbHosts, DefaultsHoldOneHostAndTheScratchItem) {
  GVdata* d = gvRecordNew();
  ASSERT_NE(d, nullptr);
  gvDbDefaults(d);
  // This refers to memory inside the record, so the check that follows gvdbShutdown must come
  // before gvRecordFree.
  GVdbs& dbs = d->io.db;
  EXPECT_EQ(dbs.hostCount, 2);
  ASSERT_NE(dbs.hosts[1], nullptr);
  EXPECT_STREQ(dbs.hosts[1]->type, "mysql");
  EXPECT_STREQ(dbs.hosts[1]->ip, "127.0.0.1");
  EXPECT_EQ(dbs.hosts[1]->port, 3306);
  EXPECT_STREQ(dbs.hosts[1]->user, "root");
  EXPECT_STREQ(dbs.hosts[1]->password, "");
  ASSERT_NE(dbs.active, nullptr);
  EXPECT_STREQ(dbs.active->name, "");
  ASSERT_NE(dbs.active->idMap, nullptr);
  // Checking the first and last entries catches a fill that stops short, as well as a map left at
  // zero.
  EXPECT_EQ(dbs.active->idMap[0], -1);
  EXPECT_EQ(dbs.active->idMap[kGVnodeMax - 1], -1);
  EXPECT_STREQ(dbs.active->host->dbInUse, "none");
  EXPECT_EQ(gvdbGetConnectedHost(&dbs), nullptr);
  gvdbShutdown(d);
  EXPECT_EQ(dbs.hosts[1], nullptr);
  gvRecordFree(d);
}

// The fields are filled in one at a time, so each check gets past the previous gap and reports the
// next: first the host, then its function set, then its connection.
TEST(DbHosts, ChecksNameWhatIsMissing) {
  vt::TermCapture cap;
  EXPECT_EQ(gvdbCheckHost(nullptr), 5502);
  GVdbHost host;
  snprintf(host.ip, sizeof host.ip, "10.1.2.3");
  EXPECT_EQ(gvdbCheckHost(&host), 5503);
  GVdbFuncSet set;
  host.funcSet = &set;
  EXPECT_EQ(gvdbCheckHost(&host), 5504);
  EXPECT_EQ(gvdbCheckItem(nullptr), 5581);
  GVdbItem item;
  snprintf(item.name, sizeof item.name, "scene");
  EXPECT_EQ(gvdbCheckItem(&item), 5582);
  item.host = &host;
  EXPECT_EQ(gvdbCheckItem(&item), 5583);
  std::string out = cap.text();
  EXPECT_NE(out.find("err 5502 - null host \n"), std::string::npos);
  EXPECT_NE(out.find("err 5503 - null host function set \n"), std::string::npos);
  EXPECT_NE(out.find("err 5504 - null host connection \n"), std::string::npos);
  EXPECT_NE(out.find("err 5582 - database: scene has null host \n"), std::string::npos);
  EXPECT_NE(out.find("err 5583 - not connected to host: 10.1.2.3\n"), std::string::npos);
  EXPECT_EQ(gvMysqlHook(nullptr, nullptr), 5410);
  EXPECT_EQ(gvdbConnect(nullptr), 5465);
  // Removing the function set again makes gvdbConnect stop there, before it tries to reach the
  // address.
  host.funcSet = nullptr;
  EXPECT_EQ(gvdbConnect(&host), 5466);
}

// The pinger and the main thread share a host through its lock: the holder may re-enter it, the
// main thread waits a bounded time for it and says so when it gives up.
TEST(DbHosts, TheHostLockIsSharedAndTheMainThreadNeverWaitsLong) {
  // The bounded wait applies to the main thread, so the test thread has to be marked as such
  // before it tries the lock.
  gvMainThreadMark();
  GVdbHost host;
  snprintf(host.ip, sizeof host.ip, "10.9.8.7");
  // Orders the two threads: 1 means the pinger holds the lock twice, 2 means the main thread has
  // finished its attempt. Without it the main thread might get the lock first. Nothing may return
  // between starting the pinger and joining it, so the checks there are EXPECT and not ASSERT.
  std::atomic<int> phase{0};
  std::thread pinger([&] {
    GVdbHold outer(&host);
    GVdbHold inner(&host);  // re-entered by the same thread
    phase = 1;
    while (phase.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (phase.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  vt::TermCapture cap;
  auto t0 = std::chrono::steady_clock::now();
  {
    GVdbHold hold(&host);
    EXPECT_FALSE(hold.ok);
  }
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Allows 50 ms below the limit for timer rounding and, on the next line, 1.5 s above it for a
  // loaded machine.
  EXPECT_GE(waited, kGVdbLockWaitMs / 1000.0 - 0.05);
  EXPECT_LT(waited, kGVdbLockWaitMs / 1000.0 + 1.5);
  EXPECT_NE(cap.text().find("err 5533 - host 10.9.8.7 busy reconnecting, try again\n"), std::string::npos);
  // Must come before the join, since the pinger loops until it sees this value.
  phase = 2;
  pinger.join();
  // If the pinger had released only one of its two levels, this attempt would time out and ok
  // would be false.
  GVdbHold after(&host);  // both levels were released
  EXPECT_TRUE(after.ok);
}

// A setting naming a library that is not there: no function set, no host connects, no thread.
TEST(DbClient, WithoutTheLibraryTheLayerStandsAside) {
  GVdata* d = gvRecordNew();
  ASSERT_NE(d, nullptr);
  gvDataRef = d;
  gvDbDefaults(d);
  // The variable must be set before gvdbInit, which tries to load the library, and is removed
  // straight afterwards so that other tests in this process do not inherit it.
  setenv("VESK_DB_CLIENT_LIB", "libvesk-no-such-client.so.9", 1);
  vt::TermCapture cap;
  gvdbInit(d);
  unsetenv("VESK_DB_CLIENT_LIB");
  std::string out = cap.text();
  EXPECT_EQ(out.rfind("MySQL Client ver: 50527\n", 0), 0u) << out;
  // Each line ends: the next message starts a line of its own.
  EXPECT_NE(out.find("\nFailed loading libvesk-no-such-client.so.9\nAll dynamic linking failed\nerr 5466 - "),
            std::string::npos) << out;
  EXPECT_NE(out.find("err 5466 - gvdbConnect host->funcSet is NULL \n"), std::string::npos) << out;
  EXPECT_NE(out.find("err 5466 - failed to connect DB server\n"), std::string::npos) << out;
  EXPECT_EQ(d->io.db.funcSetCount, 0);
  EXPECT_FALSE(d->io.db.threadStarted);
  EXPECT_EQ(d->io.db.running.load(), 0);
  // The refresh skips the unconnected host with a message and leaves the database count at 1.
  gvdbRefreshDatabaseList(&d->io.db);
  EXPECT_NE(cap.text().find("ignoring host: 127.0.0.1 - not connnected\n"), std::string::npos);
  EXPECT_EQ(d->io.db.dbCount, 1);
  gvdbShutdown(d);
  // The global pointer is cleared before the record is freed, so it never refers to released
  // memory.
  gvDataRef = nullptr;
  gvRecordFree(d);
}

}  // namespace
