// The start-up help screen and the first-frame pass over the arguments.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/cmdline_settings.h"
#include "console/console.h"
#include "io/io.h"
#include "net/osc.h"
#include "record_fixture.h"
#include "test_support.h"

using CommandLine = RecordTest;

// The program name goes in first, so the caller's first option lands at argv[1], as in a real
// start. The pointers are taken only after that insert, because inserting can move the strings.
// They point into this function's own copy of the list, which lives until the pass has returned.
// The closing null is not counted in argc.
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

// The number after "c:" is the argument count with the program name included, so three arguments
// print 4. A parameter that an option takes gets no trace of its own: in "-f -v" the "-v" is the
// file name, while after the unknown "-x" it is traced as an option. An incomplete "-n" still
// leaves a following "-p" to be handled, with its two ports.
TEST_F(CommandLine, TraceAndEffectPerOption) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"-p", "9000", "8000"}, " c: 4  argv[1]: -p\n  type 5\n"},
      {{"-o", "0", "9000", "0", "8000"}, " c: 6  argv[1]: -o\n  type 6\n"},
      {{"-f", "-v"},
       " c: 3  argv[1]: -f\n  type 4\n"
       "err 4989 - File type not supported: -v (opens tables .csv .tsv .json .ndjson .jsonl and images .bmp .gif .jpg .png .tga .tif "
       "and 27 more)\n"},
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
  // All cases share one program state, so none may rely on a fresh one. The first argument labels
  // a failure.
  for (const Case& c : cases) EXPECT_EQ(runPass(d, c.args), c.expected) << c.args[0];
}

TEST_F(CommandLine, UrlIsCopiedAndBounded) {
  runPass(d, {"-u", "http://example.net/q.php"});
  EXPECT_STREQ(d->io.url, "http://example.net/q.php");
  std::string huge(5000, 'u');
  runPass(d, {"-u", huge});
  // The last byte of the buffer is kept for the terminator, so at most kGVmaxPath - 1 characters
  // of the long URL survive.
  EXPECT_EQ(std::string(d->io.url), huge.substr(0, kGVmaxPath - 1));
  // A known value is planted first, so the check can tell "left alone" from "cleared" when "-u"
  // comes without its parameter.
  snprintf(d->io.url, sizeof d->io.url, "%s", "kept");
  runPass(d, {"-u"});
  EXPECT_STREQ(d->io.url, "kept");
}

TEST_F(CommandLine, UnknownFlagIsCutAt32Characters) {
  std::string flag = "-" + std::string(40, 'z');
  std::string out = runPass(d, {flag});
  // The newline in the searched text is what proves the cut. The flag has 41 characters, and the
  // message must end after the dash and 31 of the 40 letters.
  EXPECT_NE(out.find("err 1010 - unknown console flag: " + flag.substr(0, 32) + "\n"), std::string::npos);
}

// The first-frame pass only steps over "-p", "-o" and "-n"; the start-up settings pass applies them.
TEST_F(CommandLine, FirstFramePassLeavesPortsToTheStartUpPass) {
  runPass(d, {"-p", "9000", "8000"});
  EXPECT_EQ(d->io.osc.txPort, 0);
  EXPECT_EQ(d->io.osc.rxPort, 0);
}

// Builds the argument list in the same way as runPass but hands it to the start-up settings pass.
// That pass prints no trace, so an accepted option gives an empty string and a refused one gives
// just its message.
static std::string runSettings(GVdata* d, std::vector<std::string> args) {
  args.insert(args.begin(), "vesk");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  vt::TermCapture cap;
  gvCommandLineSettings(d, (int)args.size(), argv.data());
  return cap.text();
}

class CommandLineSettings : public CommandLine {
 protected:
  void SetUp() override {
    CommandLine::SetUp();
    // Swallows what the two calls below print. It ends with SetUp, before a test starts a capture
    // of its own.
    vt::TermCapture quiet;
    gvInitMapItems(d);
    gvOscDefaults(d);
  }
};

