// The real program given anyone's CSV of records with "-f": it prints the mapping it chose,
// writes the mapping file beside the table, and the pins show in the rendered frame where the
// empty scene has none.
#include "test_support.h"  // before Xlib-using headers: its macros clash with GoogleTest's names

#include <cstdio>
#include <fstream>
#include <string>

#include "../gl/gl_image.h"

static const std::string kVesk = VESK_BINARY;

class PlainTableE2E : public ::testing::Test {
 protected:
  void SetUp() override { VT_REQUIRE(x.start(), "Xvfb is not installed or does not start"); }
  vt::XServer x;
};

TEST_F(PlainTableE2E, ATableOfRecordsShowsItsPins) {
  std::string exe = vt::privateCopy(kVesk, "plain-e2e");
  ASSERT_FALSE(exe.empty());
  std::string dir = exe.substr(0, exe.size() - 4);  // the copy's folder, separator kept
  std::string table = dir + "stations.csv";
  {
    std::ofstream out(table, std::ios::binary);
    out << "station,lon,lat,alt,kind\r\n";
    int n = 0;
    for (int i = 0; i <= 12; i++)
      for (int j = 0; j <= 6; j++, n++)
        out << "\"Station " << n << ", east\"," << i * 30 - 180 << "," << j * 30 - 90 << "," << (i + j) % 4 << ","
            << (n % 3 == 0 ? "rain" : n % 3 == 1 ? "wind" : "sun") << "\r\n";
  }
  std::vector<std::string> env = {x.env(), "VESK_FRAMES=40", "VESK_SCREENSHOT_AT=30", "LIBGL_ALWAYS_SOFTWARE=1"};
  auto empty = vt::runProcess({exe}, env, "", 90);
  ASSERT_EQ(empty.exitCode, 0) << empty.out << empty.err;
  auto loaded = vt::runProcess({exe, "-f", table}, env, "", 90);
  ASSERT_EQ(loaded.exitCode, 0) << loaded.out << loaded.err;
  // No line of the load's own failures (a database that cannot be reached at start-up is not ours).
  for (const char* code : {"err 496", "err 497", "err 498", "err 3459", "warn 496"})
    EXPECT_EQ(loaded.out.find(code), std::string::npos) << code << "\n" << loaded.out;
  EXPECT_NE(loaded.out.find("lon -> translate_x"), std::string::npos) << loaded.out;
  EXPECT_NE(loaded.out.find("table stations.csv: 91 pins"), std::string::npos) << loaded.out;
  EXPECT_EQ(vt::readFile(dir + "stations.map.csv"),
            "column,attribute,range\r\nstation,title,\r\nlon,translate_x,\r\nlat,translate_y,\r\n"
            "alt,translate_z,\r\nkind,color_index,palette\r\n");

  vt::Image a, b;
  unsigned bpp = 0;
  ASSERT_TRUE(vt::loadImage(vt::screenshot(empty.out), &a, &bpp)) << empty.out;
  ASSERT_TRUE(vt::loadImage(vt::screenshot(loaded.out), &b, &bpp)) << loaded.out;
  ASSERT_EQ(a.w, b.w);
  ASSERT_EQ(a.h, b.h);
  // The pins stand over the whole grid: the frames differ in its left, middle and right thirds.
  int differ[3] = {0, 0, 0};
  for (int y = 0; y < a.h; y++)
    for (int xx = 0; xx < a.w; xx++) {
      const uint8_t* p = a.at(xx, y);
      const uint8_t* q = b.at(xx, y);
      if (abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 60) differ[xx * 3 / a.w]++;
    }
  EXPECT_GT(differ[0], 100);
  EXPECT_GT(differ[1], 100);
  EXPECT_GT(differ[2], 100);
  std::string rm = "rm -rf '" + exe.substr(0, exe.size() - 5) + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
}

// A batch render of a table bigger than a few frames can load: the frame count starts when the
// load has ended, so the screenshot shows every pin, and the run ends by itself with exit 0.
TEST_F(PlainTableE2E, BatchFramesCountFromTheEndOfTheLoad) {
  std::string exe = vt::privateCopy(kVesk, "plain-batch-e2e");
  ASSERT_FALSE(exe.empty());
  std::string dir = exe.substr(0, exe.size() - 4);
  std::string table = dir + "big.csv";
  {
    std::ofstream out(table, std::ios::binary);
    out << "longitude,latitude,value\n";
    for (int i = 0; i < 400000; i++) out << (i % 1000) * 0.36 - 180 << "," << (i / 1000) * 0.45 - 90 << "," << i % 97 << "\n";
  }
  // Two frames would cut any load of this size short if they counted from the start.
  std::vector<std::string> env = {x.env(), "VESK_FRAMES=3", "VESK_SCREENSHOT_AT=2", "LIBGL_ALWAYS_SOFTWARE=1"};
  auto r = vt::runProcess({exe, "-f", table}, env, "", 120);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("table big.csv: 400000 pins"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("warn 7220"), std::string::npos) << r.out;  // never cancelled
  EXPECT_NE(vt::screenshot(r.out), "") << r.out;
  // A bad limit is said, and ignored.
  env.push_back("VESK_TIMEOUT=soon");
  auto bad = vt::runProcess({exe}, env, "", 120);
  EXPECT_EQ(bad.exitCode, 0) << bad.out;
  EXPECT_NE(bad.out.find("warn 4235 - VESK_TIMEOUT is not a number of seconds: soon"), std::string::npos) << bad.out;
  std::string rm = "rm -rf '" + exe.substr(0, exe.size() - 5) + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
}
