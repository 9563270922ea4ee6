// The files subsystem through the real program: the globals file written at the first start and
// read at the second, and "-f" loading a node table on the first frame, merged into the default
// scene. The program runs from a private copy so that its application folder is the test's own.
#include "test_support.h"
#include "x11_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

static const std::string kVesk = VESK_BINARY;

namespace {
bool has(const std::string& out, const std::string& s) { return out.find(s) != std::string::npos; }

using vt::readFile;

// A node table as the program writes one: the fixed nodes and a root pin with two children.
std::string sceneTable() {
  const char* header =
      "id,type,data,selected,parent_id,branch_level,child_id,child_index,child_count,ch_input_id,ch_output_id,"
      "ch_last_updated,average,samples,aux_a_x,aux_a_y,aux_a_z,aux_b_x,aux_b_y,aux_b_z,color_shift,rotate_vec_x,"
      "rotate_vec_y,rotate_vec_z,rotate_vec_s,scale_x,scale_y,scale_z,translate_x,translate_y,translate_z,"
      "tag_offset_x,tag_offset_y,tag_offset_z,rotate_rate_x,rotate_rate_y,rotate_rate_z,rotate_x,rotate_y,"
      "rotate_z,scale_rate_x,scale_rate_y,scale_rate_z,translate_rate_x,translate_rate_y,translate_rate_z,"
      "translate_vec_x,translate_vec_y,translate_vec_z,shader,geometry,line_width,point_size,ratio,color_index,"
      "color_r,color_g,color_b,color_a,color_fade,texture_id,hide,freeze,topo,facet,auto_zoom_x,auto_zoom_y,"
      "auto_zoom_z,trigger_hi_x,trigger_hi_y,trigger_hi_z,trigger_lo_x,trigger_lo_y,trigger_lo_z,set_hi_x,"
      "set_hi_y,set_hi_z,set_lo_x,set_lo_y,set_lo_z,proximity_x,proximity_y,proximity_z,proximity_mode_x,"
      "proximity_mode_y,proximity_mode_z,segments_x,segments_y,segments_z,tag_mode,format_id,table_id,"
      "record_id,size\r\n";
  std::string t = header;
  char row[2048];
  const int ids[3] = {100, 101, 102};
  for (int i = 0; i < 3; i++) {
    int parent = i == 0 ? 0 : 100, level = i == 0 ? 0 : 1;
    snprintf(row, sizeof row,
             "%d,5,%d,0,%d,%d,0,0,0,0,0,0,0,1,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
             "0.000000,0.000000,1.000000,0.000000,1.000000,1.000000,1.000000,%d.500000,0.000000,0.000000,"
             "0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,45.000000,0.000000,0.000000,0.000000,"
             "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0,16,1.000000,0.000000,"
             "0.100000,%d,50,101,101,255,0,0,0,0,5,0,0,0,0,0,0,0,0,0,1,0.000000,0.000000,0.000000,0.000000,"
             "0.000000,0.000000,0.000000,0.000000,0.000000,0,0,0,16,16,0,0,0,0,%d,420\r\n",
             ids[i], ids[i], parent, level, i, i + 3, 7000 + i);
    t += row;
  }
  return t;
}
// The node table with the camera root's translate columns (29 to 31) blanked.
std::string maskCameraPosition(const std::string& table) {
  std::string out;
  for (const std::string& line : vt::splitLines(table)) {
    std::string l = line;
    if (l.rfind("2,1,2,", 0) == 0) {
      size_t at = 0;
      for (int k = 0; k < 28; k++) at = l.find(',', at) + 1;
      size_t end = at;
      for (int k = 0; k < 3; k++) end = l.find(',', end) + 1;
      l.replace(at, end - at, "x,x,x,");
    }
    out += l + "\n";
  }
  return out;
}
}  // namespace

class FilesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
    dir = vt::tempDir("files-e2e");
    ASSERT_FALSE(dir.empty());
    app = dir + "/vesk";
    std::string cp = "cp '" + kVesk + "' '" + app + "' && cd '" + dir +
                     "' && mkdir -p usr/images usr/global/images usr/global/models usr/gitviz/images";
    ASSERT_EQ(system(cp.c_str()), 0);
  }
  void TearDown() override {
    if (!dir.empty()) {
      std::string rm = "rm -rf '" + dir + "'";
      if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    }
  }
  vt::ProcResult run(std::vector<std::string> args, int frames) {
    args.insert(args.begin(), app);
    return vt::runProcess(args, {x.env(), "VESK_FRAMES=" + std::to_string(frames), "LIBGL_ALWAYS_SOFTWARE=1"}, "",
                          120);
  }
  // Runs the program without a frame limit; once its window shows, each step waits its pause
  // and types its keys (xdotool names); then the window is closed. False when typing failed.
  bool runWithKeys(const std::vector<std::pair<double, std::vector<std::string>>>& steps, vt::ProcResult* r) {
    bool typed = true;
    std::thread driver([&] {
      const std::string xdotool = vt::programPath("xdotool");
      std::vector<std::string> focus = {xdotool, "search", "--sync", "--onlyvisible", "--name", "^Vesk$",
                                        "windowfocus", "--sync", "%1"};
      vt::ProcResult f;
      for (int i = 0; i < 50; i++) {
        f = vt::runProcess(focus, {x.env()}, "", 30);
        if (f.exitCode == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      typed = f.exitCode == 0;
      for (const auto& step : steps) {
        std::this_thread::sleep_for(std::chrono::duration<double>(step.first));
        std::vector<std::string> cmd = {xdotool, "key", "--clearmodifiers", "--delay", "150"};
        cmd.insert(cmd.end(), step.second.begin(), step.second.end());
        typed &= vt::runProcess(cmd, {x.env()}, "", 30).exitCode == 0;
      }
      std::this_thread::sleep_for(std::chrono::seconds(2));  // the frames that act on the last keys
      for (int i = 0; i < 100 && !vt::closeWindowNamed(x.display(), "Vesk"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    *r = vt::runProcess({app}, {x.env(), "LIBGL_ALWAYS_SOFTWARE=1", "VESK_FRAMES="}, "", 120);
    driver.join();
    return typed;
  }
  vt::XServer x;
  std::string dir, app;
};

// Shift+1 saves set vesk0001 (five files and a thumbnail); in a new run 1 loads it and Shift+2
// saves it again as vesk0002: the node tables are the same bytes.
TEST_F(FilesE2E, Shift1SavesTheSetAnd1LoadsItBackByteForByte) {
  VT_REQUIRE(vt::haveProgram("xdotool"), "xdotool is not installed");
  vt::ProcResult r;
  ASSERT_TRUE(runWithKeys({{0.5, {"n", "n", "equal"}}, {0.5, {"shift+1"}}}, &r)) << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string csv = dir + "/usr/csv/";
  for (const char* kind : {"globals", "node", "tag", "textures", "models"}) {
    struct stat st;
    EXPECT_EQ(stat((csv + "vesk0001" + kind + ".csv").c_str(), &st), 0) << kind << "\n" << r.out;
  }
  struct stat shot;
  EXPECT_EQ(stat((dir + "/usr/images/vesk0001.tiff").c_str(), &shot), 0) << r.out;
  std::string s1 = readFile(csv + "vesk0001node.csv");
  ASSERT_TRUE(has(s1, "\r\n")) << r.out;

  ASSERT_TRUE(runWithKeys({{0.5, {"1"}}, {1.5, {"shift+2"}}}, &r)) << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Loading: " + csv + "vesk0001node.csv")) << r.out;
  EXPECT_TRUE(has(r.out, "CSV node table")) << r.out;
  // The set saved without textures has a header-only textures file: read as no textures.
  for (const std::string& line : vt::splitLines(r.out)) {
    if (vt::isNoDatabaseLine(line)) continue;
    EXPECT_EQ(line.find("err "), std::string::npos) << line;
  }
  std::string s2 = readFile(csv + "vesk0002node.csv");
  // The camera root glides to its orbit around the new pin while the program runs, so its
  // position differs with the time each run took; every other byte must be the same.
  EXPECT_EQ(maskCameraPosition(s2), maskCameraPosition(s1)) << r.out;
  EXPECT_NE(s1.find("\r\n2,1,2,"), std::string::npos);
}

TEST_F(FilesE2E, FirstStartWritesTheGlobalsFileAndTheSecondReadsIt) {
  std::string globals = dir + "/usr/csv/veskglobals.csv";
  auto r = run({}, 3);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Saved " + globals)) << r.out;
  std::string text = readFile(globals);
  EXPECT_EQ(text.rfind("gv_globals_id,map_path,item_id,element,type,permisions,name,desc,value\r\n", 0), 0u);
  EXPECT_EQ(vt::splitLines(text).size(), 23u);

  r = run({}, 3);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Loaded " + globals)) << r.out;
  EXPECT_EQ(readFile(globals), text);  // read, not rewritten
}

TEST_F(FilesE2E, DashFLoadsANodeTableOnTheFirstFrame) {
  std::string scene = dir + "/scene.csv";
  {
    std::ofstream out(scene, std::ios::binary);
    out << sceneTable();
  }
  auto r = run({"-f", scene}, 90);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  auto lines = vt::splitLines(r.out);
  int at = 0;
  // After the globals file, in this order.
  for (const char* expected : {"veskglobals.csv", "System Ready...", " c: 3  argv[1]: -f", "File Open: ",
                               "CSV node table", "Total Nodes: 3", "load time: ", "sync time: "}) {
    int found = vt::findLine(lines, expected, at);
    ASSERT_GE(found, at) << "missing or out of order: " << expected << "\n" << r.out;
    at = found + 1;
  }
  for (const std::string& line : lines) {
    if (vt::isNoDatabaseLine(line)) continue;
    EXPECT_NE(line.rfind("err ", 0), 0u) << line;
  }
}

TEST_F(FilesE2E, MalformedFilesGiveNumberedMessagesNotCrashes) {
  const std::string opens = " (opens tables .csv .tsv .json .ndjson .jsonl and images .bmp .gif .jpg .png .tga .tif and 27 more)";
  struct Case { const char* name; std::string text; std::vector<std::string> messages; } cases[] = {
      {"short.csv", "id,type\r\n", {"err 4970 - table short.csv has no rows under its header, nothing loaded"}},
      {"own.csv", "id,type,data,selected,parent\r\n", {"err 3459 - unknown file type", "err 4977 - unknown data type"}},
      {"trunc.csv", sceneTable().substr(0, sceneTable().size() - 40),
       {"warn 7219 - last row has no line break, not read: "}},
      {"noise.csv", std::string(5000, '\x07') + "\xff\xfe\r\n",
       {"err 4960 - noise.csv header (line 1): binary data (byte 0x07)",
        "err 4977 - unknown data type, no header line could be read: " + dir + "/noise.csv"}},
      {"nodot", "x", {"err 4989 - File type not supported: nodot" + opens}},
      {"notes.txt", "text\n", {"err 4989 - File type not supported: notes.txt" + opens}},
  };
  std::vector<std::string> args;
  for (const Case& c : cases) {
    std::ofstream out(dir + "/" + c.name, std::ios::binary);
    out << c.text;
    args.push_back("-f");
    args.push_back(dir + "/" + c.name);
  }
  args.push_back("-f");
  args.push_back(dir + "/missing.csv");
  auto r = run(args, 90);
  EXPECT_EQ(r.signal, 0) << r.out << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Every numbered line the loads gave, and no other (the database's own at start-up aside).
  std::vector<std::string> expected = {"warn 7888 - could not open file: " + dir + "/missing.csv",
                                       "err 4988 - cannot open file"};
  for (const Case& c : cases) expected.insert(expected.end(), c.messages.begin(), c.messages.end());
  std::vector<std::string> said;
  for (const std::string& line : vt::splitLines(r.out)) {
    if (vt::isNoDatabaseLine(line)) continue;
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || (line.compare(at, 4, "err ") != 0 && line.compare(at, 5, "warn ") != 0)) continue;
    // The truncated row's text after the colon is the row's own.
    said.push_back(line.rfind("warn 7219 - ", 0) == 0 ? line.substr(0, line.find(": ") + 2) : line);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(said.begin(), said.end());
  EXPECT_EQ(said, expected) << r.out;
}

// "-f" on a named pipe whose writer stalls after half a row, and VESK_TIMEOUT ends the run:
// the loader is stopped, not abandoned, and the load is reported as cancelled.
TEST_F(FilesE2E, ALoadFromAStalledPipeIsCancelledCleanlyAtTheEnd) {
  std::string fifo = dir + "/pipe.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // a writer that never finishes
  ASSERT_GE(fd, 0);
  std::string text = sceneTable();
  text.resize(text.size() - 100);
  ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
  // The frame count waits for the command line's load; the time limit ends the run instead.
  auto r = vt::runProcess({app, "-f", fifo}, {x.env(), "VESK_FRAMES=30", "VESK_TIMEOUT=3", "LIBGL_ALWAYS_SOFTWARE=1"},
                          "", 120);
  close(fd);
  EXPECT_EQ(r.signal, 0) << r.out << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "err 4236 - VESK_TIMEOUT: the run took more than 3 s, ended")) << r.out;
  EXPECT_TRUE(has(r.out, "File Open: " + fifo)) << r.out;
  EXPECT_TRUE(has(r.out, "warn 7220 - load cancelled, not finished: " + fifo)) << r.out;
  EXPECT_FALSE(has(r.out, "warn 7219")) << r.out;
  EXPECT_FALSE(has(r.out, "warn 4985")) << r.out;
}