TEST_F(CommandLineSettings, PortsAndAddressesSetTheFirstConnectionThenAddOnes) {
  EXPECT_EQ(runSettings(d, {"-p", "9000", "8000"}), "");
  EXPECT_EQ(d->io.osc.txPort, 9000);
  EXPECT_EQ(d->io.osc.rxPort, 8000);
  EXPECT_STREQ(d->io.osc.rxAddress, "127.0.0.1");  // -p keeps the configured addresses
  EXPECT_EQ(d->io.osc.connectionCount, 1);

  // Back to the start values, so that "-o" below sets the first connection again and "-p" adds the
  // second. Without this the count would not start over.
  gvOscDefaults(d);
  runSettings(d, {"-o", "127.0.0.2", "9001", "0", "8001", "-p", "9002", "8002", "-f", "-p"});
  EXPECT_EQ(d->io.osc.connectionCount, 2);
  EXPECT_STREQ(d->io.osc.txAddress, "127.0.0.2");
  EXPECT_EQ(d->io.osc.txPort, 9001);
  // The listening address is kept as the text "0", not turned into a dotted address.
  EXPECT_STREQ(d->io.osc.rxAddress, "0");
  EXPECT_EQ(d->io.osc.rxPort, 8001);
  GVoscConnection* second = gvOscConnection(d, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->txPort, 9002);
  EXPECT_EQ(second->rxPort, 8002);
  // The added connection takes the configured address, not the "0" that "-o" gave the first one.
  EXPECT_STREQ(second->rxAddress, "127.0.0.1");
  EXPECT_EQ(gvOscConnection(d, 2), nullptr);  // "-f -p": the file is named "-p", no third connection
}

