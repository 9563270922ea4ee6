// The real program given JSON records with "-f": an array of objects shows its pins in the
// rendered frame where the empty scene has none, and in the same run a file that holds no records
// and a file of lines with a broken one say so in numbered lines without stopping the others.
#include "test_support.h"  // before Xlib-using headers: its macros clash with GoogleTest's names

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "../gl/gl_image.h"

static const std::string kVesk = VESK_BINARY;

class JsonTableE2E : public ::testing::Test {
 protected:
  void SetUp() override { VT_REQUIRE(x.start(), "Xvfb is not installed or does not start"); }
  vt::XServer x;
};

TEST_F(JsonTableE2E, AnArrayOfRecordsShowsItsPinsAndBadFilesSayWhy) {
  std::string exe = vt::privateCopy(kVesk, "json-e2e");
  ASSERT_FALSE(exe.empty());
  std::string dir = exe.substr(0, exe.size() - 4);  // the copy's folder, separator kept
  {
    std::ofstream out(dir + "stations.json", std::ios::binary);
    out << "[\n";
    int n = 0;
    for (int i = 0; i <= 12; i++)
      for (int j = 0; j <= 6; j++, n++)
        out << (n ? ",\n" : "") << "  {\"station\": \"Station " << n << ", east\", \"pos\": {\"lon\": " << i * 30 - 180
            << ", \"lat\": " << j * 30 - 90 << "}, \"alt\": " << (i + j) % 4 << ", \"kind\": \""
            << (n % 3 == 0 ? "rain" : n % 3 == 1 ? "wind" : "sun") << "\", \"ok\": true}";
    out << "\n]\n";
  }
  std::ofstream(dir + "geo.json", std::ios::binary) << R"({"type": "FeatureCollection", "features": []})";
  std::ofstream(dir + "log.ndjson", std::ios::binary) << "{\"at\": 1, \"msg\": \"start\"}\n"
                                                         "{\"at\": 2, \"msg\": \"cut\n"
                                                         "{\"at\": 3, \"msg\": \"end\"}\n";
  std::vector<std::string> env = {x.env(), "VESK_FRAMES=40", "VESK_SCREENSHOT_AT=30", "LIBGL_ALWAYS_SOFTWARE=1"};
  auto empty = vt::runProcess({exe}, env, "", 90);
  ASSERT_EQ(empty.exitCode, 0) << empty.out << empty.err;
  auto loaded = vt::runProcess({exe, "-f", dir + "geo.json", "-f", dir + "log.ndjson", "-f", dir + "stations.json"},
                               env, "", 90);
  ASSERT_EQ(loaded.exitCode, 0) << loaded.out << loaded.err;
  EXPECT_EQ(loaded.signal, 0);
  const std::string& out = loaded.out;
  EXPECT_NE(out.find("err 4941 - geo.json is not a list of records: it holds an object with keys type, features, "
                     "nothing loaded\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("err 4942 - log.ndjson record 2 (line 2, column 21): the record ends before it is complete, record skipped\n"), std::string::npos) << out;
  EXPECT_NE(out.find("table log.ndjson: 2 pins\n"), std::string::npos) << out;
  EXPECT_NE(out.find("table stations.json: 91 pins\n"), std::string::npos) << out;
  EXPECT_NE(out.find("pos.lon -> translate_x"), std::string::npos) << out;
  EXPECT_EQ(vt::readFile(dir + "stations.map.csv"),
            "column,attribute,range\r\nstation,title,\r\npos.lon,translate_x,\r\npos.lat,translate_y,\r\n"
            "alt,translate_z,\r\nkind,color_index,palette\r\n");
  // Only the lines above are the loads' failures.
  for (const char* code : {"err 4943", "err 496", "err 497", "err 498", "err 3459", "warn 494", "warn 496"})
    EXPECT_EQ(out.find(code), std::string::npos) << code << "\n" << out;

  vt::Image a, b;
  unsigned bpp = 0;
  ASSERT_TRUE(vt::loadImage(vt::screenshot(empty.out), &a, &bpp)) << empty.out;
  ASSERT_TRUE(vt::loadImage(vt::screenshot(out), &b, &bpp)) << out;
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
