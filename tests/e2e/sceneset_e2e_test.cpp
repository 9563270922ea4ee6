// Scene sets through the real program: a set's titles come back with key 1 and with "-f", and
// the temporaries an unfinished save left behind are gone after the next start.
#include "test_support.h"
#include "x11_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "node_rows.h"

static const std::string kVesk = VESK_BINARY;

namespace {
bool has(const std::string& out, const std::string& s) { return out.find(s) != std::string::npos; }

std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void writeFile(const std::string& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

const char* const kTitles[] = {"Burundi", "Rwanda, Kigali", "Say \"hi\", then go"};

// Set vesk0001 as Shift+1 writes one: a root pin with two children, each a record with a title.
void writeSet(const std::string& csv) {
  std::string nodes = nodeHeader();
  for (int i = 0; i < 3; i++) {
    RowFields r;
    r.id = 100 + i;
    r.parent = i == 0 ? 0 : 100;
    r.level = i == 0 ? 0 : 1;
    r.tx = (float)i;
    r.recordId = 62 + i;
    r.tableId = 4;
    nodes += nodeRow(r);
  }
  writeFile(csv + "vesk0001node.csv", nodes);
  std::string tags = "gv_tag_id,record_id,table_id,title,description\r\n";
  const char* quoted[] = {"\"Burundi\"", "\"Rwanda, Kigali\"", "\"Say \"\"hi\"\", then go\""};
  for (int i = 0; i < 3; i++)
    tags += std::to_string(i + 1) + "," + std::to_string(62 + i) + ",4," + quoted[i] + ",\"\"\r\n";
  writeFile(csv + "vesk0001tag.csv", tags);
  writeFile(csv + "vesk0001textures.csv", "gv_texture_id,type,file_name,path\r\n");
  writeFile(csv + "vesk0001models.csv",
            "gv_geo_id,gv_texture_id,type,center_x,center_y,center_z,rotate_x,rotate_y,rotate_z,scale_x,scale_y,"
            "scale_z,object_name,file_name,path\r\n");
}

class SceneSetE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE(!vt::programPath("xdotool").empty(), "xdotool is not installed");
    VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
    app = vt::privateCopy(kVesk, "sets-e2e");
    ASSERT_FALSE(app.empty());
    base = folderOf(app);
    csv = base + "usr/csv/";
    std::string mk = "mkdir -p '" + csv + "' '" + base + "usr/images'";
    ASSERT_EQ(system(mk.c_str()), 0);
  }
  void TearDown() override {
    if (!base.empty()) {
      std::string rm = "rm -rf '" + base + "'";
      if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << base;
    }
  }
  // Types each group of keys after its pause, waits for the frames that act on the last, closes.
  vt::ProcResult run(const std::vector<std::pair<double, std::vector<std::string>>>& steps,
                     const std::vector<std::string>& args, std::string* typed) {
    auto script = [&](const std::string&) {
      std::string failed;
      for (const auto& step : steps) {
        std::this_thread::sleep_for(std::chrono::duration<double>(step.first));
        std::vector<std::string> keys = {"key", "--clearmodifiers", "--delay", "150"};
        keys.insert(keys.end(), step.second.begin(), step.second.end());
        std::string f = vt::xdotool(x, keys);
        if (failed.empty()) failed = f;
      }
      std::this_thread::sleep_for(std::chrono::seconds(2));
      return failed;
    };
    return vt::runDriven(app, x, {}, script, 120, typed, args);
  }
  // The titles of set vesk0002 as Shift+2 saved them.
  void expectTitlesSaved(const vt::ProcResult& r) {
    std::string tags = readFile(csv + "vesk0002tag.csv");
    ASSERT_FALSE(tags.empty()) << r.out;
    EXPECT_EQ(vt::splitLines(tags).size(), 4u) << tags;
    for (int i = 0; i < 3; i++) {
      std::string row = "," + std::to_string(62 + i) + ",4,";
      EXPECT_TRUE(has(tags, row)) << row << "\n" << tags;
    }
    EXPECT_TRUE(has(tags, "\"Burundi\"")) << tags;
    EXPECT_TRUE(has(tags, "\"Rwanda, Kigali\"")) << tags;
    EXPECT_TRUE(has(tags, "\"Say \"\"hi\"\", then go\"")) << tags;
  }
  vt::XServer x;
  std::string app, base, csv;
};
}  // namespace

// 1 loads the set, its tag file after its node table; Shift+2 saves what is shown: the titles too.
TEST_F(SceneSetE2E, Key1BringsTheTitlesBack) {
  writeSet(csv);
  std::string typed = "not run";
  auto r = run({{0.5, {"1"}}, {2.0, {"shift+2"}}}, {}, &typed);
  ASSERT_EQ(typed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  auto lines = vt::splitLines(r.out);
  int nodes = vt::findLine(lines, "Total Nodes: 3");
  int tags = vt::findLine(lines, "Loading: " + csv + "vesk0001tag.csv");
  ASSERT_GE(nodes, 0) << r.out;
  EXPECT_GT(tags, nodes) << r.out;
  EXPECT_GE(vt::findLine(lines, "Total Tags: 3", tags), 0) << r.out;
  expectTitlesSaved(r);
  for (const std::string& line : lines) {
    if (vt::isNoDatabaseLine(line)) continue;
    EXPECT_EQ(line.find("err "), std::string::npos) << line;
  }
}

// "-f …vesk0001node.csv" reads the tag file beside it as well.
TEST_F(SceneSetE2E, DashFOfASetsNodeTableBringsTheTitlesBack) {
  writeSet(csv);
  std::string typed = "not run";
  auto r = run({{2.0, {"shift+2"}}}, {"-f", csv + "vesk0001node.csv"}, &typed);
  ASSERT_EQ(typed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Loading: " + csv + "vesk0001tag.csv")) << r.out;
  expectTitlesSaved(r);
}

// A save killed half way left its temporary: the next start removes it, and a running writer's
// temporary stays.
TEST_F(SceneSetE2E, TheNextStartRemovesAKilledSavesTemporary) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  int status = 0;
  waitpid(gone, &status, 0);
  std::string stale = csv + "vesk0001node.csv.tmp" + std::to_string(gone) + "_1";
  std::string live = csv + "vesk0001node.csv.tmp" + std::to_string(getpid()) + "_1";
  writeFile(stale, std::string(1 << 20, 'x'));
  writeFile(live, "being written");
  std::string typed = "not run";
  auto r = run({}, {}, &typed);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  struct stat st;
  EXPECT_NE(stat(stale.c_str(), &st), 0) << r.out;
  EXPECT_EQ(stat(live.c_str(), &st), 0) << r.out;
  EXPECT_TRUE(has(r.out, "warn 4225 - removed the temporary file of an unfinished save: " + stale)) << r.out;
}
