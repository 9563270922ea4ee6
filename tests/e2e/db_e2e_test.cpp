// The real program and the database: pointed at the loopback MariaDB server through its globals
// file, at a server that is down, and without the client library. It runs its frames and exits
// cleanly in every case, and never prints the password.
#include "test_support.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "db/db.h"
#include "db_env.h"
#include "io/mapdesc.h"
#include "node_rows.h"

// Checks how the program acts on its database settings by running it for a fixed number of frames
// and reading its log and files. The settings reach it by two routes: a globals file written
// beside its private copy, and VESK_DB_ variables in its environment. The tests that need a real
// server take its port from VESK_TEST_DB_PORT, and the others cover a server that is down, no
// settings and no client library. The export test also fills a database of its own on that server
// and drops it after the run.
static const std::string kVesk = VESK_BINARY;

namespace {

// A variable that is set but empty counts as not set and gives the fallback.
std::string envOr(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

// A globals file holding only the database rows; the program keeps its defaults for the rest.
void writeGlobals(const std::string& binary, const std::string& hostIp, const std::string& user,
                  const std::string& password) {
  std::string dir = binary.substr(0, binary.rfind('/')) + "/usr/csv";
  std::string cmd = "mkdir -p '" + dir + "'";
  // A failed ASSERT in here returns from this function, not from the test that called it.
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string path = dir + "/veskglobals.csv";
  {
    std::ofstream f(path, std::ios::binary);
    f << "gv_globals_id,map_path,item_id,element,type,permisions,name,desc,value\r\n";
    f << "1,\"gv_db\",1,\"host_ip\",\"s\",0,\"\",\"\",\"" << hostIp << "\"\r\n";
    f << "2,\"gv_db\",1,\"user\",\"s\",0,\"\",\"\",\"" << user << "\"\r\n";
    f << "3,\"gv_db\",1,\"password\",\"s\",0,\"\",\"\",\"" << password << "\"\r\n";
  }
  // The file can hold a password, so access is limited to its owner.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
}

class DbProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
    binary = vt::privateCopy(kVesk, "db");
    ASSERT_FALSE(binary.empty());
  }
  vt::ProcResult run(std::vector<std::string> env) {
    // env is a copy, so these additions do not reach the caller's list. The frame count ends the
    // run without a key press.
    env.push_back(x.env());
    env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    env.push_back("VESK_FRAMES=20");
    return vt::runProcess({binary}, env, "", 90);
  }
  vt::XServer x;
  std::string binary;
};

TEST_F(DbProgram, ConnectsToTheServerOfItsSettingsAndListsItsDatabases) {
  std::string port = envOr("VESK_TEST_DB_PORT", "");
  VT_REQUIRE(!port.empty(), "no MariaDB test server (scripts/test.sh starts one and sets VESK_TEST_DB_PORT)");
  std::string host = envOr("VESK_TEST_DB_HOST", "127.0.0.1") + ":" + port;
  std::string password = envOr("VESK_TEST_DB_PASSWORD", "");
  // find() of an empty string returns 0, not npos, so the checks that the password was not printed
  // need a non-empty one.
  ASSERT_FALSE(password.empty());
  writeGlobals(binary, host, envOr("VESK_TEST_DB_USER", "vesk"), password);
  // With the variable empty the password has to come from the file. The second run turns this
  // round: empty in the file, set in the variable.
  auto r = run({"VESK_DB_PASSWORD="});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  auto lines = vt::splitLines(r.out);
  int at = 0;
  for (std::string expected : {std::string(" (password not shown)"), std::string("MySQL Client ver: 50527"),
                               "connected mysql host: " + host, std::string("System Ready..."),
                               std::string("DB host pinging thread started"),
                               "host: " + host + "  query: SHOW DATABASES", std::string("Database List Updated!")}) {
    int found = vt::findLine(lines, expected, at);
    ASSERT_GE(found, at) << "missing or out of order: " << expected << "\n" << r.out;
    // The next search starts after this line, so the expected lines must appear in the listed
    // order.
    at = found + 1;
  }
  EXPECT_EQ(r.out.find(password), std::string::npos) << "the password was printed";
  EXPECT_EQ(r.err.find(password), std::string::npos) << "the password was printed";

  // The same password from the environment instead of the file.
  writeGlobals(binary, host, envOr("VESK_TEST_DB_USER", "vesk"), "");
  r = run({"VESK_DB_PASSWORD=" + password});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("connected mysql host: " + host + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(password), std::string::npos);
}

