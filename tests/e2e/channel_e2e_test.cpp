// Channels through the real program: a node table whose root pin listens on channel 1 is loaded
// with "-f"; P loads channel set 1 (veskch0001.csv and veskchmap0001.csv from the CSV folder),
// Shift+P writes the map back, a new pin is put on channel 1 and stepped with "." and ",", and
// Shift+1 saves the scene while the tracks play. The saved node table shows the tracked values;
// the pin on channel 0 keeps its own.
#include "test_support.h"
#include "x11_support.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

// Checks channel playback from outside the process, through the log and the files the program
// saves. The fixture gives the test a folder with a copy of the program and a usr/ tree beside it,
// and the tables are written there before the start. The main thread then waits for the program to
// end while a second thread types the keys and closes the window, and the results are read after
// both are done. The track values encode their own row number, so a saved pin can be traced to its
// row whatever moment the save fell on.
static const std::string kVesk = VESK_BINARY;

namespace {

using vt::readFile;

void writeFile(const std::string& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// 94 columns. The test reads saved rows by position, counted from 0: translate_x is 28, color_g is
// 56 and record_id is 92.
const char* kNodeHeader =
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

// Two root pins: record 7001 on channel 1, record 7002 on channel 0, both at x = 3.5.
std::string sceneTable() {
  std::string t = kNodeHeader;
  char row[2048];
  // i = 0 gives id 100, channel 1, record 7001; i = 1 gives id 101, channel 0, record 7002. The
  // other fields are equal, so a difference after playback comes from the channel.
  for (int i = 0; i < 2; i++) {
    snprintf(row, sizeof row,
             "%d,5,%d,0,0,0,0,0,0,%d,0,0,0,1,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
             "0.000000,0.000000,1.000000,0.000000,1.000000,1.000000,1.000000,3.500000,0.000000,0.000000,"
             "0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,45.000000,0.000000,0.000000,0.000000,"
             "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0,16,1.000000,0.000000,"
             "0.100000,3,50,101,101,255,0,0,0,0,5,0,0,0,0,0,0,0,0,0,1,0.000000,0.000000,0.000000,0.000000,"
             "0.000000,0.000000,0.000000,0.000000,0.000000,0,0,0,16,16,0,0,0,0,%d,420\r\n",
             100 + i, 100 + i, i == 0 ? 1 : 0, 7001 + i);
    t += row;
  }
  return t;
}

// The fields of the saved row whose record_id column holds `record`.
std::vector<std::string> rowOf(const std::string& table, const std::string& record) {
  for (const std::string& line : vt::splitLines(table)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string x; std::getline(s, x, ',');) f.push_back(x);
    // A result that is not empty has 94 fields, so the fixed indexes of the test are valid on it.
    // The header line has 94 as well, but its field 92 reads "record_id" and matches no number.
    if (f.size() == 94 && f[92] == record) return f;
  }
  return {};
}

}  // namespace

class ChannelE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE(vt::haveProgram("xdotool"), "xdotool is not installed");
    VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
    dir = vt::tempDir("channel-e2e");
    ASSERT_FALSE(dir.empty());
    app = dir + "/vesk";
    // The program looks for its tables in usr/csv beside itself, so the copy and the folders share
    // one parent. The quotes keep a path with spaces as one shell word.
    std::string cp = "cp '" + kVesk + "' '" + app + "' && cd '" + dir +
                     "' && mkdir -p usr/csv usr/images usr/global/images usr/global/models usr/gitviz/images";
    ASSERT_EQ(system(cp.c_str()), 0);
  }
  // GoogleTest calls this even when SetUp stopped early, so dir may still be empty.
  void TearDown() override {
    if (!dir.empty()) {
      std::string rm = "rm -rf '" + dir + "'";
      if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    }
  }
  vt::XServer x;
  std::string dir, app;
};

