// The real program asked about a table of airports: a console script selects the Alaskan ones
// by value and finds one by name (counts printed, "N selected" drawn); a click on a pin opens
// its record card with the whole row, Esc puts it away (screenshots read back).
#include "test_support.h"  // before Xlib-using headers: its macros clash with GoogleTest's names
#include "x11_support.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../gl/gl_image.h"

static const std::string kVesk = VESK_BINARY;

namespace {
int colourPixels(const vt::Image& img, int x0, int y0, int x1, int y1, int r, int g, int b) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(img.h, y1); y++)
    for (int x = std::max(0, x0); x < std::min(img.w, x1); x++) {
      const uint8_t* p = img.at(x, y);
      n += std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
    }
  return n;
}

// 1,500 airports over the states, 60 of them in Alaska, one of them Manley Hot Springs.
std::string airports() {
  static const char* states[] = {"TX", "CA", "WA", "CO", "FL", "NY", "OR", "MT"};
  std::string t = "code,name,city,state,lat,lon,elevation\n";
  unsigned seed = 27;
  auto rnd = [&](int m) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 8) % (unsigned)m);
  };
  for (int i = 0; i < 1500; i++) {
    bool ak = i % 25 == 7;
    std::string code = std::string(1, (char)('A' + i % 26)) + (char)('A' + (i / 26) % 26) + (char)('A' + i / 676);
    std::string name = i == 757 ? "Manley Hot Springs" : "Field " + std::to_string(i);
    int lat = ak ? 55 + rnd(15) : 26 + rnd(22), lon = ak ? -165 + rnd(30) : -124 + rnd(55);
    t += code + ",\"" + name + " Airport\",City " + std::to_string(i) + "," + (ak ? "AK" : states[i % 8]) + "," +
         std::to_string(lat) + "." + std::to_string(rnd(100)) + "," + std::to_string(lon) + "." +
         std::to_string(rnd(100)) + "," + (i % 50 == 3 ? "" : std::to_string(rnd(3000))) + "\n";
  }
  return t;
}

class WhereE2E : public ::testing::Test {
 protected:
  void SetUp() override { VT_REQUIRE(x.start(), "Xvfb is not installed or does not start"); }
  vt::XServer x;
};
}  // namespace

TEST_F(WhereE2E, AScriptSelectsByValueFindsByNameAndTheHudCountsTheSelection) {
  std::string exe = vt::privateCopy(kVesk, "where-e2e");
  std::string dir = exe.substr(0, exe.rfind('/') + 1);
  std::string table = dir + "airports.csv";
  std::ofstream(table, std::ios::binary) << airports();
  std::ofstream(dir + "script.txt", std::ios::binary) << "sel where state=AK\n"
                                                          "sel where stat=AK\n"
                                                          "sel where elevation>=0 and (state=AK or\n"
                                                          "sel where state=ak and elevation<1000\n"
                                                          "find manley\n"
                                                          "sel where state=AK\n";
  std::vector<std::string> env = {x.env(), "VESK_FRAMES=40", "VESK_SCREENSHOT_AT=30", "LIBGL_ALWAYS_SOFTWARE=1",
                                  "VESK_CONSOLE=" + dir + "script.txt"};
  auto r = vt::runProcess({exe, "-f", table}, env, "", 120);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const char* said[] = {
      "sel where state=AK: 60 of 1500 rows of airports.csv, 60 pins selected",
      "err 4950 - sel where stat=AK: no column \"stat\" in the table (columns: code, name, city, state, lat, lon, "
      "elevation), nothing changed",
      "err 4951 - sel where elevation>=0 and (state=AK or: a column name expected at the end, nothing changed",
      "sel where state=ak and elevation<1000: ",
      "find manley: 1 node",
      "fit: 1 selected trees framed",
  };
  size_t at = 0;
  for (const char* s : said) {
    size_t p = r.out.find(s, at);
    ASSERT_NE(p, std::string::npos) << s << "\n" << r.out.substr(at);
    at = p;
  }
  // The last line selected the Alaskan pins again: the HUD says how many, bottom right.
  std::vector<std::string> shots = vt::screenshots(r.out);
  ASSERT_EQ(shots.size(), 1u) << r.out;
  vt::Image img;
  ASSERT_TRUE(vt::loadImage(shots[0], &img)) << shots[0];
  EXPECT_GT(colourPixels(img, img.w - 140, 0, img.w, 30, 255, 220, 90), 150) << "the \"60 selected\" panel";
  std::string rm = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
}

// One broad pin fills the upper middle of the window once the load frames it: a click there is on it.
TEST_F(WhereE2E, AClickOnAPinOpensItsCardAndEscPutsItAway) {
  VT_REQUIRE(!vt::programPath("xdotool").empty(), "xdotool is not installed");
  std::string exe = vt::privateCopy(kVesk, "card-e2e");
  std::string dir = exe.substr(0, exe.rfind('/') + 1);
  std::string table = dir + "one.csv";
  std::ofstream(table, std::ios::binary) << "code,name,note,wide\n"
                                            "MLY,\"Manley Hot Springs\",\"two\nlines, \"\"quoted\"\"\",9\n";
  std::ofstream(dir + "one.map.csv", std::ios::binary)
      << "column,attribute,range\ncode,title,\nwide,scale_x,raw\nwide,scale_y,raw\nwide,scale_z,raw\n";
  auto script = [&](const std::string& window) {
    std::this_thread::sleep_for(std::chrono::seconds(4));  // the load and its glide
    vt::WindowBox box;
    if (!vt::windowBox(x.display(), window, &box)) return std::string("no window box");
    // The pin stands from the middle of the window up: its body, a little left of the middle.
    std::string cx = std::to_string(box.width * 455 / 960), cy = std::to_string(box.height * 130 / 540);
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"mousemove", "--window", window, cx, cy, "click", "1"}, {"key", "F4"}, {"key", "Escape"}, {"key", "F4"}}) {
      std::string failed = vt::xdotool(x, step);
      if (!failed.empty()) return failed;
      std::this_thread::sleep_for(std::chrono::milliseconds(900));
    }
    return std::string();
  };
  std::string failure;
  auto r = vt::runDriven(exe, x, {}, script, 120, &failure, {"-f", table});
  ASSERT_EQ(failure, "") << r.out;
  std::vector<std::string> shots = vt::screenshots(r.out);
  ASSERT_EQ(shots.size(), 2u) << r.out;
  EXPECT_NE(r.out.find("Save Screenshot"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FullScreen Window"), std::string::npos) << "Esc went to the card, not to full screen";
  vt::Image open, closed;
  ASSERT_TRUE(vt::loadImage(shots[0], &open)) << shots[0];
  ASSERT_TRUE(vt::loadImage(shots[1], &closed)) << shots[1];
  // The card's outline and heading (and nothing else of that colour but the "1 selected" line).
  int withCard = colourPixels(open, 170, 40, open.w, open.h, 255, 220, 90);
  int without = colourPixels(closed, 170, 40, closed.w, closed.h, 255, 220, 90);
  EXPECT_GT(withCard - without, 300) << withCard << " vs " << without;
  std::string rm = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
}
