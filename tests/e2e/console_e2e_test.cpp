// The console through the real program: typed at the keyboard with xdotool, run from a
// VESK_CONSOLE script, and the open dialog of L with a recording chooser first on PATH and with
// no chooser at all (the in-window one, driven by the arrow keys).
#include "test_support.h"
#include "x11_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

// Exercises the command console and the open dialog, and judges each run by its log after the
// exit. Unattended tests name a command file in VESK_CONSOLE and let a frame count end the run.
// Keyboard tests pass runDriven a function that types the keys and returns an empty string, or the
// reason it failed. The fixture gives each test its own copy of the program, and the scripts and
// tables go into that copy's folder. A position in the log stands for time, so order is checked by
// comparing find() results.
static const std::string kVesk = VESK_BINARY;

namespace {

bool has(const std::string& out, const std::string& s) { return out.find(s) != std::string::npos; }

// The search resumes one character after a match, so overlapping matches count: "aa" is found
// twice in "aaa".
int countOf(const std::string& out, const std::string& s) {
  int n = 0;
  for (size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 1)) n++;
  return n;
}

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

bool waitFor(const std::function<bool()>& cond, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One more try after the deadline, so a condition that came true during the last 100 ms sleep
  // still counts.
  return cond();
}

// A tag file: small, and the loader names it when it reads it.
void writeTagFile(const std::string& path) {
  // The temporary stream closes at the end of this statement, so the file is complete on return.
  std::ofstream(path) << "id,record_id,table_id,title,description\r\n1,7000,0,\"A\",\"d\"\r\n2,7001,0,\"B\",\"e\"\r\n";
}

class ConsoleE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE(!vt::programPath("xdotool").empty(), "xdotool is not installed");
    VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
    exe = vt::privateCopy(kVesk, "console-e2e");
    ASSERT_FALSE(exe.empty());
    // Keeps the trailing slash: "/tmp/a/vesk" gives "/tmp/a/", so paths are built as app +
    // "usr/csv".
    app = exe.substr(0, exe.rfind('/') + 1);
  }
  void TearDown() override {
    std::error_code ec;
    // With an error_code a failed removal does not throw. app is still empty when SetUp stopped
    // before the copy was made.
    if (!app.empty()) std::filesystem::remove_all(app, ec);
  }
  // Sends the whole sequence in one xdotool call, 150 ms between keys, so the order holds. The
  // tests take an empty result as success.
  std::string keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"key", "--clearmodifiers", "--delay", "150"};
    args.insert(args.end(), names.begin(), names.end());
    return vt::xdotool(x, args);
  }
  vt::XServer x;
  std::string exe, app;
};

}  // namespace

