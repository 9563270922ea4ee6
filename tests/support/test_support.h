// Shared test support: the CI-or-skip rule, terminal capture and a child-process runner.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vt {

bool inCI();

// What the waits and transfer timeouts of tests that talk to real servers are multiplied by: 1
// in a normal build, more in sanitizer builds, whose threads run several times slower and slower
// still on a busy machine. VESK_TEST_TIME_SCALE (a number from 1 to 100) overrides it.
double timeScale();
inline int scaledMs(int ms) { return (int)(ms * timeScale()); }

// A test that cannot start the part it needs fails in CI and skips elsewhere with the reason.
#define VT_REQUIRE(cond, reason)                                    \
  do {                                                              \
    if (!(cond)) {                                                  \
      if (vt::inCI()) FAIL() << "cannot run: " << (reason);          \
      GTEST_SKIP() << (reason);                                     \
    }                                                               \
  } while (0)

// Redirects the program's terminal log into memory for the lifetime of the object.
class TermCapture {
 public:
  TermCapture();
  ~TermCapture();
  TermCapture(const TermCapture&) = delete;
  TermCapture& operator=(const TermCapture&) = delete;
  std::string text();   // everything printed so far
  void clear();
 private:
  FILE* file_ = nullptr;
  FILE* previous_ = nullptr;
};

struct ProcResult {
  int exitCode = -1;      // -1: did not exit by itself (killed at the time limit) or could not start
  int signal = 0;         // signal that ended it, if any
  bool timedOut = false;
  std::string out, err;
};

// Runs argv[0] with the extra environment entries ("NAME=value"; "NAME=" with nothing after
// the '=' removes NAME), feeding `input` to its standard input (then closing it).
ProcResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& input, double timeoutSeconds);

// The lines a plain start prints when no database server answers at the configured address (or
// the client library is missing): expected on a machine without a server, not a fault.
bool isNoDatabaseLine(const std::string& line);

// Lines of text, without their line ends.
std::vector<std::string> splitLines(const std::string& text);
// The files of the "Save Screenshot: FILE" lines of some output, in order; screenshot(): the first, "" none.
std::vector<std::string> screenshots(const std::string& out);
std::string screenshot(const std::string& out);
// The numbered lines ("err NNNN", "warn NNNN") of some output, in order: everything it said went wrong.
std::vector<std::string> numberedLines(const std::string& out);
// Index of the first line at or after `from` that contains `needle`, or -1.
int findLine(const std::vector<std::string>& lines, const std::string& needle, int from = 0);

std::string tempDir(const std::string& tag);  // a fresh directory under the system temp folder
std::string readFile(const std::string& path);  // the whole file, byte for byte; "" when it cannot be read

// A copy of `binary` in a fresh folder of its own, so that its application folder (usr/: the
// globals file it writes, images that become textures) is nobody else's. "" on failure.
std::string privateCopy(const std::string& binary, const std::string& tag);

// A private X server (Xvfb, 24-bit screen) for one test or one test binary: started with
// -displayfd so that parallel tests never race for a display number.
class XServer {
 public:
  XServer() = default;
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool start(int width = 1280, int height = 1024);  // false when Xvfb cannot be started
  const std::string& display() const { return display_; }  // ":N"
  std::string env() const { return "DISPLAY=" + display_; }
 private:
  int pid_ = -1;
  std::string display_;
};

// The full path of a program on PATH, or "" (the process runner does not search PATH).
std::string programPath(const char* name);
bool haveProgram(const char* name);  // on PATH

}  // namespace vt
