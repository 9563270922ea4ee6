// FileViz on temporary trees: the walk runs on its own thread and its nodes arrive only through
// the main-thread queue; shapes and scales by kind, the level limit, tags and links.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "ctrl/card.h"
#include "ctrl/commands.h"
#include "ctrl_fixture.h"
#include "render/card.h"
#include "render/hud.h"
#include "render/textbox.h"
#include "viz/fileviz.h"

namespace {
void writeBytes(const std::string& path, size_t n) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk(4096, 'x');
  while (n > 0) {
    size_t k = n < chunk.size() ? n : chunk.size();
    out.write(chunk.data(), (std::streamsize)k);
    n -= k;
  }
}
}  // namespace

class FileVizTest : public CtrlTest {
 protected:
  void SetUp() override {
    CtrlTest::SetUp();
    gvWireHooks(d);  // node tags are made through the scene hook
    gvTagsInit(d);
    dir = vt::tempDir("fileviz");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    waitDone();
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    CtrlTest::TearDown();
  }
  // Frames until the walk has ended; false after ten seconds.
  bool build(const std::string& folder) {
    vt::TermCapture quiet;
    if (!gvFileVizStart(d, folder.c_str())) return false;
    bool done = waitDone();
    log = quiet.text();
    return done;
  }
  bool waitDone() {
    for (int i = 0; i < 10000 && gvFileVizRunning(d); i++) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !gvFileVizRunning(d);
  }
  // The FileViz node whose tag shows `name`.
  GVnode* named(const std::string& name) {
    for (int id = 1; id <= d->map.nodeIdCounter; id++) {
      GVnode* n = d->map.nodeById[id];
      if (!n || !n->tag || n->id < 7) continue;
      std::string t = n->tag->text;
      if (t == name || t.find("\">" + name + "</a>") != std::string::npos) return n;
    }
    return nullptr;
  }
  int maxLevel() {
    int m = -1;
    for (int id = 1; id <= d->map.nodeIdCounter; id++) {
      GVnode* n = d->map.nodeById[id];
      if (n && n->record_id == n->id && n->branch_level > m) m = n->branch_level;
    }
    return m;
  }
  std::string dir, log;
};

TEST_F(FileVizTest, ShapesColoursAndScalesFollowTheKindOfFile) {
  mkdir((dir + "/src").c_str(), 0755);
  writeBytes(dir + "/src/a.c", 200000);
  writeBytes(dir + "/src/b.h", 10);
  writeBytes(dir + "/src/c.cpp", 10);
  writeBytes(dir + "/src/d.py", 10);
  writeBytes(dir + "/src/e.csv", 10);
  writeBytes(dir + "/src/f.txt", 10);
  writeBytes(dir + "/src/g.png", 10);
  writeBytes(dir + "/src/h.bin", 10);
  ASSERT_TRUE(build(dir));
  EXPECT_NE(log.find("Building FileViz Directory Tree"), std::string::npos);
  EXPECT_NE(log.find("FileViz Done!"), std::string::npos);

  GVnode* a = named("a.c");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->geometry, 9);
  EXPECT_NEAR(a->scale[0], 2.3f, 1e-5);
  EXPECT_NEAR(a->scale[1], 2.3f, 1e-5);
  EXPECT_NEAR(a->scale[2], -2.3f, 1e-5);
  EXPECT_EQ(a->color[3], 180);
  EXPECT_EQ(a->size, kGVnodeSizeMarker);  // the file size is kept in the tag's description
  EXPECT_STREQ(gvTextBoxDescription(a->tag), "200000 bytes");
  EXPECT_EQ(a->tag->text, "<a href=\"" + dir + "/src/a.c\">a.c</a>");

  struct Want {
    const char* name;
    int geometry, colorIndex;
    float scale;
  } wants[] = {{"b.h", 12, 2, 1}, {"c.cpp", 11, 1, 1}, {"d.py", 10, 3, 1}, {"e.csv", 3, 1, 1},
               {"f.txt", 1, 0, 0.5f}, {"g.png", 1, 1, 0.5f}};
  for (const Want& w : wants) {
    GVnode* n = named(w.name);
    ASSERT_NE(n, nullptr) << w.name;
    EXPECT_EQ(n->geometry, w.geometry) << w.name;
    EXPECT_EQ(n->color_index, w.colorIndex) << w.name;
    EXPECT_FLOAT_EQ(n->scale[0], w.scale) << w.name;
  }
  GVnode* img = named("g.png");
  EXPECT_EQ(img->topo, 1);
  EXPECT_FLOAT_EQ(img->rotate_rate[2], img->id % 2 == 0 ? 0.125f : -0.125f);
  GVnode* src = named("src");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->parent, nullptr);  // the top folder's entries are roots
  EXPECT_EQ(src->topo, kGVtopoRod);
  EXPECT_EQ(src->geometry, 19);
  EXPECT_EQ(src->child_count, 8);
  EXPECT_EQ(a->parent, src);
}

