// The real program driven from the keyboard with xdotool on a private X server: a new pin, its
// colour, the white background in a screenshot, and the lattice demo.
#include "test_support.h"
#include "x11_support.h"

#include <FreeImage.h>

#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

static const std::string kVesk = VESK_BINARY;

namespace {

class CtrlKeysE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE(!vt::programPath("xdotool").empty(), "xdotool is not installed");
    VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
  }

  // Starts the program, waits for its window, focuses it, types `keys` (xdotool key names),
  // waits `settle` seconds for the frames that act on them, then closes the window.
  vt::ProcResult runWithKeys(const std::vector<std::string>& keys, double settle, std::string* typed) {
    auto script = [&](const std::string&) {
      std::vector<std::string> args = {"key", "--clearmodifiers", "--delay", "150"};
      args.insert(args.end(), keys.begin(), keys.end());
      std::string failed = vt::xdotool(x, args);
      std::this_thread::sleep_for(std::chrono::duration<double>(settle));
      return failed;
    };
    return vt::runDriven(vt::privateCopy(kVesk, "keys-e2e"), x, {}, script, 120, typed);
  }

  vt::XServer x;
};

std::string lineWith(const std::string& out, const std::string& needle) {
  auto lines = vt::splitLines(out);
  int i = vt::findLine(lines, needle);
  return i < 0 ? std::string() : lines[(size_t)i];
}

}  // namespace

TEST_F(CtrlKeysE2E, NewPinColourWhiteBackgroundAndScreenshot) {
  std::string typed = "not run";
  auto r = runWithKeys({"n", "equal", "b", "F4"}, 2.0, &typed);
  ASSERT_EQ(typed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string pin = lineWith(r.out, "New pin id: ");
  ASSERT_FALSE(pin.empty()) << r.out;
  EXPECT_NE(pin.find(" level: 1"), std::string::npos) << pin;
  EXPECT_NE(r.out.find("color index:    1 RGB:   0 255   0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Background White\n"), std::string::npos) << r.out;
  // The screenshot follows the key presses in order, so it shows the white background.
  std::string shot = lineWith(r.out, "Save Screenshot: ");
  ASSERT_FALSE(shot.empty()) << r.out;
  EXPECT_LT(r.out.find("Background White"), r.out.find("Save Screenshot: "));
  std::string file = shot.substr(strlen("Save Screenshot: "));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
  FIBITMAP* img = FreeImage_Load(FIF_TIFF, file.c_str(), 0);
  ASSERT_NE(img, nullptr) << file;
  unsigned w = FreeImage_GetWidth(img), h = FreeImage_GetHeight(img);
  EXPECT_EQ(w, 960u);
  EXPECT_EQ(h, 540u);
  // The bottom corners: the HUD panels sit at the top and the grid in the middle.
  for (unsigned px : {2u, w - 3}) {
    RGBQUAD c = {};
    ASSERT_TRUE(FreeImage_GetPixelColor(img, px, 2, &c));
    EXPECT_GE(c.rgbRed, 250) << px;
    EXPECT_GE(c.rgbGreen, 250) << px;
    EXPECT_GE(c.rgbBlue, 250) << px;
  }
  FreeImage_Unload(img);
  unlink(file.c_str());
}

// The ids tell how many nodes the lattice made: a new pin before it, a new camera after it.
TEST_F(CtrlKeysE2E, SevenBuildsTheLattice) {
  std::string typed = "not run";
  auto r = runWithKeys({"n", "7", "n"}, 1.0, &typed);
  ASSERT_EQ(typed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string pin = lineWith(r.out, "New pin id: ");
  std::string camera = lineWith(r.out, "New camera id: ");
  ASSERT_FALSE(pin.empty()) << r.out;
  ASSERT_FALSE(camera.empty()) << r.out;
  int pinId = atoi(pin.c_str() + strlen("New pin id: "));
  int cameraId = atoi(camera.c_str() + strlen("New camera id: "));
  EXPECT_EQ(cameraId - pinId, 2 + 32 * 32 * 24 * 10);  // the pin, its child, then the lattice
  EXPECT_NE(r.out.find("mode: Camera\n"), std::string::npos);
}
