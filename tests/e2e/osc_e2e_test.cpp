// The real program driven over OSC: UDP datagrams to 127.0.0.1 from an encoder written for the
// test, the window on a private X server; the oracle is what it prints, the files it saves and
// the pictures it takes.
#include "test_support.h"  // before Xlib-using headers: its macros clash with GoogleTest's names
#include "x11_support.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <thread>

#include "../gl/gl_image.h"
#include "osc_send.h"

namespace {

using vt::OscArg;

const std::string kVesk = VESK_BINARY;

using vt::readFile;

// The process running the program at `path` (our private copy: no other process runs it).
int pidOf(const std::string& path) {
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  int pid = -1;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    char exe[PATH_MAX];
    ssize_t n = readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    exe[n] = '\0';
    if (path == exe) {
      pid = atoi(e->d_name);
      break;
    }
  }
  closedir(proc);
  return pid;
}

// True when a UDP socket can be bound to 127.0.0.1:port (nobody holds it).
bool portFree(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = bind(fd, (sockaddr*)&a, sizeof a) == 0;
  close(fd);
  return ok;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

class OscE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
    app = vt::privateCopy(kVesk, "osc-e2e");
    ASSERT_FALSE(app.empty());
    dir = app.substr(0, app.size() - 5);
    port = vt::freeUdpPort();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(tx.ok());
  }
  void TearDown() override {
    if (!dir.empty()) {
      std::string rm = "rm -rf '" + dir + "'";
      if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    }
  }
  // Runs the program without a frame limit; once its window shows, `script` sends and types,
  // then the window is closed. *failure gets what went wrong in the script.
  vt::ProcResult run(std::vector<std::string> args, const std::function<std::string()>& script, std::string* failure) {
    std::thread driver([&] {
      std::string win;
      for (int i = 0; i < 200 && win.empty(); i++) {
        win = vt::findWindowNamed(x.display(), "Vesk");
        if (win.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      *failure = win.empty() ? "the window never appeared" : script();
      std::this_thread::sleep_for(std::chrono::seconds(1));  // the frames that apply the last messages
      for (int i = 0; i < 100 && !vt::closeWindowNamed(x.display(), "Vesk"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    args.insert(args.begin(), app);
    vt::ProcResult r = vt::runProcess(args, {x.env(), "LIBGL_ALWAYS_SOFTWARE=1", "VESK_FRAMES="}, "", 180);
    driver.join();
    return r;
  }
  std::string send(const std::string& address, const std::vector<OscArg>& args, double pause = 0.3) {
    if (!tx.send(port, vt::oscMessage(address, args))) return "send failed: " + address;
    std::this_thread::sleep_for(std::chrono::duration<double>(pause));
    return "";
  }
  // Shift+1: the scene set vesk0001 with its globals file and its thumbnail.
  std::string saveSet() {
    if (!vt::haveProgram("xdotool")) return "xdotool is not installed";
    std::string e = vt::xdotool(x, {"search", "--sync", "--onlyvisible", "--name", "^Vesk$", "windowfocus", "--sync", "%1"});
    if (e.empty()) e = vt::xdotool(x, {"key", "--clearmodifiers", "shift+1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return e;
  }
  // The thumbnail's corner: the background colour.
  bool cornerOfThumbnail(uint8_t rgb[3]) {
    vt::Image img;
    unsigned bpp = 0;
    if (!vt::loadImage(dir + "/usr/images/vesk0001.tiff", &img, &bpp)) return false;
    const uint8_t* p = img.at(2, 2);
    for (int k = 0; k < 3; k++) rgb[k] = p[k];
    return true;
  }
  std::string portText() const { return std::to_string(port); }
  std::string saveSetIfAble() { return vt::haveProgram("xdotool") ? saveSet() : std::string(); }

  vt::XServer x;
  std::string app, dir;
  int port = 0;
  vt::OscSender tx;
};

TEST_F(OscE2E, ButtonsIssueTheirCommandsAndFader2TurnsTheBackgroundGreen) {
  VT_REQUIRE(vt::haveProgram("xdotool"), "xdotool is not installed");
  std::string failure;
  vt::ProcResult r = run({"-p", "0", portText(), "-n", "gv_osc,1,osc_trace,i,1"}, [&] {
    std::string e = send("/2/push7", {OscArg::F(0.0f)});  // a release: nothing
    e += send("/2/push1", {OscArg::I(1)});                // camera mode
    e += send("/1/fader2", {OscArg::F(0.5f)});
    return e + saveSet();
  }, &failure);
  ASSERT_EQ(failure, "") << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("OSC listener port RX: " + portText() + "  TX: 0"), std::string::npos) << r.out;
  EXPECT_EQ(countOf(r.out, "RX OSC : /2/push7"), 1) << r.out;
  EXPECT_EQ(r.out.find("FullScreen Window"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mode: Camera"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RX OSC : /1/fader2"), std::string::npos) << r.out;
  std::string globals = readFile(dir + "/usr/csv/vesk0001globals.csv");
  EXPECT_NE(globals.find("\"background_rgba\",\"ffff\",0,\"\",\"\",\"0.000000,0.500000,0.000000,1.000000\""),
            std::string::npos)
      << globals;
  uint8_t rgb[3];
  ASSERT_TRUE(cornerOfThumbnail(rgb)) << r.out;
  EXPECT_LE(rgb[0], 2);
  EXPECT_NEAR(rgb[1], 128, 2);
  EXPECT_LE(rgb[2], 2);
}

TEST_F(OscE2E, Push7TogglesFullScreenOnPressOnlyAndTheXYPadRecolours) {
  VT_REQUIRE(vt::haveProgram("xdotool"), "xdotool is not installed");
  std::string failure;
  vt::ProcResult r = run({"-o", "127.0.0.1", "9000", "127.0.0.1", portText()}, [&] {
    // The switch to full screen gets a longer pause than the other messages before the release
    // follows.
    std::string e = send("/2/push7", {OscArg::F(1.0f)}, 1.0);
    e += send("/2/push7", {OscArg::F(0.0f)});
    e += send("/3/xy", {OscArg::F(0.2f), OscArg::F(0.2f)});
    e += send("/3/xy", {OscArg::F(0.5f), OscArg::F(0.2f)});  // a jump: hue 0.5, lightness 0.2
    return e + saveSet();
  }, &failure);
  ASSERT_EQ(failure, "") << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("OSC listener port RX: " + portText() + "  TX: 9000"), std::string::npos) << r.out;
  // One press and one release must give exactly one switch; a release that also toggled would
  // print the exit line checked next.
  EXPECT_EQ(countOf(r.out, "FullScreen Window"), 1) << r.out;
  EXPECT_EQ(r.out.find("Exit FullScreen"), std::string::npos) << r.out;
  // Each of the two pad messages must recolour once, the jump included.
  EXPECT_EQ(countOf(r.out, "back_color_rgba: 1"), 2) << r.out;
  uint8_t rgb[3];
  ASSERT_TRUE(cornerOfThumbnail(rgb)) << r.out;
  EXPECT_LE(rgb[0], 2);
  // Hue 0.5 is cyan. At lightness 0.2 and full saturation, green and blue are 2 * 0.2 = 0.4 and
  // red is 0, and 0.4 * 255 = 102.
  EXPECT_NEAR(rgb[1], 102, 2);
  EXPECT_NEAR(rgb[2], 102, 2);
}

TEST_F(OscE2E, ARepeatedReceivePortOpensOneSocketAndAppliesEachMessageOnce) {
  std::string failure;
  vt::ProcResult r = run({"-p", "0", portText(), "-o", "127.0.0.1", "7000", "127.0.0.1", portText(), "-n",
                          "gv_osc,1,osc_trace,i,1"},
                         [&] { return send("/1/fader1", {OscArg::F(0.25f)}); }, &failure);
  ASSERT_EQ(failure, "") << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(countOf(r.out, "err 3231 - OSC redundant RX port: " + portText()), 1) << r.out;
  EXPECT_EQ(countOf(r.out, "OSC listener port RX: " + portText()), 2) << r.out;
  EXPECT_EQ(countOf(r.out, "RX OSC : /1/fader1"), 1) << r.out;
  EXPECT_EQ(r.out.find("unknown console flag"), std::string::npos) << r.out;
}

TEST_F(OscE2E, NoReceivePortNoListenerAndDashNSetsAnySetting) {
  std::string failure;
  // The same flag is given in both its forms, as five separate arguments and as one argument
  // joined by commas. Neither may be reported as unknown.
  vt::ProcResult r = run({"-n", "gv_gl", "1", "back_color_r", "f", "0.5", "-n", "gv_osc,1,osc_sender_check,i,1"},
                         [&] { return std::string(); }, &failure);
  ASSERT_EQ(failure, "") << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("OSC listener off: rx_port 0"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("OSC listener port RX"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("unknown console flag"), std::string::npos) << r.out;
  // Matches every error number that begins with 325, not one code.
  EXPECT_EQ(r.out.find("err 325"), std::string::npos) << r.out;
}

// A hundred thousand damaged datagrams: the program keeps running and still obeys, its scene
// is the one a quiet run saves, and the log reports the flood in a bounded number of lines.
TEST_F(OscE2E, AHundredThousandDamagedDatagramsLeaveItRunningAndTheSceneAsItWas) {
  VT_REQUIRE(vt::haveProgram("xdotool"), "xdotool is not installed");
  std::string failure;
  vt::ProcResult quiet = run({"-p", "0", portText()}, [&] { return saveSet(); }, &failure);
  ASSERT_EQ(failure, "") << quiet.out;
  ASSERT_EQ(quiet.exitCode, 0) << quiet.out << quiet.err;
  std::string csv = dir + "/usr/csv/";
  std::string quietNodes = readFile(csv + "vesk0001node.csv"), quietGlobals = readFile(csv + "vesk0001globals.csv");
  ASSERT_FALSE(quietNodes.empty());
  for (const char* kind : {"globals", "node", "tag", "textures", "models"}) unlink((csv + "vesk0001" + kind + ".csv").c_str());

  vt::ProcResult r = run({"-p", "0", portText(), "-n", "gv_osc,1,osc_trace,i,1"}, [&] {
    std::mt19937 rng(99);
    for (int k = 0; k < 100000; k++) {
      if (!tx.send(port, vt::oscDamagedDatagram(rng))) return std::string("send failed");
      if (k % 200 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string e = saveSet();
    return e + send("/2/push1", {OscArg::F(1.0f)}, 0.5);  // still listening
  }, &failure);
  ASSERT_EQ(failure, "") << r.out.substr(0, 4000);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.out.find("mode: Camera"), std::string::npos);
  EXPECT_EQ(countOf(r.out, "RX OSC : "), 1);  // the probe only
  std::string nodes = readFile(csv + "vesk0001node.csv");
  EXPECT_EQ(vt::splitLines(nodes).size(), vt::splitLines(quietNodes).size());
  EXPECT_EQ(readFile(csv + "vesk0001globals.csv"), quietGlobals);
  int malformedLines = countOf(r.out, "err 3236 - OSC port " + portText() + ": malformed datagram");
  EXPECT_GT(malformedLines, 0);
  EXPECT_LT(malformedLines, 300);
  EXPECT_NE(r.out.find("OSC port " + portText() + ": "), std::string::npos);  // the summary at the end
}

// Ctrl-C (SIGINT to the process): the listener's socket is closed, as one line says, and the
// program runs on; the window still closes cleanly.
TEST_F(OscE2E, CtrlCClosesTheListenerAndTheProgramRunsOn) {
  std::string failure;
  bool freedAfter = false, heldBefore = false;
  vt::ProcResult r = run({"-p", "0", portText()}, [&] {
    std::string e = send("/1/fader1", {OscArg::F(0.25f)}, 0.5);
    int pid = pidOf(app);
    if (pid <= 0) return e + "no process runs " + app;
    heldBefore = !portFree(port);
    if (kill(pid, SIGINT) != 0) return e + "kill failed";
    for (int k = 0; k < 50 && !freedAfter; k++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      freedAfter = portFree(port);
    }
    e += send("/1/fader1", {OscArg::F(0.75f)}, 0.5);  // nobody hears this one
    return e + saveSetIfAble();
  }, &failure);
  ASSERT_EQ(failure, "") << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_TRUE(heldBefore) << r.out;
  EXPECT_TRUE(freedAfter) << r.out;
  EXPECT_EQ(countOf(r.out, "OSC stopped by Ctrl-C: receive port " + portText() +
                               " closed, nothing more is heard; Ctrl-C again ends the program\n"),
            1)
      << r.out;
  if (vt::haveProgram("xdotool")) {
    std::string globals = readFile(dir + "/usr/csv/vesk0001globals.csv");
    EXPECT_NE(globals.find("\"background_rgba\",\"ffff\",0,\"\",\"\",\"0.250000,"), std::string::npos) << globals;
  }
}

// A flood of "new" with the trace off: no line per message, a few pins a frame, the drops said
// in a line now and then; the window keeps drawing and closes cleanly.
TEST_F(OscE2E, AFloodOfNewPrintsNoLinePerMessageAndMakesAFewPinsAFrame) {
  std::string failure;
  const int kSent = 3000;
  vt::ProcResult r = run({"-p", "0", portText()}, [&] {
    std::string msg = vt::oscMessage("/2/push13", {OscArg::F(1.0f)});
    for (int k = 0; k < kSent; k++) {
      if (!tx.send(port, msg)) return std::string("send failed");
      if (k % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return std::string();
  }, &failure);
  ASSERT_EQ(failure, "") << r.out.substr(0, 4000);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* perMessage : {"RX OSC", "OSC elementB", "OSC Address"})
    EXPECT_EQ(r.out.find(perMessage), std::string::npos) << perMessage;
  EXPECT_GT(countOf(r.out, " level: "), 0) << r.out.substr(0, 4000);  // the new nodes' own lines
  int drops = countOf(r.out, "warn 3243 - OSC: ");
  EXPECT_GE(drops, 1) << r.out.substr(0, 4000);
  EXPECT_LE(drops, 20);
  EXPECT_NE(r.out.find("node-making commands dropped in all (at most 4 a frame)\n"), std::string::npos);
  EXPECT_LT((int)vt::splitLines(r.out).size(), kSent / 2) << r.out.substr(0, 4000);
}

}  // namespace
