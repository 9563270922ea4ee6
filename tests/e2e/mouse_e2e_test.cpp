// The real program driven with the mouse through xdotool on a private X server: a click on a pin,
// a click on the white background, and a region drag with the Select tool from the HUD.
#include "test_support.h"
#include "x11_support.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

static const std::string kVesk = VESK_BINARY;

namespace {

// One step of a script: xdotool arguments, then a pause for the frames that act on them.
struct Step {
  std::vector<std::string> args;
  double pause;
};

class MouseE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE(!vt::programPath("xdotool").empty(), "xdotool is not installed");
    VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
  }

  // Starts the program and runs the steps on its window ("%W" is the window id), then closes it.
  vt::ProcResult run(const std::vector<Step>& steps, std::string* failure, std::string* appDir = nullptr) {
    auto script = [&](const std::string& window) {
      for (const Step& s : steps) {
        std::vector<std::string> args;
        for (const std::string& a : s.args) args.push_back(a == "%W" ? window : a);
        std::string failed = vt::xdotool(x, args);
        if (!failed.empty()) return failed;
        std::this_thread::sleep_for(std::chrono::duration<double>(s.pause));
      }
      return std::string();
    };
    std::string exe = vt::privateCopy(kVesk, "mouse-e2e");
    if (appDir) *appDir = exe.substr(0, exe.rfind('/'));
    return vt::runDriven(exe, x, {}, script, 120, failure);
  }

  vt::XServer x;
};

// The selected column of every pin row of a saved node table, in file order.
std::vector<int> pinSelection(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<int> out;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::string id, type, data, selected;
    if (!std::getline(row, id, ',') || !std::getline(row, type, ',') || !std::getline(row, data, ',') ||
        !std::getline(row, selected, ','))
      continue;
    if (type == "5") out.push_back(std::stoi(selected));
  }
  return out;
}

int newPinId(const std::string& out) {
  std::smatch m;
  return std::regex_search(out, m, std::regex("New pin id: *([0-9]+)")) ? std::stoi(m[1]) : -1;
}

}  // namespace

// A new pin is what the camera glides to, so it stands in the middle of the window. Camera mode
// makes the camera active; the click then picks the pin, prints its summary and makes it active.
TEST_F(MouseE2E, ClickOnAPinPrintsItsSummaryAndTheBackgroundPicksNothing) {
  std::string failure;
  auto r = run({{{"key", "n"}, 3.0},
                {{"key", "c"}, 0.5},
                {{"mousemove", "--window", "%W", "480", "300", "click", "1"}, 0.7},
                {{"key", "b"}, 0.5},
                {{"mousemove", "--window", "%W", "900", "500", "click", "1"}, 0.7}},
               &failure);
  ASSERT_EQ(failure, "") << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  int id = newPinId(r.out);
  ASSERT_GT(id, 0) << r.out;
  std::string camera = "camera id: 2";
  size_t after = r.out.find(camera);
  ASSERT_NE(after, std::string::npos) << r.out;
  std::smatch m;
  std::string rest = r.out.substr(after);
  ASSERT_TRUE(std::regex_search(rest, m, std::regex("pin +level: 1 +id: ([0-9]+)"))) << rest;
  EXPECT_EQ(std::stoi(m[1]), id);
  // The background click after "Background White" picks nothing: no summary follows it.
  size_t white = r.out.find("Background White");
  ASSERT_NE(white, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("level:", white), std::string::npos) << r.out.substr(white);
}

// The HUD's "Select Region" button chooses the Select tool; a drag over the pins prints the
// region and selects them (the set saved next says so); a drag over empty space deselects them.
TEST_F(MouseE2E, SelectToolDragPrintsTheRegionAndSelectsThePinsInIt) {
  std::string failure, dir;
  std::vector<Step> steps = {{{"key", "n"}, 3.0},
                             {{"mousemove", "--window", "%W", "75", "183", "click", "1"}, 0.5},
                             {{"mousemove", "--window", "%W", "300", "150", "mousedown", "1"}, 0.3}};
  for (int s = 1; s <= 8; s++)
    steps.push_back({{"mousemove", "--window", "%W", std::to_string(300 + s * 50), std::to_string(150 + s * 35)}, 0.1});
  steps.push_back({{"mouseup", "1"}, 1.0});
  steps.push_back({{"key", "shift+1"}, 1.0});
  steps.push_back({{"mousemove", "--window", "%W", "820", "430", "mousedown", "1"}, 0.3});
  for (int s = 1; s <= 4; s++)
    steps.push_back({{"mousemove", "--window", "%W", std::to_string(820 + s * 20), std::to_string(430 + s * 15)}, 0.1});
  steps.push_back({{"mouseup", "1"}, 1.0});
  steps.push_back({{"key", "shift+2"}, 1.0});
  auto r = run(steps, &failure, &dir);
  ASSERT_EQ(failure, "") << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("tool: Select"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Region W:  400  H: -280"), std::string::npos) << r.out;
  // "n" made a root pin with one child pin; both stand in the middle of the window.
  std::vector<int> inRegion = pinSelection(dir + "/usr/csv/vesk0001node.csv");
  std::vector<int> outside = pinSelection(dir + "/usr/csv/vesk0002node.csv");
  EXPECT_EQ(inRegion, std::vector<int>({1, 1})) << r.out;
  EXPECT_EQ(outside, std::vector<int>({0, 0})) << r.out;
}