// The cases are a missing port, a port above 65535, a port with a letter in it, a host name where
// a numeric address belongs, and a missing last value.
TEST_F(CommandLineSettings, BadPortsAndAddressesChangeNothing) {
  struct Case { std::vector<std::string> args; const char* line; } cases[] = {
      {{"-p", "9000"}, "err 3250 - flag '-p' expects two port numbers: Tx Rx\n"},
      {{"-p", "9000", "80000"}, "err 3250 - flag '-p' expects two port numbers: Tx Rx\n"},
      {{"-p", "90x0", "8000"}, "err 3250 - flag '-p' expects two port numbers: Tx Rx\n"},
      {{"-o", "host.example", "9000", "0", "8000"},
       "err 3250 - flag '-o' expects TxIP TxPort RxIP RxPort (an IP of 0 listens on every address)\n"},
      {{"-o", "0", "9000", "0"},
       "err 3250 - flag '-o' expects TxIP TxPort RxIP RxPort (an IP of 0 listens on every address)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runSettings(d, c.args), c.line) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(d->io.osc.rxPort, 0);
    // In "-p 9000 80000" the first port is valid, yet it must not be stored: an option applies as
    // a whole or not at all.
    EXPECT_EQ(d->io.osc.txPort, 0);
    EXPECT_STREQ(d->io.osc.txAddress, "127.0.0.1");
  }
}

TEST_F(CommandLineSettings, MapItemsAreSetByElementInBothForms) {
  runSettings(d, {"-n", "gv_gl", "1", "fullscreen", "i", "1"});
  EXPECT_EQ(d->io.window.fullscreen, 1);
  // The single-argument form joins the same fields with commas. The type field has one letter per
  // value, so "ffff" is followed by four numbers, and elements 1 and 2 become 0.5 and 0.2.
  runSettings(d, {"-n", "gv_gl,1,background_rgba,ffff,0.1,0.5,0.2,1"});
  EXPECT_FLOAT_EQ(d->io.window.background_rgba[1], 0.5f);
  EXPECT_FLOAT_EQ(d->io.window.background_rgba[2], 0.2f);
  // "-n" may be repeated, and each one takes its own five parameters.
  runSettings(d, {"-n", "gv_osc", "1", "rx_port", "i", "9123", "-n", "gv_osc", "1", "osc_sender_check", "i", "1"});
  EXPECT_EQ(d->io.osc.rxPort, 9123);
  EXPECT_EQ(d->io.osc.senderCheck, 1);
  runSettings(d, {"-n", "'gv_gl,1,back_color_r,f,0.75'"});  // an OSC item's element, quoted
  EXPECT_FLOAT_EQ(d->io.window.background_rgba[0], 0.75f);
  // The first-frame pass steps over all five parameters: no unknown-flag lines for the values.
  EXPECT_EQ(runPass(d, {"-n", "gv_gl", "1", "fullscreen", "i", "0"}), " c: 7  argv[1]: -n\n  type 1\n");
  EXPECT_EQ(runPass(d, {"-n", "gv_gl,1,fullscreen,i,0"}), " c: 3  argv[1]: -n\n  type 1\n");
}

TEST_F(CommandLineSettings, MapItemErrorsAreNumberedAndTheSecretIsRefused) {
  struct Case { std::vector<std::string> args; const char* line; } cases[] = {
      {{"-n", "gv_gl", "1", "no_such", "i", "1"}, "err 3252 - flag '-n': no setting named no_such\n"},
      {{"-n", "gv_gl", "1", "fullscreen", "f", "1"}, "err 3253 - flag '-n': fullscreen takes type \"i\", not \"f\"\n"},
      {{"-n", "gv_cmd", "4254", "increase_x", "i", "1"}, "err 3253 - flag '-n': increase_x cannot be set from the command line\n"},
      {{"-n", "gv_db", "1", "password", "s", "hunter2"},
       "warn 3251 - flag '-n' does not take the database password: it would show in the process list (use "
       "VESK_DB_PASSWORD)\n"},
  };
  // Index 3 is the setting's name, which tells the cases apart better than the shared "-n".
  for (const Case& c : cases) EXPECT_EQ(runSettings(d, c.args), c.line) << c.args[3];
  // The case with the wrong type carried the value 1, so a 0 here shows that the type is checked
  // before anything is written.
  EXPECT_EQ(d->io.window.fullscreen, 0);
  EXPECT_STREQ(d->io.files.db.password, "");
}

TEST_F(CommandLine, MissingCParameterEndsTheProcess) {
  // The exit has to happen in a child process, or it would end the whole test run. This style
  // starts the test program afresh for the child instead of continuing from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runPass(d, {"-c", "one"}), ::testing::ExitedWithCode(0), "");
  // With both parameters present the pass returns, so this call can run in the test process
  // itself.
  EXPECT_EQ(runPass(d, {"-c", "a", "b"}), " c: 4  argv[1]: -c\n  type 2\n");
}

// Runs the help screen with `keys` as standard input; returns its result and output.
static int helpWith(const std::string& keys, std::string* out) {
  int fds[2];
  // The value -2 stays apart from the 0 and 1 that the tests expect of the help screen, so a
  // failed set-up cannot pass for a result.
  if (pipe(fds) != 0) return -2;
  // Nobody reads yet, so the keys must fit in the pipe's buffer. The few bytes used here do.
  if (write(fds[1], keys.data(), keys.size()) != (ssize_t)keys.size()) return -2;
  // With the write end closed, a read after the last key reports end of input. Left open, it would
  // block for ever.
  close(fds[1]);
  int saved = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  vt::TermCapture cap;
  int r = gvHelpScreen();
  *out = cap.text();
  // Standard input belongs to the whole process, so the original is put back for the tests that
  // follow.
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
    // Prompts and blank lines are not part of the frame. The test for an empty line must come
    // first, as the next ones read its first character.
    if (line.empty() || (line[0] != '|' && line[0] != '+')) continue;
    framed++;
    EXPECT_EQ(line.size(), 62u) << line;
    EXPECT_TRUE(line.back() == '|' || line.back() == '+') << line;
  }
  // Guards the loop above, which would pass without checking anything if no framed line were
  // found.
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
    // The number of keys labels a failure, since an Esc or an empty string would not be readable
    // in the output.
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
  // The check gets no argument count, so the list ends with a null as main's does.
  char* argv[] = {prog, flag, nullptr};
  EXPECT_EXIT(gvHelpCheck(argv), ::testing::ExitedWithCode(0), "");
  char other[] = "-f";
  char* argv2[] = {prog, other, nullptr};
  gvHelpCheck(argv2);  // returns: start-up goes on
}
