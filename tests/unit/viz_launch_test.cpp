// Opening a node's record: a recording fake launcher placed first on PATH stands in for the
// desktop's default handler. It writes its argument count and each argument on a line.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "ctrl/commands.h"
#include "ctrl_fixture.h"
#include "render/hud.h"
#include "viz/launch.h"

namespace {

// The temporary stream is destroyed at the end of its statement, so the text is flushed and closed
// before the mode changes. Setting the mode through chmod makes it exact whatever the umask is.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

}  // namespace

// Each test sets the active node's title and ids, runs the open command, then compares the
// launcher's record file with the exact text expected. Canary is a path that only a started
// program or an interpreting shell would create.
class LaunchTest : public CtrlTest {
 protected:
  void SetUp() override {
    CtrlTest::SetUp();
    gvWireHooks(d);  // node tags are made through the scene hook
    gvTagsInit(d);
    dir = vt::tempDir("launch");
    ASSERT_FALSE(dir.empty());
    record = dir + "/launched.txt";
    canary = dir + "/canary";
    // Appending rather than overwriting means a second launch adds lines and breaks the exact
    // comparisons. The count exposes a target that was split: one URL gives "1" and then one
    // bracketed line.
    writeFile(dir + "/xdg-open", "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } >> '" + record + "'\n",
              0755);
    const char* path = getenv("PATH");
    oldPath = path ? path : "";
    // The first match on PATH wins, so the fake hides a real handler, while the old entries keep
    // sh, touch and rm reachable.
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    snprintf(d->io.url, sizeof d->io.url, "http://127.0.0.1/q.php?id=");
    snprintf(d->io.repo, sizeof d->io.repo, "octo/hello");
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    CtrlTest::TearDown();
  }
  // Every call reuses the root node. An empty title leaves an earlier one in place, so pass one
  // only before any title has been set. The record parameter hides the member holding the file
  // path.
  GVnode* nodeTitled(const std::string& title, int64_t record = 0, int table = 0) {
    GVnode* n = root();
    n->record_id = record;
    n->table_id = table;
    if (!title.empty()) gvTagSetTitle(n, title.c_str());
    activate(n);
    return n;
  }
  // What the launcher received once it has run (empty when nothing came within the time).
  std::string launched(double seconds = 5.0) {
    // Polls every 10 ms: 5.0 seconds gives 500 tries, 0.3 gives 30.
    for (int i = 0; i < (int)(seconds * 100); i++) {
      std::string s = vt::readFile(record);
      // A trailing newline can also be just the count line of a half-written record, so the pause
      // below lets the arguments arrive as well.
      if (!s.empty() && s.back() == '\n') {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a second one, if any, lands too
        return vt::readFile(record);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return vt::readFile(record);
  }
  std::string dir, record, canary, oldPath;
};

TEST_F(LaunchTest, RecordIdIsAppendedToTheBaseUrlAsOneArgument) {
  nodeTitled("", 42, 0);
  std::string out = run1(kGVcmdOpenRecord);
  EXPECT_NE(out.find("start http://127.0.0.1/q.php?id=42"), std::string::npos) << out;
  EXPECT_EQ(launched(), "1\n[http://127.0.0.1/q.php?id=42]\n");
}

// Table id 42424243 selects the issue page, built from the repository setting and the record id,
// here octo/hello and 17. The title is a web address to show that it does not take precedence.
TEST_F(LaunchTest, GitVizNodeOpensItsIssueWhateverItsTitleSays) {
  nodeTitled("http://elsewhere.example/phish", 17, 42424243);
  run(kGVcmdOpenRecord);
  EXPECT_EQ(launched(), "1\n[https://github.com/octo/hello/issues/17]\n");
}

TEST_F(LaunchTest, FileVizLinkOpensItsPath) {
  std::string file = dir + "/notes.txt";
  writeFile(file, "hello\n");
  nodeTitled("<a href=\"" + file + "\">notes.txt</a>", 9, 0);
  std::string out = run1(kGVcmdOpenRecord);
  EXPECT_NE(out.find("start " + file), std::string::npos) << out;
  EXPECT_EQ(launched(), "1\n[" + file + "]\n");
}

TEST_F(LaunchTest, WebTitlesOpenAsTheyAreWithSpacesAndShellCharactersKeptInOneArgument) {
  nodeTitled("http://example.com/a b;touch " + canary + " $(touch " + canary + ")", 1, 0);
  run(kGVcmdOpenRecord);
  EXPECT_EQ(launched(), "1\n[http://example.com/a b;touch " + canary + " $(touch " + canary + ")]\n");
  // A nonzero result from access means the file does not exist, so neither touch in the title ran.
  EXPECT_NE(access(canary.c_str(), F_OK), 0) << "a shell ran the title";
}

// Titles that must open nothing: each is refused with its own message and the launcher never
// runs. A valid launch afterwards proves the launcher would have been found.
TEST_F(LaunchTest, TitlesThatAreNoPageOrFileOpenNothing) {
  // The script really exists and is executable, so its case is refused for being a program and not
  // for a missing path.
  writeFile(dir + "/tool.sh", "#!/bin/sh\ntouch '" + canary + "'\n", 0755);
  struct Case {
    std::string title;
    const char* err;
  } cases[] = {
      {"<a href=\"-n /etc/passwd\">x</a>", "err 7606"},
      {"<a href=\"$(touch " + canary + ")\">x</a>", "err 7608"},
      {"<a href=\"a;touch " + canary + "\">x</a>", "err 7608"},
      {"<a href=\"" + dir + "/missing.txt\">x</a>", "err 7608"},
      {"<a href=\"" + dir + "/tool.sh\">tool</a>", "err 7609"},
      {"<a href=\"file:///etc/passwd\">x</a>", "err 7608"},
      {"<a href=\"javascript:alert(1)\">x</a>", "err 7608"},
      {"<a href=\"" + dir + "/notes.txt", "err 7601"},
  };
  for (const Case& c : cases) {
    nodeTitled(c.title, 5, 0);
    std::string out = run1(kGVcmdOpenRecord);
    EXPECT_NE(out.find(c.err), std::string::npos) << c.title << " -> " << out;
    EXPECT_EQ(out.find("start "), std::string::npos) << c.title << " -> " << out;
  }
  // The record file is never cleared between cases, so the exact match below also shows that none
  // of the eight refused titles reached the launcher.
  nodeTitled("https://example.com/", 1, 0);
  run(kGVcmdOpenRecord);
  EXPECT_EQ(launched(), "1\n[https://example.com/]\n");
  EXPECT_NE(access(canary.c_str(), F_OK), 0);
}

TEST_F(LaunchTest, EmptyBaseUrlOpensNothing) {
  d->io.url[0] = '\0';
  nodeTitled("", 42, 0);
  std::string out = run1(kGVcmdOpenRecord);
  EXPECT_NE(out.find("err 7603"), std::string::npos) << out;
  // Absence can only be shown by waiting, so a short limit keeps the test quick.
  EXPECT_EQ(launched(0.3), "");
}

TEST_F(LaunchTest, BadRepositorySettingOpensNoIssuePage) {
  snprintf(d->io.repo, sizeof d->io.repo, "octo/hello/../../x");
  nodeTitled("", 17, 42424243);
  std::string out = run1(kGVcmdOpenRecord);
  EXPECT_NE(out.find("err 7605"), std::string::npos) << out;
  EXPECT_EQ(launched(0.3), "");
}

TEST_F(LaunchTest, WwwTitleOpensAsAWebPage) {
  nodeTitled("www.example.com", 1, 0);
  run(kGVcmdOpenRecord);
  EXPECT_EQ(launched(), "1\n[https://www.example.com]\n");
}

// A title that is itself an absolute path opens the file; an executable one only with the setting.
TEST_F(LaunchTest, PathTitleOpensTheFileAndNeverStartsAProgramUnlessAllowed) {
  std::string file = dir + "/page.txt";
  writeFile(file, "x\n");
  std::string tool = dir + "/tool.sh";
  writeFile(tool, "#!/bin/sh\ntouch '" + canary + "'\n", 0755);
  nodeTitled(tool, 3, 0);
  std::string out = run1(kGVcmdOpenRecord);
  EXPECT_NE(out.find("err 7609"), std::string::npos) << out;
  // Gives a wrongly started program time to create the canary before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NE(access(canary.c_str(), F_OK), 0);

  // The tool's node is still active, so the setting is the only thing that changes between the two
  // runs.
  d->io.launch.allowExecutables = 1;  // the user said so
  run(kGVcmdOpenRecord);
  for (int i = 0; i < 500 && access(canary.c_str(), F_OK) != 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(access(canary.c_str(), F_OK), 0) << "the allowed program was not started";
  d->io.launch.allowExecutables = 0;

  nodeTitled(file, 4, 0);
  run(kGVcmdOpenRecord);
  // Only the text file appears in the record, so the allowed tool was started directly and not
  // handed to the launcher.
  EXPECT_EQ(launched(), "1\n[" + file + "]\n");
}

TEST(LaunchTarget, TableOfChecks) {
  struct Case {
    const char* target;
    int err;
  } cases[] = {
      {"http://x.org/p", 0}, {"HTTPS://x.org", 0}, {"http://", 7608}, {"ftp://x.org", 7608},
      {"-x", 7606},          {"", 7604},           {"http://x\n.org", 7607}, {"/nonexistent/zz", 7608},
  };
  GVdata* d = gvRecordNew();
  ASSERT_NE(d, nullptr);
  for (const Case& c : cases) {
    // The check may rewrite its target in place, so it gets a writable copy and the buffer's size
    // instead of the literal.
    char t[256];
    snprintf(t, sizeof t, "%s", c.target);
    EXPECT_EQ(gvLaunchCheck(d, t, sizeof t), c.err) << c.target;
  }
  char t[256];
  // Expects /tmp to be a real directory; if it were a symbolic link, the resolved path would
  // differ.
  snprintf(t, sizeof t, "/tmp/../tmp");
  EXPECT_EQ(gvLaunchCheck(d, t, sizeof t), 0);
  EXPECT_STREQ(t, "/tmp");  // what is opened is the resolved path
  gvRecordFree(d);
}
