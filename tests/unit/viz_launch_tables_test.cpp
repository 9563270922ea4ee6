// Which pins open an issue page: real plain tables loaded through the loader, whose ids come
// from a hash of the file name and so fall anywhere, open their own records; the glyphs the
// GitViz builder makes open their issues, also after their set was saved and loaded again.
// A recording fake launcher first on PATH stands in for the desktop's default handler.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/app.h"
#include "core/msg.h"
#include "ctrl/ctrl.h"
#include "ctrl/keyboard.h"
#include "gitviz_pages.h"
#include "io/plaintable.h"
#include "io_test_util.h"
#include "render/hud.h"
#include "render/textbox.h"
#include "scene/tree.h"
#include "viz/github.h"
#include "viz/gitviz.h"

namespace {

class LaunchTables : public IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    gvWireHooks(d);  // node tags are made through the scene hook
    gvTagsInit(d);
    gvInitKeyboard(d);
    record = dir + "/launched.txt";
    std::string fake = dir + "/xdg-open";
    writeFile(fake, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } >> '" + record + "'\n");
    chmod(fake.c_str(), 0755);
    const char* p = getenv("PATH");
    oldPath = p ? p : "";
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    snprintf(d->io.url, sizeof d->io.url, "http://127.0.0.1/q.php?id=");
    snprintf(d->io.repo, sizeof d->io.repo, "octo/hello");
    d->ctrl.ready = true;
  }
  void TearDown() override {
    d->ctrl.ready = false;
    setenv("PATH", oldPath.c_str(), 1);
    IoTest::TearDown();
  }

  // Key U on the node: what the launcher received (one launch), and what was printed.
  std::string openRecord(GVnode* n, std::string* out = nullptr) {
    unlink(record.c_str());
    gvSetActiveNode(n, d);
    vt::TermCapture cap;
    gvKeyDown('u');  // the key, as the window passes it on
    gvKeyUp('u');
    gvFlushMsgQueue(d);
    if (out) *out = cap.text();
    for (int i = 0; i < 500 * vt::timeScale(); i++) {
      std::string s = readFile(record);
      if (!s.empty() && s.back() == '\n') return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return readFile(record);
  }

  GVnode* pinOf(int tableId, long long recordId) {
    for (int id = 1; id <= d->map.nodeIdCounter && id < kGVnodeMax; id++) {
      GVnode* n = d->map.nodeById[id];
      if (n && n->type == kGVnodeTypePin && n->table_id == tableId && n->record_id == recordId) return n;
    }
    return nullptr;
  }

  // Glyphs built by the GitViz builder from a real issue page.
  void buildGlyphs(const std::vector<gvt::FakeIssue>& issues) {
    auto store = std::make_shared<GVgithubStore>();
    std::string page = "[";
    for (size_t i = 0; i < issues.size(); i++) page += (i ? "," : "") + gvt::issueJson(issues[i], "https://x");
    page += "]";
    std::string err;
    ASSERT_EQ(gvGithubParsePage(store.get(), page.data(), page.size(), &err), (int)issues.size()) << err;
    vt::TermCapture quiet;
    ASSERT_EQ(gvGitvizBuild(d, store), (int)issues.size());
  }

  std::string record, oldPath;
};

std::string launchedOne(const std::string& target) { return "1\n[" + target + "]\n"; }

}  // namespace

// Whatever a plain table's file name hashes to, its pins open their own links or records.
TEST_F(LaunchTables, PlainTablePinsOpenTheirOwnRecordsWhateverTheirTableIdIs) {
  struct Table {
    const char* file;
    const char* rows;     // id,name,link
    long long record;
    std::string want;
  } tables[] = {
      {"stations.csv", "7,North,https://example.org/stations/7\r\n8,South,https://example.org/stations/8\r\n", 7,
       "https://example.org/stations/7"},
      {"depots.csv", "41,Depot A,\r\n42,Depot B,\r\n", 42, "http://127.0.0.1/q.php?id=42"},
  };
  for (const Table& t : tables) {
    std::string table = path(t.file);
    std::string base = std::string(t.file).substr(0, std::string(t.file).size() - 4);
    writeFile(table, std::string("id,name,link\r\n") + t.rows);
    // A link column names the record's page; without one the title is the name.
    bool links = std::string(t.rows).find("https://") != std::string::npos;
    writeFile(path(base + ".map.csv"), std::string("column,attribute,range\r\nid,record_id,\r\n") +
                                           (links ? "link,title,\r\n" : "name,title,\r\n"));
    load(table);
    int tid = gvPlainTableId(table.c_str());
    ASSERT_GT(tid, kGVgitvizTableFirst) << t.file << ": the case needs an id in the old GitViz range";
    GVnode* pin = pinOf(tid, t.record);
    ASSERT_NE(pin, nullptr) << t.file;
    EXPECT_FALSE(gvIsGitvizNode(pin)) << t.file;
    std::string out;
    EXPECT_EQ(openRecord(pin, &out), launchedOne(t.want)) << t.file << "\n" << out;
    EXPECT_EQ(out.find("issues/"), std::string::npos) << out;
  }
}

