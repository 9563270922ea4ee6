// The real program, started from outside: version and help without a display, the paced start-up
// and a clean exit after VESK_FRAMES frames or when the window is closed.
#include "test_support.h"
#include "x11_support.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

static const std::string kVesk = VESK_BINARY;

// A plain start may find no database server: that line is expected, not a fault.
static bool hasErrorLine(const std::string& out) {
  for (const std::string& line : vt::splitLines(out)) {
    if (vt::isNoDatabaseLine(line)) continue;
    // "err " counts only at the start of a line, so the word inside other text is no fault.
    // "runtime error", the wording of the undefined behaviour sanitizer, counts anywhere.
    if (line.rfind("err ", 0) == 0 || line.find("runtime error") != std::string::npos) return true;
  }
  return false;
}

TEST(Startup, VersionNeedsNoDisplay) {
  auto r = vt::runProcess({kVesk, "-v"}, {"DISPLAY="}, "", 20);
  EXPECT_EQ(r.exitCode, 0);
  // The whole output is compared, so one extra line before or after the version fails the test.
  EXPECT_EQ(r.out, "Vesk v0.208.1\n");
}

TEST(Startup, HelpEndsByItselfAtEndOfInput) {
  for (const char* flag : {"help", "?", "/?", "-?"}) {
    // Standard input is empty, so the help meets end of input where it would otherwise wait for
    // Enter. A program that kept waiting would show up as timedOut.
    auto r = vt::runProcess({kVesk, flag}, {"DISPLAY="}, "", 20);
    EXPECT_FALSE(r.timedOut) << flag;
    EXPECT_EQ(r.exitCode, 0) << flag;
    EXPECT_NE(r.out.find("Vesk Console Help... DON'T PANIC!"), std::string::npos) << flag;
    EXPECT_EQ(r.out.find("Starting..."), std::string::npos) << flag;  // ended before start-up
  }
}

TEST(Startup, NoDisplayIsANumberedErrorNotACrash) {
  auto r = vt::runProcess({kVesk}, {"DISPLAY=", "VESK_FRAMES=5"}, "", 30);
  // Exit code 1 together with signal 0 tells an orderly refusal from a process killed by a signal.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.out.find("err 4214 - no display"), std::string::npos);
}

class WithDisplay : public ::testing::Test {
 protected:
  void SetUp() override { VT_REQUIRE(x.start(), "Xvfb is not installed or does not start"); }
  vt::XServer x;
};

TEST_F(WithDisplay, SixtyFramesArePacedToOneSecondAndExitZero) {
  // A steady clock is not moved by changes to the system time. The measured span includes start-up
  // and shutdown, so the test can only set a lower limit.
  auto t0 = std::chrono::steady_clock::now();
  auto r = vt::runProcess({kVesk}, {x.env(), "VESK_FRAMES=60", "LIBGL_ALWAYS_SOFTWARE=1"}, "", 60);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  auto lines = vt::splitLines(r.out);
  int at = 0;
  for (const char* expected : {"Vesk v0.208.1", "Starting...", "kGVnodeMax: 4002200", "Init JANNSON", "Init CURL",
                               "Init GitHub", "freeglut ver: ", "OpenGL Stereo 3D: ", "System Ready...",
                               "Press Enter and type help"}) {
    int found = vt::findLine(lines, expected, at);
    ASSERT_GE(found, at) << "missing or out of order: " << expected << "\n" << r.out;
    at = found + 1;
  }
  EXPECT_FALSE(hasErrorLine(r.out)) << r.out;
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
  EXPECT_GE(seconds, 0.9);  // 60 frames at 60 fps cannot finish much sooner than a second
}

TEST_F(WithDisplay, HelpThenEnterStartsAndTheFirstFrameSeesTheArgumentsAgain) {
  // Blanks before the newline still count as Enter, so the program goes on to start instead of
  // ending after the help.
  auto r = vt::runProcess({kVesk, "help", "-p", "9000", "8000"}, {x.env(), "VESK_FRAMES=3"}, "   \n", 60);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("System Ready..."), std::string::npos);
  // The count of 5 is the program name plus the four arguments, so "help" is still in the list
  // when the first frame reads it.
  EXPECT_NE(r.out.find(" c: 5  argv[1]: help\n  type 7\n c: 5  argv[2]: -p\n  type 5\n"), std::string::npos) << r.out;
}

TEST_F(WithDisplay, ClosingTheWindowShutsDownCleanly) {
  // The closer sets this once a close succeeds, which also ends its loop; otherwise it gives up
  // after 200 tries, about 20 seconds.
  std::atomic<bool> closed{false};
  int width = 0, height = 0;
  // runProcess blocks until the program ends, so the window has to be closed from a second thread.
  std::thread closer([&] {
    for (int i = 0; i < 200 && !closed; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (vt::closeWindowNamed(x.display(), "Vesk", &width, &height)) closed = true;
    }
  });
  auto r = vt::runProcess({kVesk}, {x.env()}, "", 60);  // no frame limit: only the close ends it
  // width and height are plain integers written by the closer; they may be read only after this
  // join.
  closer.join();
  ASSERT_TRUE(closed.load()) << "the window never appeared\n" << r.out;
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(width, 960);
  EXPECT_EQ(height, 540);
}
