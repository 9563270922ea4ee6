// Scene sets through the real program: a set's titles come back with key 1 and with "-f", and
// the temporaries an unfinished save left behind are gone after the next start.
#include "test_support.h"
#include "x11_support.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "node_rows.h"

static const std::string kVesk = VESK_BINARY;

namespace {
bool has(const std::string& out, const std::string& s) { return out.find(s) != std::string::npos; }

using vt::readFile;
void writeFile(const std::string& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The pid of the running program whose executable is exe, or -1.
pid_t pidOfProgram(const std::string& exe) {
  pid_t found = -1;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      char link[PATH_MAX] = {};
      std::string at = std::string("/proc/") + e->d_name + "/exe";
      ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
      if (n > 0 && exe == std::string(link, (size_t)n)) found = (pid_t)atoi(e->d_name);
    }
    closedir(proc);
  }
  return found;
}

// Names in the folder that hold a save's temporaries.
std::vector<std::string> tempsIn(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (strstr(e->d_name, ".tmp")) out.push_back(e->d_name);
    closedir(dir);
  }
  return out;
}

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
  writeFile(csv + "vesk0001globals.csv", "gv_globals_id,map_path,item_id,element,type,permisions,name,desc,value\r\n");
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

// The program killed while Shift+1 writes a large set over vesk0001: the old set is still there,
// every file of it, and the next start clears the temporaries and loads it with its titles.
TEST_F(SceneSetE2E, AKillDuringShift1LeavesTheOldSetWhole) {
  writeSet(csv);
  const char* kinds[] = {"globals", "node", "tag", "textures", "models"};
  std::string before[5];
  ino_t inode[5];
  for (int k = 0; k < 5; k++) {
    std::string file = csv + "vesk0001" + kinds[k] + ".csv";
    before[k] = readFile(file);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    inode[k] = st.st_ino;
  }
  std::string typed = "not run";
  bool killed = false;
  auto script = [&](const std::string&) -> std::string {
    // 7 builds a lattice of a quarter of a million pins: its node table takes a while to write.
    std::string failed = vt::xdotool(x, {"key", "--clearmodifiers", "7"});
    if (!failed.empty()) return failed;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    failed = vt::xdotool(x, {"key", "--clearmodifiers", "shift+1"});
    if (!failed.empty()) return failed;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < until) {
      for (const std::string& t : tempsIn(csv)) {
        if (t.rfind("vesk0001node.csv.tmp", 0) != 0) continue;
        pid_t pid = pidOfProgram(app);
        if (pid <= 0) return "the program is not running";
        killed = kill(pid, SIGKILL) == 0;
        return killed ? "" : "could not kill the program";
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return "the node table's temporary never appeared";
  };
  auto r = vt::runDriven(app, x, {}, script, 150, &typed);
  ASSERT_EQ(typed, "") << r.out << r.err;
  ASSERT_TRUE(killed);
  EXPECT_EQ(r.signal, SIGKILL) << r.out;
  for (int k = 0; k < 5; k++) {
    std::string file = csv + "vesk0001" + kinds[k] + ".csv";
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_ino, inode[k]) << kinds[k] << " was replaced";
    EXPECT_EQ(readFile(file), before[k]) << kinds[k];
  }
  ASSERT_FALSE(tempsIn(csv).empty());  // what the kill left

  r = run({{0.5, {"1"}}}, {}, &typed);
  ASSERT_EQ(typed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string removed = "warn 4225 - removed the temporary file of an unfinished save: ";
  EXPECT_TRUE(has(r.out, removed + csv + "vesk0001node.csv.tmp")) << r.out;
  EXPECT_EQ(tempsIn(csv), std::vector<std::string>());
  EXPECT_TRUE(has(r.out, "Total Nodes: 3")) << r.out;
  EXPECT_TRUE(has(r.out, "Total Tags: 3")) << r.out;
}