TEST_F(ChannelE2E, PinsOnAChannelMoveWithTheTracks) {
  std::string csv = dir + "/usr/csv/";
  std::string tracks = "track_id,x,level\r\n";
  // Row 42 is "42,1042,42": x and level both lead back to the row. level stays below 200, so it
  // fits the byte field it drives.
  for (int r = 0; r < 200; r++) tracks += std::to_string(r) + "," + std::to_string(1000 + r) + "," + std::to_string(r) + "\r\n";
  writeFile(csv + "veskch0001.csv", tracks);
  // Track 1 is the x column and track 2 the level column, counting track_id as 0. One drives a
  // float field and the other a byte field, hence "1 float, 1 byte, 0 int" in the log.
  const std::string map =
      "id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id\r\n"
      "1,1,1,translate_x,0,0,1\r\n"
      "2,1,2,color_g,0,0,2\r\n";
  writeFile(csv + "veskchmap0001.csv", map);
  writeFile(dir + "/scene.csv", sceneTable());

  bool typed = true;
  // The run below blocks until the program ends, so the keys need their own thread. It writes
  // typed, which the main thread reads after join().
  std::thread driver([&] {
    const std::string xdotool = vt::programPath("xdotool");
    std::vector<std::string> focus = {xdotool, "search", "--sync", "--onlyvisible", "--name", "^Vesk$",
                                      "windowfocus", "--sync", "%1"};
    vt::ProcResult f;
    // The window may not be up yet, so there are up to 50 tries, 200 ms apart. If none succeeds
    // the thread still goes on to the closing step, so the program is not left open.
    for (int i = 0; i < 50; i++) {
      f = vt::runProcess(focus, {x.env()}, "", 30);
      if (f.exitCode == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    typed = f.exitCode == 0;
    const std::vector<std::pair<double, std::vector<std::string>>> steps = {
        {1.5, {"p"}}, {1.0, {"shift+p"}}, {0.5, {"n", "period", "period", "comma"}}, {1.0, {"shift+1"}}};
    for (const auto& step : steps) {
      std::this_thread::sleep_for(std::chrono::duration<double>(step.first));
      std::vector<std::string> cmd = {xdotool, "key", "--clearmodifiers", "--delay", "150"};
      cmd.insert(cmd.end(), step.second.begin(), step.second.end());
      // &= does not short-circuit: later keys are sent even after a failed call, and typed stays
      // false.
      typed &= vt::runProcess(cmd, {x.env()}, "", 30).exitCode == 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (int i = 0; i < 100 && !vt::closeWindowNamed(x.display(), "Vesk"); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  vt::ProcResult r =
      vt::runProcess({app, "-f", dir + "/scene.csv"}, {x.env(), "LIBGL_ALWAYS_SOFTWARE=1", "VESK_FRAMES="}, "", 120);
  driver.join();
  ASSERT_TRUE(typed) << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  auto lines = vt::splitLines(r.out);
  int at = 0;
  for (const std::string& expected : std::vector<std::string>{"Total Nodes: 2", "..track loading thread has started",
                                     "gvLoadChMap " + csv + "veskchmap0001.csv",
                                     std::string("Mapped track offset 2 to attribute color_g"),
                                     std::string("channel fields mapped: 1 float, 1 byte, 0 int"),
                                     "Saved " + csv + "veskchmap0001.csv",
                                     // the new pin takes its parent's channel (1): "." steps past
                                     // the last channel to none, "." again to 1, "," back to none
                                     "New pin id: ", "channel: 0", "channel: 1", "channel: 0"}) {
    int found = vt::findLine(lines, expected, at);
    ASSERT_GE(found, at) << "missing or out of order: " << expected << "\n" << r.out;
    // Moving past the matched line keeps one "channel: 0" line from standing for both that are
    // expected.
    at = found + 1;
  }
  // An equal file could also be the input left untouched; the "Saved" line matched above shows it
  // was written.
  EXPECT_EQ(readFile(csv + "veskchmap0001.csv"), map);
  EXPECT_EQ(vt::findLine(lines, "Reading "), -1) << r.out;  // playback steps are no log lines

  std::string saved = readFile(csv + "vesk0001node.csv");
  std::vector<std::string> on = rowOf(saved, "7001"), off = rowOf(saved, "7002");
  ASSERT_FALSE(on.empty()) << saved;
  ASSERT_FALSE(off.empty()) << saved;
  double tx = atof(on[28].c_str());
  // A saved 1042.000000 gives row 42. A pin that never moved gives 3 - 1000 = -997 and fails the
  // range check, and a value between rows, such as 1042.5, fails the equality.
  int row = (int)tx - 1000;
  EXPECT_GE(row, 0) << on[28];
  EXPECT_LT(row, 200) << on[28];
  EXPECT_EQ(tx, (double)(1000 + row));
  // The byte field shows a row of the same period: a step or two apart at most.
  int g = atoi(on[56].c_str());
  EXPECT_LE(std::abs(g - row), 3) << on[56] << " row " << row;
  EXPECT_EQ(off[28], "3.500000");
  EXPECT_EQ(off[56], "101");
}
