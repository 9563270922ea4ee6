// FileViz and the record launcher through the real program and its keys: "5" turns the
// program's folder into a glyph tree while the window keeps drawing; "U" hands the active node's
// record to the launcher, here a recording stand-in placed first on PATH.
#include "private_app.h"
#include "test_support.h"
#include "x11_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

// Drives the program with key presses on a private X server and judges it by its printed output
// and by what a launched command leaves on disk. Both tests go through one helper that types the
// keys, waits, and hands back any typing failure next to the process result. Files must be in
// place before that call, since the program runs only inside it.
static const std::string kVesk = VESK_BINARY;

namespace {

class VizE2E : public vt::PrivateAppTest {
 protected:
  VizE2E() : PrivateAppTest(kVesk, "viz-e2e", true) {}
  vt::ProcResult runWithKeys(const std::vector<std::string>& keys, double settle, const std::vector<std::string>& env,
                             const std::vector<std::string>& args, std::string* typed) {
    auto script = [&](const std::string&) {
      std::vector<std::string> a = {"key", "--clearmodifiers", "--delay", "200"};
      a.insert(a.end(), keys.begin(), keys.end());
      std::string failed = vt::xdotool(x, a);
      // The pause follows the last key, so the program still has time to act on it before the
      // script ends.
      std::this_thread::sleep_for(std::chrono::duration<double>(settle));
      return failed;
    };
    return vt::runDriven(app, x, env, script, 120, typed, args);
  }
};

}  // namespace

TEST_F(VizE2E, FiveBuildsTheTreeOfTheProgramsFolder) {
  mkdir((dir + "/src").c_str(), 0755);
  std::ofstream(dir + "/src/a.c") << std::string(200000, 'x');
  std::ofstream(dir + "/notes.txt") << "hello\n";
  // An empty string means the keys went in, so this starting text fails the check below if the
  // script never ran.
  std::string typed = "not run";
  auto r = runWithKeys({"5"}, 3.0, {}, {}, &typed);
  ASSERT_EQ(typed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  auto lines = vt::splitLines(r.out);
  int start = vt::findLine(lines, "Building FileViz Directory Tree");
  ASSERT_GE(start, 0) << r.out;
  int seen = vt::findLine(lines, "FileViz: ", start);
  // Fatal, because a result of -1 would become a huge index in the lookup below.
  ASSERT_GT(seen, start) << r.out;
  EXPECT_GT(vt::findLine(lines, "FileViz Done!", start), start) << r.out;
  EXPECT_NE(lines[(size_t)seen].find(" files seen"), std::string::npos) << lines[(size_t)seen];
  // a.c was written only under src, so this line shows the walk went below the top folder.
  EXPECT_GE(vt::findLine(lines, "name: a.c"), 0) << r.out;
}

TEST_F(VizE2E, UOpensTheActiveNodesRecordWithTheLauncher) {
  std::string record = dir + "/launched.txt";
  std::string fake = dir + "/bin";
  mkdir(fake.c_str(), 0755);
  {
    std::ofstream s(fake + "/xdg-open");
    // Writes the argument count, then each argument in brackets, so a split address would show;
    // appending keeps a second launch visible.
    s << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } >> '" << record << "'\n";
  }
  chmod((fake + "/xdg-open").c_str(), 0755);
  const char* path = getenv("PATH");
  std::string typed = "not run";
  auto r = runWithKeys({"n", "u"}, 2.0, {"PATH=" + fake + ":" + (path ? path : "")},
                       {"-u", "http://127.0.0.1/q.php?id="}, &typed);
  ASSERT_EQ(typed, "") << r.out << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("start http://127.0.0.1/q.php?id=0"), std::string::npos) << r.out;
  std::string got;
  for (int i = 0; i < 300 && got.empty(); i++) {
    got = vt::readFile(record);
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, "1\n[http://127.0.0.1/q.php?id=0]\n");
}