TEST_F(ConsoleE2E, EnterNewEnterCreatesAPinAndEscLeaves) {
  // A driver that never ran leaves this text in place and fails the check for an empty string
  // below.
  std::string failed = "not run";
  auto r = vt::runDriven(exe, x, {}, [&](const std::string&) {
    std::string e = keys({"Return", "n", "e", "w", "Return", "Escape", "n"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return e;
  }, 120, &failed);
  ASSERT_EQ(failed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Press Enter and type help\n")) << r.out;
  size_t banner = r.out.find("+------------------------ COMMAND CONSOLE --------------------------+");
  ASSERT_NE(banner, std::string::npos) << r.out;
  // "n" typed in the console is a character, not the new-pin key: one pin from the line, one
  // from the key after Esc.
  EXPECT_EQ(countOf(r.out, "New pin id: "), 2) << r.out;
  size_t leave = r.out.find("Leave Console\nKeyboard: Game Mode\n");
  ASSERT_NE(leave, std::string::npos) << r.out;
  // With two pins in the log, the first line must come before the leave message and the last one
  // after it, which ties one pin to the typed command and the other to the key.
  EXPECT_LT(banner, r.out.find("New pin id: "));
  EXPECT_LT(r.out.find("New pin id: "), leave);
  EXPECT_GT(r.out.rfind("New pin id: "), leave);
}

TEST_F(ConsoleE2E, AScriptCreatesSelectsAndDeletesUnattended) {
  std::string script = app + "build.txt";
  // Seven lines, as the comment line is counted in the log too. HELP in capitals has to be refused
  // as unknown, and being last, its message marks the end of the commands.
  std::ofstream(script) << "# two pins, select them, delete every pin tree, one more pin\n"
                        << "new\nnew\nsel all\ndel all\nnew\nHELP\n";
  auto r = vt::runProcess({exe}, {x.env(), "LIBGL_ALWAYS_SOFTWARE=1", "VESK_FRAMES=40", "VESK_SCREENSHOT_AT=30",
                                  "VESK_CONSOLE=" + script},
                          "", 120);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "VESK_CONSOLE: 7 lines from " + script)) << r.out;
  EXPECT_EQ(countOf(r.out, "New pin id: "), 3) << r.out;
  size_t second = r.out.find("New pin id: ", r.out.find("New pin id: ") + 1);
  size_t third = r.out.rfind("New pin id: ");
  size_t unknown = r.out.find("Unknown Command: HELP\n");
  ASSERT_NE(unknown, std::string::npos) << r.out;
  EXPECT_LT(second, third);
  EXPECT_LT(third, unknown);
  EXPECT_TRUE(has(r.out, "VESK_CONSOLE: done\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Save Screenshot: ")) << r.out;
  // "del all" removed both trees (each a pin with its child) before the third pin was made.
  int first = atoi(r.out.c_str() + r.out.find("New pin id: ") + strlen("New pin id: "));
  int secondId = atoi(r.out.c_str() + second + strlen("New pin id: "));
  // The newline ends the number, so id 12 does not match a line for 123; the space after the
  // second id does the same.
  size_t gone1 = r.out.find("parent id: " + std::to_string(first) + "\n");
  size_t gone2 = r.out.find("Delete id: " + std::to_string(secondId) + " ");
  ASSERT_NE(gone1, std::string::npos) << r.out;
  ASSERT_NE(gone2, std::string::npos) << r.out;
  EXPECT_LT(gone1, third);
  EXPECT_LT(gone2, third);
  EXPECT_GT(r.out.find("Leave Console\n"), unknown);
}

// "open" at the console loads what L would: a name in the CSV folder, a full path; the typed
// lines are in the log whole.
TEST_F(ConsoleE2E, OpenLoadsAFileFromTheConsoleAndTheLinesAreEchoedWhole) {
  std::string script = app + "open.txt";
  std::string people = app + "usr/csv/people.csv";
  std::filesystem::create_directories(app + "usr/csv");
  std::ofstream(people) << "name,age\nada,36\nalan,41\ngrace,85\n";
  std::string other = app + "elsewhere.csv";
  std::ofstream(other) << "kind,weight\nx,1\ny,2\n";
  std::ofstream(script) << "open people.csv\nopen " << other << "\nopen missing.csv\n";
  auto r = vt::runProcess({exe}, {x.env(), "LIBGL_ALWAYS_SOFTWARE=1", "VESK_FRAMES=60", "VESK_CONSOLE=" + script}, "",
                          120);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The echo and the answer are searched as one string, so the answer must follow its command
  // directly. A bare name resolves to usr/csv, a full path is taken as it is, and a missing name
  // is reported as typed.
  size_t first = r.out.find(">open people.csv\nOpen: " + people + "\n");
  size_t second = r.out.find(">open " + other + "\nOpen: " + other + "\n");
  size_t missing = r.out.find(">open missing.csv\nerr 7456 - no such file: missing.csv\n");
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  ASSERT_NE(missing, std::string::npos) << r.out;
  EXPECT_LT(first, second);
  // The header line makes no pin: three data rows give 3 pins, two give 2.
  EXPECT_TRUE(has(r.out, "table people.csv: 3 pins\n")) << r.out;
  EXPECT_TRUE(has(r.out, "table elsewhere.csv: 2 pins\n")) << r.out;
}

TEST_F(ConsoleE2E, AMissingScriptIsReportedAndTheProgramRunsOn) {
  auto r = vt::runProcess({exe}, {x.env(), "LIBGL_ALWAYS_SOFTWARE=1", "VESK_FRAMES=10",
                                  "VESK_CONSOLE=" + app + "no-such-script.txt"},
                          "", 60);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "err 7400 - VESK_CONSOLE: cannot read " + app + "no-such-script.txt")) << r.out;
}

