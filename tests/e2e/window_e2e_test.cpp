// The real program's window on a private X server with no window manager: full screen and back
// puts the window where it was, and window sizes from settings files fit the screen.
#include "private_app.h"
#include "test_support.h"
#include "x11_support.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

static const std::string kVesk = VESK_BINARY;

namespace {

const char* kGlobalsHeader = "gv_globals_id,map_path,item_id,element,type,permisions,name,desc,value\r\n";

std::string sizeRow(const std::string& size) {
  return "4,\"gv_gl\",1,\"window_size_xy\",\"ii\",0,\"\",\"\",\"" + size + "\"\r\n";
}

bool has(const std::string& out, const std::string& s) { return out.find(s) != std::string::npos; }

class WindowE2E : public vt::PrivateAppTest {
 protected:
  WindowE2E() : PrivateAppTest(kVesk, "window-e2e", true) {}

  // Polls the window's box until `done` holds for it (or 10 s pass); the last box read.
  vt::WindowBox waitFor(const std::string& window, const std::function<bool(const vt::WindowBox&)>& done) {
    vt::WindowBox box;
    for (int i = 0; i < 200; i++) {
      if (vt::windowBox(x.display(), window, &box) && done(box)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return box;
  }
};

}  // namespace

// Esc enters full screen and Esc leaves it; twice over, the window ends where it began.
TEST_F(WindowE2E, FullScreenTwiceRestoresTheWindowsSizeAndPosition) {
  const vt::WindowBox start = {192, 64, 960, 540};  // the settings' defaults
  std::vector<vt::WindowBox> seen;
  auto script = [&](const std::string& window) -> std::string {
    seen.push_back(waitFor(window, [&](const vt::WindowBox& b) { return b == start; }));
    for (int round = 0; round < 2; round++) {
      if (std::string e = vt::xdotool(x, {"key", "Escape"}); !e.empty()) return e;
      seen.push_back(waitFor(window, [](const vt::WindowBox& b) { return b.width == 1280 && b.height == 1024; }));
      if (std::string e = vt::xdotool(x, {"key", "Escape"}); !e.empty()) return e;
      seen.push_back(waitFor(window, [&](const vt::WindowBox& b) { return b == start; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // frames after the move
      vt::WindowBox settled;
      vt::windowBox(x.display(), window, &settled);
      seen.push_back(settled);
    }
    return "";
  };
  std::string failure;
  auto r = vt::runDriven(app, x, {}, script, 120, &failure);
  ASSERT_EQ(failure, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].text(), start.text());
  for (size_t round = 0; round < 2; round++) {
    EXPECT_EQ(seen[1 + 3 * round].width, 1280) << round;  // full screen covers the screen
    EXPECT_EQ(seen[1 + 3 * round].height, 1024) << round;
    EXPECT_EQ(seen[2 + 3 * round].text(), start.text()) << round;
    EXPECT_EQ(seen[3 + 3 * round].text(), start.text()) << round;  // and stays there
  }
  size_t exits = 0;
  for (const std::string& line : vt::splitLines(r.out)) exits += line == "Exit FullScreen";
  EXPECT_EQ(exits, 2u) << r.out;
}

// Sizes X or the GL driver cannot take, from the start-up settings file and from one opened
// with -f: the window fits the screen, a numbered warning says so, the program runs on.
TEST_F(WindowE2E, WindowSizesFromSettingsFilesFitTheScreen) {
  struct Case {
    const char* size;
    bool dashF;
  } cases[] = {{"32767,32767", false}, {"65536,65536", false}, {"65535,65535", true}};
  for (const Case& c : cases) {
    std::string file = c.dashF ? dir + "/big.csv" : dir + "/usr/csv/veskglobals.csv";
    std::ofstream(file, std::ios::binary) << kGlobalsHeader << sizeRow(c.size);
    vt::WindowBox box;
    auto script = [&](const std::string& window) -> std::string {
      box = waitFor(window, [](const vt::WindowBox& b) { return b.width == 1280 && b.height == 1024; });
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // frames drawn at that size
      return "";
    };
    std::string failure;
    std::vector<std::string> args;
    if (c.dashF) args = {"-f", file};
    auto r = vt::runDriven(app, x, {}, script, 120, &failure, args);
    EXPECT_EQ(failure, "") << c.size;
    EXPECT_EQ(r.exitCode, 0) << c.size << "\n" << r.out << r.err;
    EXPECT_EQ(r.signal, 0) << c.size;
    std::string w = std::string(c.size).substr(0, std::string(c.size).find(','));
    EXPECT_TRUE(has(r.out, "warn 4221 - window size " + w + " x " + w + " does not fit, 1280 x 1024 used"))
        << c.size << "\n" << r.out;
    EXPECT_EQ(box.text(), "0,0 1280x1024") << c.size;  // fits and stays on the screen
    EXPECT_TRUE(has(r.out, "warn 4222 - window position 192, 64 leaves the window off the screen, 0, 0 used"))
        << r.out;
    std::remove(file.c_str());
  }
}