// Every pin of a glyph opens its issue, whatever its title says (remote text that may look like
// a web page or a local file); after the set is saved and loaded again too.
TEST_F(LaunchTables, GitVizGlyphsOpenTheirIssueAlsoAfterTheirSetIsLoadedAgain) {
  std::string secret = dir + "/secret.txt";
  writeFile(secret, "x\n");
  gvt::FakeIssue a, b;
  a.number = 17;
  a.title = "https://elsewhere.example/phish";
  a.labels = {"bug", "custom"};
  b.number = 23;
  b.title = secret;  // an issue title holding a local path
  b.assignee = "bob";
  buildGlyphs({a, b});
  GVnode* ra = d->map.roots[kGVrootFirstData];
  GVnode* rb = d->map.roots[kGVrootFirstData + 1];
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(rb, nullptr);
  ASSERT_EQ(ra->child_count, 3);
  ASSERT_EQ(ra->child[2]->child_count, 2);
  const std::string issue17 = launchedOne("https://github.com/octo/hello/issues/17");
  const std::string issue23 = launchedOne("https://github.com/octo/hello/issues/23");
  // The root, the author, the assignee pin without an assignee, a label and a label of no rule.
  GVnode* pins17[] = {ra, ra->child[0], ra->child[1], ra->child[2]->child[0], ra->child[2]->child[1]};
  for (GVnode* n : pins17) EXPECT_EQ(openRecord(n), issue17) << "node " << n->id << " table " << n->table_id;
  std::string out;
  EXPECT_EQ(openRecord(rb, &out), issue23) << out;
  EXPECT_EQ(openRecord(rb->child[1]), issue23);  // the assignee

  // Saved and loaded again: the nodes read back are still known as GitViz nodes.
  ASSERT_GT(gvSaveSceneSet(d, "gitvizset"), 0);
  d->io.window.screenshotMode = 0;
  gvNodeDelete(d, ra);
  gvNodeDelete(d, rb);
  ASSERT_EQ(dataNodes(), 0);
  {
    vt::TermCapture quiet;
    gvLoadSceneSet("gitvizset", d);
    ASSERT_TRUE(finishLoads());
  }
  GVnode* back = nullptr;
  for (int i = kGVrootFirstData; i < d->map.nodeRootCount; i++)
    if (d->map.roots[i] && d->map.roots[i]->record_id == 23) back = d->map.roots[i];
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->child_count, 3);
  EXPECT_EQ(openRecord(back), issue23);
  EXPECT_EQ(openRecord(back->child[2]), issue23);
}

// A node of a set saved before nodes were marked carries only a GitViz tag table id: still an
// issue. A plain node with the same record and no such id opens its own record.
TEST_F(LaunchTables, NodesOfOlderGitVizSetsAreKnownByTheirTagTableIds) {
  struct Case {
    int format, table;
    bool gitviz;
  } cases[] = {
      {0, kGVgitvizTableTitle, true},     {0, kGVgitvizTableAuthor, true},
      {0, kGVgitvizTablePriority3, true}, {kGVgitvizFormat, 0, true},
      {0, kGVgitvizTableFirst, false},    {0, kGVgitvizTableLast + 1, false},
      {0, 640075259, false},              {7, kGVgitvizTableTitle, false},
  };
  for (const Case& c : cases) {
    GVnode* n = gvNodeNew(nullptr, d, kGVnodeTypePin);
    ASSERT_NE(n, nullptr);
    n->format_id = c.format;
    n->table_id = c.table;
    n->record_id = 5;
    EXPECT_EQ(gvIsGitvizNode(n), c.gitviz) << c.format << " " << c.table;
    std::string want = c.gitviz ? "https://github.com/octo/hello/issues/5" : "http://127.0.0.1/q.php?id=5";
    EXPECT_EQ(openRecord(n), launchedOne(want)) << c.format << " " << c.table;
    gvNodeDelete(d, n);
  }
}