TEST_F(ConsoleE2E, LAsksTheDesktopChooserAndFramesKeepComing) {
  std::string bin = app + "bin";
  std::filesystem::create_directories(bin);
  std::string tags = app + "usr/csv/chosen_tags.csv";
  writeTagFile(tags);
  std::string argsFile = app + "chooser-args", release = app + "chooser-release";
  {
    std::ofstream z(bin + "/zenity");
    // This script plays the chooser: it records its arguments one per line, waits until the
    // release file exists, then prints the chosen path. That lets the test hold the answer back.
    // The enclosing block closes the stream, so the script is on disk before it can be started.
    z << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << argsFile << "'\n"
      << "while [ ! -e '" << release << "' ]; do sleep 0.1; done\n"
      << "echo '" << tags << "'\n";
  }
  chmod((bin + "/zenity").c_str(), 0755);
  std::string images = app + "usr/images/";
  auto shot = [&] {
    // The error_code turns a folder that does not exist yet into an empty listing instead of an
    // exception, so waitFor can keep asking.
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(images, ec))
      if (e.path().extension() == ".tiff") return true;
    return false;
  };
  std::string failed = "not run";
  // The script's folder comes first on PATH, so its zenity is found before an installed one;
  // /usr/bin and /bin stay for the sleep it calls.
  auto r = vt::runDriven(exe, x, {"PATH=" + bin + ":/usr/bin:/bin", "VESK_SCREENSHOT_AT=150"},
                         [&](const std::string&) -> std::string {
    std::string e = keys({"Escape", "l"});  // full screen first: the dialog leaves it and comes back
    if (!e.empty()) return e;
    if (!waitFor([&] { return exists(argsFile); }, 30)) return "the chooser was never started";
    // The chooser holds its answer back; the window draws on and reaches the screenshot frame.
    if (!waitFor(shot, 60)) return "no frames were drawn while the chooser was open";
    // The script tests only whether this file exists, so creating it is the signal. The pause then
    // covers the 0.1 s polling, the load and the return to full screen.
    std::ofstream(release) << "go";
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return "";
  }, 150, &failed);
  ASSERT_EQ(failed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::ifstream a(argsFile);
  std::string args((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "--file-selection\n--title=Open File\n--filename=" + app + "usr/csv/\n");
  size_t open = r.out.find("Open: " + tags + "\n");
  ASSERT_NE(open, std::string::npos) << r.out;
  EXPECT_LT(r.out.find("Save Screenshot: "), open) << r.out;
  EXPECT_NE(r.out.find("CSV Tag File Ver: 1", open), std::string::npos) << r.out;
  size_t full = r.out.find("FullScreen Window\n");
  size_t left = r.out.find("Exit FullScreen\n");
  ASSERT_NE(full, std::string::npos) << r.out;
  ASSERT_NE(left, std::string::npos) << r.out;
  EXPECT_LT(full, left);
  EXPECT_LT(left, open);
  // Searching from the exit message finds the second full-screen message, not the one Esc caused.
  EXPECT_NE(r.out.find("FullScreen Window\n", left), std::string::npos) << r.out;  // restored
}

TEST_F(ConsoleE2E, WithNoChooserTheInWindowOneLoadsTheFilePickedWithArrows) {
  writeTagFile(app + "usr/csv/aaa_first.csv");
  writeTagFile(app + "usr/csv/bbb_tags.csv");
  std::string failed = "not run";
  auto r = vt::runDriven(exe, x, {"PATH=" + app + "no-bin"}, [&](const std::string&) {
    // Up wraps from the first item to the last, down wraps back; then down to the second.
    std::string e = keys({"l", "Up", "Down", "Down", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return e;
  }, 120, &failed);
  ASSERT_EQ(failed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "warn 7451 - no desktop file chooser")) << r.out;
  EXPECT_TRUE(has(r.out, "|                                  Open File                                  |")) << r.out;
  size_t open = r.out.find("Open: " + app + "usr/csv/bbb_tags.csv\n");
  ASSERT_NE(open, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CSV Tag File Ver: 1", open), std::string::npos) << r.out;
  EXPECT_TRUE(has(r.out, "Exit Console Mode\nKeyboard: Game Mode\n")) << r.out;
}
