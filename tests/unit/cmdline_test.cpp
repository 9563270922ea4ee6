// The start-up help screen and the first-frame pass over the arguments.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "record_fixture.h"
#include "test_support.h"

using CommandLine = RecordTest;

static std::string runPass(GVdata* d, std::vector<std::string> args) {
  args.insert(args.begin(), "vesk");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  vt::TermCapture cap;
  gvCommandLine(d, (int)args.size(), argv.data());
  return cap.text();
}

TEST_F(CommandLine, NoArgumentsPrintNothing) { EXPECT_EQ(runPass(d, {}), ""); }

TEST_F(CommandLine, TraceAndEffectPerOption) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"-p", "9000", "8000"}, " c: 4  argv[1]: -p\n  type 5\n"},
      {{"-o", "0", "9000", "0", "8000"}, " c: 6  argv[1]: -o\n  type 6\n"},
      {{"-f", "-v"}, " c: 3  argv[1]: -f\n  type 4\n" "err 4989 - File type not supported\n"},
      {{"-x", "-v"}, " c: 3  argv[1]: -x\n  type 0\nerr 1010 - unknown console flag: -x\n c: 3  argv[2]: -v\n  type 8\n"},
      {{"help", "?", "/?"},
       " c: 4  argv[1]: help\n  type 7\n c: 4  argv[2]: ?\n  type 7\n c: 4  argv[3]: /?\n  type 7\n"},
      {{"-u"}, " c: 2  argv[1]: -u\n  type 3\nerr 3238 - flag '-u' expects a URL parameter\n"},
      {{"-f"}, " c: 2  argv[1]: -f\n  type 4\nerr 3238 - flag '-f' expects a file-path name\n"},
      {{"-n", "-p", "1", "2"},
       " c: 5  argv[1]: -n\n  type 1\nerr 3231 - flag '-n' expects 5 parameters\n c: 5  argv[2]: -p\n  type 5\n"},
      {{"-n", "gv_gl", "1"},
       " c: 4  argv[1]: -n\n  type 1\nerr 3231 - flag '-n' expects 5 parameters\n"
       " c: 4  argv[3]: 1\n  type 0\nerr 1010 - unknown console flag: 1\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(runPass(d, c.args), c.expected) << c.args[0];
}

TEST_F(CommandLine, UrlIsCopiedAndBounded) {
  runPass(d, {"-u", "http://example.net/q.php"});
  EXPECT_STREQ(d->io.url, "http://example.net/q.php");
  std::string huge(5000, 'u');
  runPass(d, {"-u", huge});
  EXPECT_EQ(std::string(d->io.url), huge.substr(0, kGVmaxPath - 1));
  snprintf(d->io.url, sizeof d->io.url, "%s", "kept");
  runPass(d, {"-u"});
  EXPECT_STREQ(d->io.url, "kept");
}

TEST_F(CommandLine, UnknownFlagIsCutAt32Characters) {
  std::string flag = "-" + std::string(40, 'z');
  std::string out = runPass(d, {flag});
  EXPECT_NE(out.find("err 1010 - unknown console flag: " + flag.substr(0, 32) + "\n"), std::string::npos);
}

TEST_F(CommandLine, PortsAreSkippedNotApplied) {
  runPass(d, {"-p", "9000", "8000"});
  EXPECT_EQ(d->io.osc.txPort, 0);
  EXPECT_EQ(d->io.osc.rxPort, 0);
}

TEST_F(CommandLine, MissingCParameterEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runPass(d, {"-c", "one"}), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(runPass(d, {"-c", "a", "b"}), " c: 4  argv[1]: -c\n  type 2\n");
}

// Runs the help screen with `keys` as standard input; returns its result and output.
static int helpWith(const std::string& keys, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return -2;
  if (write(fds[1], keys.data(), keys.size()) != (ssize_t)keys.size()) return -2;
  close(fds[1]);
  int saved = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  vt::TermCapture cap;
  int r = gvHelpScreen();
  *out = cap.text();
  dup2(saved, 0);
  close(saved);
  return r;
}

TEST(HelpScreen, PagesAdvanceAndEnterStarts) {
  std::string out;
  EXPECT_EQ(helpWith("   x\n", &out), 0);  // any key on pages 1-3, other keys ignored, Enter starts
  EXPECT_NE(out.find("Vesk v0.208.1\n\n+----"), std::string::npos);
  EXPECT_NE(out.find("DON'T PANIC!"), std::string::npos);
  EXPECT_NE(out.find(" - END HELP -\n"), std::string::npos);
  EXPECT_NE(out.find("\n'Esc' exits or 'Enter' to Startup... "), std::string::npos);
  // Every framed line is exactly 62 characters: '|' or '+', 60 columns, '|' or '+'.
  int framed = 0;
  for (const std::string& line : vt::splitLines(out)) {
    if (line.empty() || (line[0] != '|' && line[0] != '+')) continue;
    framed++;
    EXPECT_EQ(line.size(), 62u) << line;
    EXPECT_TRUE(line.back() == '|' || line.back() == '+') << line;
  }
  EXPECT_GT(framed, 60);
  EXPECT_NE(out.find("|-f  file(path) to load ex: -f vesk0001.csv"), std::string::npos);
  EXPECT_NE(out.find("+------------------------------------------------------------+"), std::string::npos);
}

TEST(HelpScreen, EscOrEndOfInputEnds) {
  struct Case { std::string keys; const char* lastPrompt; } cases[] = {
      {"\x1b", " 'Esc' exits or 'space' continues... "},
      {"", " 'Esc' exits or 'space' continues... "},       // no terminal: end of input is Esc
      {"  \x1b", "'Esc' exits or 'space' continues... "},  // page 3
      {"   abc", "'Esc' exits or 'Enter' to Startup... "}, // input runs out on the last page
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(helpWith(c.keys, &out), 1) << c.keys.size();
    EXPECT_NE(out.find(c.lastPrompt), std::string::npos);
  }
  std::string out;
  helpWith("\x1b", &out);
  EXPECT_EQ(out.find("'-f'  File name"), std::string::npos);  // page 2 never shown
}

TEST(HelpCheck, VersionExitsZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char prog[] = "vesk", flag[] = "-v";
  char* argv[] = {prog, flag, nullptr};
  EXPECT_EXIT(gvHelpCheck(argv), ::testing::ExitedWithCode(0), "");
  char other[] = "-f";
  char* argv2[] = {prog, other, nullptr};
  gvHelpCheck(argv2);  // returns: start-up goes on
}
