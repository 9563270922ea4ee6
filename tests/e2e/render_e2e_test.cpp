// The real program renders a scene into a TIFF by itself: VESK_SCREENSHOT_AT with VESK_FRAMES
// takes the same path as the screenshot command, with no one at the keyboard.
#include "test_support.h"  // before Xlib-using headers: its macros clash with GoogleTest's names

#include <cstdio>
#include <string>

#include "../gl/gl_image.h"

static const std::string kVesk = VESK_BINARY;

static std::string privateCopy() { return vt::privateCopy(kVesk, "render-e2e"); }

// GoogleTest builds a new fixture object for each test, so the tests here don't share an X server.
class RenderE2E : public ::testing::Test {
 protected:
  void SetUp() override { VT_REQUIRE(x.start(), "Xvfb is not installed or does not start"); }
  vt::XServer x;
};

TEST_F(RenderE2E, ScreenshotAtAFrameWritesAnOpaqueTiffOfTheDefaultScene) {
  std::string exe = privateCopy();
  ASSERT_FALSE(exe.empty());
  // The screenshot frame, 20, has to come before the limit of 30, or the run would end without a
  // picture.
  auto r = vt::runProcess({exe}, {x.env(), "VESK_FRAMES=30", "VESK_SCREENSHOT_AT=20", "LIBGL_ALWAYS_SOFTWARE=1"},
                          "", 60);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("err: 2388"), std::string::npos) << r.out;
  for (const std::string& line : vt::splitLines(r.out)) {
    if (vt::isNoDatabaseLine(line)) continue;
    // With position 0, rfind can match only at the start of the line, so "err " further along does
    // not fail the test.
    EXPECT_NE(line.rfind("err ", 0), 0u) << line;
  }
  std::string file = vt::screenshot(r.out);
  ASSERT_FALSE(file.empty()) << r.out;
  // Cutting four characters drops the program's name and keeps the slash; the cut of five below
  // drops the slash too.
  EXPECT_EQ(file.rfind(exe.substr(0, exe.size() - 4) + "usr/images/vesk", 0), 0u) << file;
  EXPECT_EQ(file.substr(file.size() - 5), ".tiff");
  vt::Image img;
  unsigned bpp = 0;
  ASSERT_TRUE(vt::loadImage(file, &img, &bpp)) << file;
  // The folder holds the TIFF, so it is removed only once the pixels are in img.
  std::string rm = "rm -rf '" + exe.substr(0, exe.size() - 5) + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
  EXPECT_EQ(img.w, 960);
  EXPECT_EQ(img.h, 540);
  int transparent = 0, blueUpper = 0, blueLower = 0;
  for (int y = 0; y < img.h; y++)
    for (int xx = 0; xx < img.w; xx++) {
      const uint8_t* p = img.at(xx, y);
      transparent += p[3] != 255;
      // With 540 rows the split is at 135: rows 136 to 539 count as blueUpper, rows 0 to 135 as
      // blueLower.
      if (p[2] > 40 && p[0] < 10 && p[1] < 10) (y > img.h / 4 ? blueUpper : blueLower)++;
    }
  EXPECT_EQ(transparent, 0);
  EXPECT_GT(blueUpper, 2000);  // the main grid ahead of the camera
  EXPECT_EQ(blueLower, 0);
  for (auto xy : {std::pair<int, int>{0, 0}, {959, 0}, {0, 539}, {959, 539}}) {
    const uint8_t* p = img.at(xy.first, xy.second);
    // The sum leaves room for a rounding step of one in each channel.
    EXPECT_LE(p[0] + p[1] + p[2], 3) << xy.first << "," << xy.second;  // black background
  }
}

TEST_F(RenderE2E, ABadScreenshotFrameIsAWarningAndNoScreenshot) {
  // This runs the built program in place, so there is no copy to remove.
  auto r = vt::runProcess({kVesk}, {x.env(), "VESK_FRAMES=5", "VESK_SCREENSHOT_AT=soon"}, "", 60);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("warn 4229 - VESK_SCREENSHOT_AT is not a frame number: soon"), std::string::npos) << r.out;
  EXPECT_TRUE(vt::screenshot(r.out).empty());
}