TEST_F(FileVizTest, NestingDeeperThanTheLimitIsNotEnteredButItsFolderIsListed) {
  std::string p = dir;
  for (int i = 0; i < 35; i++) {
    p += "/d";
    mkdir(p.c_str(), 0755);
    writeBytes(p + "/f.txt", 1);
  }
  ASSERT_TRUE(build(dir));
  EXPECT_EQ(maxLevel(), kGVfileVizLevelMax);
  // Levels 0..28 hold a folder each and levels 1..28 a file each.
  EXPECT_EQ(d->io.fileviz.made, 29 + 28);
}

TEST_F(FileVizTest, LongPathGetsTheBareNameAndAQuoteNeverEndsALink) {
  std::string p = dir;
  while (p.size() < 330) {
    p += "/deep_folder_name";
    mkdir(p.c_str(), 0755);
  }
  writeBytes(p + "/long.txt", 1);
  writeBytes(dir + "/q\"uote.txt", 1);
  ASSERT_TRUE(build(dir));
  GVnode* longOne = named("long.txt");
  ASSERT_NE(longOne, nullptr);
  EXPECT_STREQ(longOne->tag->text, "long.txt");
  EXPECT_NE(log.find("warn 7502 - file tag exceeds kGVtagTitleMax"), std::string::npos);
  GVnode* quoted = named("q\"uote.txt");
  ASSERT_NE(quoted, nullptr);
  EXPECT_STREQ(quoted->tag->text, "q\"uote.txt");
}

TEST_F(FileVizTest, SymbolicLinksAreListedButNotFollowed) {
  mkdir((dir + "/loop").c_str(), 0755);
  writeBytes(dir + "/loop/x.txt", 1);
  ASSERT_EQ(symlink("..", (dir + "/loop/back").c_str()), 0);
  ASSERT_EQ(symlink(dir.c_str(), (dir + "/self").c_str()), 0);
  ASSERT_TRUE(build(dir));
  EXPECT_EQ(d->io.fileviz.made, 4);  // loop, loop/x.txt, loop/back, self
  GVnode* back = named("back");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->child_count, 0);
}

TEST_F(FileVizTest, TheWalkHandsNodesOverOnlyThroughTheMainThreadAndReplacesTheScene) {
  GVnode* old = root();
  int oldId = old->id;
  for (int i = 0; i < 3000; i++) writeBytes(dir + "/f" + std::to_string(i) + ".txt", 1);
  vt::TermCapture quiet;
  ASSERT_TRUE(gvFileVizStart(d, dir.c_str()));
  EXPECT_EQ(d->map.nodeById[oldId], nullptr);  // the old data trees are gone
  int before = d->map.nodeCount;
  for (int i = 0; i < 500 && d->io.fileviz.seen.load() < 3000; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(d->io.fileviz.seen.load(), 0);
  EXPECT_EQ(d->map.nodeCount, before);  // nothing lands until a frame drains the queue
  EXPECT_FALSE(gvFileVizStart(d, dir.c_str()));  // one walk at a time
  ASSERT_TRUE(waitDone());
  EXPECT_EQ(d->map.nodeCount, before + 3000);
  EXPECT_NE(quiet.text().find("FileViz: 3000 files seen"), std::string::npos);
}

TEST_F(FileVizTest, TheCommandWalksTheApplicationFolder) {
  snprintf(d->io.files.appPath, sizeof d->io.files.appPath, "%s/", dir.c_str());
  writeBytes(dir + "/one.c", 100000);
  vt::TermCapture quiet;
  gvCtrlCommand(kGVcmdFileViz, d);
  ASSERT_TRUE(waitDone());
  GVnode* one = named("one.c");
  ASSERT_NE(one, nullptr) << quiet.text();
  EXPECT_NEAR(one->scale[2], -1.3f, 1e-5);
}

// A pick's record card on a FileViz pin: its path, kind, size and modification time, read when
// it is shown; an entry removed since the walk says so.
TEST_F(FileVizTest, AnEntrysCardShowsItsPathSizeAndTimeAndSaysWhenItIsGone) {
  writeBytes(dir + "/notes.txt", 1234);
  ASSERT_TRUE(build(dir));
  GVnode* n = named("notes.txt");
  ASSERT_NE(n, nullptr);
  gvCardForNode(d, n);
  const std::vector<std::string>& lines = d->io.hud.cardLines;
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "notes.txt");
  EXPECT_EQ(lines[1], gvCardCut("path      " + dir + "/notes.txt", kGVcardLineChars));
  EXPECT_EQ(lines[2], "kind      file");
  EXPECT_EQ(lines[3], "size      1234 bytes");
  EXPECT_EQ(lines[4].compare(0, 10, "modified  "), 0) << lines[4];
  EXPECT_EQ(lines[4].size(), 10u + 23u) << lines[4];  // "YYYY-MM-DD HH:MM:SS UTC"
  ASSERT_EQ(unlink((dir + "/notes.txt").c_str()), 0);
  gvCardForNode(d, n);
  ASSERT_EQ(d->io.hud.cardLines.size(), 3u);
  EXPECT_EQ(d->io.hud.cardLines[1], "gone since it was listed");
  gvCardClose(d);
}
