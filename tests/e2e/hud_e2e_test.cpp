// The heads-up display in the real program: a screenshot at HUD level 2 shows the panel column at
// the top left; after stepping the level round to 0 (M four times) a screenshot shows none.
#include "test_support.h"
#include "x11_support.h"

#include <FreeImage.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

static const std::string kVesk = VESK_BINARY;

// Pixels brighter than the black background in the top left block above the grid's reach.
static int litPixelsTopLeft(const std::string& file) {
  FIBITMAP* img = FreeImage_Load(FIF_TIFF, file.c_str(), 0);
  if (!img) return -1;
  int lit = 0;
  unsigned h = FreeImage_GetHeight(img);
  for (unsigned y = h - 95; y < h - 5; y++)  // FreeImage rows run bottom up
    for (unsigned x = 5; x < 147; x++) {
      RGBQUAD c = {};
      FreeImage_GetPixelColor(img, x, y, &c);
      if (c.rgbRed + c.rgbGreen + c.rgbBlue > 60) lit++;
    }
  FreeImage_Unload(img);
  return lit;
}

TEST(HudE2E, LevelTwoShowsThePanelColumnAndLevelZeroNone) {
  VT_REQUIRE(!vt::programPath("xdotool").empty(), "xdotool is not installed");
  vt::XServer x;
  VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
  std::string failure;
  auto script = [&](const std::string&) {
    std::string failed = vt::xdotool(x, {"key", "--delay", "300", "F4", "m", "m", "m", "m", "F4"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return failed;
  };
  auto r = vt::runDriven(vt::privateCopy(kVesk, "hud-e2e"), x, {}, script, 120, &failure);
  ASSERT_EQ(failure, "") << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> shots;
  for (const std::string& line : vt::splitLines(r.out))
    if (line.rfind("Save Screenshot: ", 0) == 0) shots.push_back(line.substr(17));
  ASSERT_EQ(shots.size(), 2u) << r.out;
  EXPECT_GT(litPixelsTopLeft(shots[0]), 500);  // compass, tilt and coordinate panels
  EXPECT_EQ(litPixelsTopLeft(shots[1]), 0);
}