TEST_F(DbProgram, AServerDownAtStartIsReportedAndTheProgramRunsOn) {
  writeGlobals(binary, "127.0.0.1:1", "vesk", "");  // nothing listens on port 1
  // A text that has no other reason to occur in the log, so finding it would mean the password was
  // printed.
  auto r = run({"VESK_DB_PASSWORD=never-printed-secret"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("err 5468 - failed to connect DB server\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("DB host pinging thread started"), std::string::npos);
  EXPECT_NE(r.out.find("System Ready..."), std::string::npos);
  EXPECT_EQ(r.out.find("never-printed-secret"), std::string::npos);
}

// Nothing set and no server at the built-in address: one line says so and how to name one,
// with no client error and no failure number.
TEST_F(DbProgram, WithNothingSetOneLineSaysThereIsNoDatabaseAndHowToSetOne) {
  // The built-in address has to be unanswered, or the program would have a server to talk to and
  // no reason for the note.
  VT_REQUIRE(!vt::tcpAnswers("127.0.0.1", 3306), "a server listens on 127.0.0.1:3306 on this machine");
  auto r = run({"VESK_DB_PASSWORD="});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  int notes = 0;
  for (const std::string& line : vt::splitLines(r.out)) {
    // rfind with position 0 tries the start of the line alone, which makes it a starts-with test.
    if (line.rfind("no database server at 127.0.0.1:3306", 0) != 0) continue;
    notes++;
    EXPECT_NE(line.find("host_ip"), std::string::npos) << line;
    EXPECT_NE(line.find("-n gv_db 1 host_ip s ADDRESS:PORT"), std::string::npos) << line;
  }
  EXPECT_EQ(notes, 1) << r.out;
  EXPECT_EQ(r.out.find("mysql err"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("err 5468"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("System Ready..."), std::string::npos);
}

TEST_F(DbProgram, WithoutTheClientLibraryTheProgramRunsWithoutADatabase) {
  auto r = run({"VESK_DB_CLIENT_LIB=libvesk-no-such-client.so.9"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Searched as one string, so no message about another library may come between the two lines.
  EXPECT_NE(r.out.find("Failed loading libvesk-no-such-client.so.9\nAll dynamic linking failed\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("connected mysql host"), std::string::npos);
  EXPECT_EQ(r.out.find("DB host pinging thread started"), std::string::npos);
  EXPECT_NE(r.out.find("System Ready..."), std::string::npos);
}

// The real program exports a stored scene's node table with the console's csv command: the
// file in its folder is the node table of the stored rows.
TEST_F(DbProgram, TheConsoleCsvCommandExportsAStoredScene) {
  std::string port = envOr("VESK_TEST_DB_PORT", "");
  VT_REQUIRE(!port.empty(), "no MariaDB test server (scripts/test.sh starts one and sets VESK_TEST_DB_PORT)");
  std::string host = envOr("VESK_TEST_DB_HOST", "127.0.0.1"), user = envOr("VESK_TEST_DB_USER", "vesk");
  std::string password = envOr("VESK_TEST_DB_PASSWORD", "");
  writeGlobals(binary, host + ":" + port, user, password);
  // The process id keeps two runs against the same server from using the same database name.
  std::string name = "ve_" + std::to_string(getpid()) + "_csv";
  char* cols = gvdbGetFieldsDesc(kGVtableNode, nullptr);
  // Checked before use, since adding a null char* to a string is undefined. The text is freed once
  // the SQL holds a copy.
  ASSERT_NE(cols, nullptr);
  RowFields a, b;
  a.id = 7;
  // 2^40 = 1099511627776 does not fit in 32 bits, so a record id cut short on the way would show
  // in the file.
  a.recordId = 1LL << 40;
  a.tx = 1.5f;
  b.id = 8;
  b.parent = 7;
  b.level = 1;
  b.selected = 1;
  // The same row texts go into the INSERT and into the expected file, so the export has to give
  // the stored values back character for character.
  std::string ra = nodeRow(a, ""), rb = nodeRow(b, "");
  std::string sql = "CREATE DATABASE `" + name + "`; CREATE TABLE `" + name + "`.node_tbl(" + cols +
                    "); INSERT INTO `" + name + "`.node_tbl VALUES(" + ra + "),(" + rb + ")";
  free(cols);
  auto client = [&](const std::string& q) {
    // The password travels in MYSQL_PWD and not among the arguments, which a process listing
    // shows. --no-defaults has to come first for the client to accept it.
    return vt::runProcess({vt::programPath("mariadb"), "--no-defaults", "-h", host, "-P", port, "-u", user, "-e", q},
                          {"MYSQL_PWD=" + password}, "", 30);
  };
  auto made = client(sql);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Frames pass while the program connects; then the export.
  std::string dir = binary.substr(0, binary.rfind('/'));
  {
    std::ofstream f(dir + "/script.txt");
    for (int i = 0; i < 40; i++) f << "sel none\n";
    f << "csv " << name << "\n";
  }
  auto r = vt::runProcess({binary}, {x.env(), "LIBGL_ALWAYS_SOFTWARE=1", "VESK_FRAMES=240",
                                     "VESK_CONSOLE=" + dir + "/script.txt"}, "", 90);
  // Dropped before the checks, since a failing ASSERT ends the test at once and would leave the
  // database on the server.
  client("DROP DATABASE `" + name + "`");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(vt::readFile(dir + "/" + name + ".csv"), nodeHeader() + ra + "\r\n" + rb + "\r\n") << r.out;
  EXPECT_NE(r.out.find("Saving CSV file : " + name + ".csv"), std::string::npos);
}

}  // namespace
