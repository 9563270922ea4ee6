// FileViz on temporary trees: the walk runs on its own thread and its nodes arrive only through
// the main-thread queue; shapes and scales by kind, the level limit, tags and links; the
// parallel walk gives the very scene of the reference walk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "ctrl/card.h"
#include "core/os.h"
#include "ctrl/commands.h"
#include "ctrl_fixture.h"
#include "render/card.h"
#include "render/hud.h"
#include "render/textbox.h"
#include "scene/idmap.h"
#include "viz/fileviz.h"

namespace {
// Writes n bytes in pieces of at most 4096, so the size is exact whatever n is: 200000 bytes take
// 48 full pieces and a last one of 3392. With n at 0 the loop is skipped, but opening the stream
// has already made the file.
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
    gvFileVizParallel(true);
    std::string rm = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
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
      if (!n || !gvNodeTagBox(n) || n->id < 7) continue;
      std::string t = gvNodeTagBox(n)->text;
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
  EXPECT_STREQ(gvTextBoxDescription(gvNodeTagBox(a)), "200000 bytes");
  EXPECT_EQ(gvNodeTagBox(a)->text, "<a href=\"" + dir + "/src/a.c\">a.c</a>");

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
  EXPECT_STREQ(gvNodeTagBox(longOne)->text, "long.txt");
  EXPECT_NE(log.find("warn 7502 - file tag exceeds kGVtagTitleMax"), std::string::npos);
  GVnode* quoted = named("q\"uote.txt");
  ASSERT_NE(quoted, nullptr);
  EXPECT_STREQ(gvNodeTagBox(quoted)->text, "q\"uote.txt");
}

TEST_F(FileVizTest, SymbolicLinksAreListedButNotFollowed) {
  mkdir((dir + "/loop").c_str(), 0755);
  writeBytes(dir + "/loop/x.txt", 1);
  // The target is relative to the link's own folder, so this points back to the top folder, as
  // "self" does directly. Following either would walk the same tree again and again.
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
  // No frame runs in this wait of about a second, so the walk can make progress while the scene
  // must stay as it is.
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

namespace {
// Everything a FileViz scene holds, in id order, pointers replaced by the ids they lead to.
struct NodeSnap {
  GVnode node;
  GVpin pin;
  GVnodeRare rare;  // the node's rare fields, its record or the defaults
  int parentId;
  std::vector<int> childIds;
  bool hasBox;
  GVtextBox box;
  std::string description;
};
struct TagSnap {
  int id, tableId, titleLength, size;
  int64_t recordId;
  std::string title, description;
  bool operator==(const TagSnap& o) const {
    return id == o.id && tableId == o.tableId && titleLength == o.titleLength && size == o.size &&
           recordId == o.recordId && title == o.title && description == o.description;
  }
};
struct SceneSnap {
  std::vector<NodeSnap> nodes;
  std::vector<TagSnap> tags;
  std::vector<std::string> messages;  // err/warn lines, sorted: workers print theirs side by side
  long made = 0;
};

SceneSnap snapshot(GVdata* d, const std::string& log) {
  SceneSnap s;
  for (int id = 1; id <= d->map.nodeIdCounter; id++) {
    GVnode* n = d->map.nodeById[id];
    if (!n) continue;
    NodeSnap ns;
    memcpy(&ns.node, n, sizeof *n);
    memcpy(&ns.rare, &gvNodeRareOf(n), sizeof ns.rare);
    ns.parentId = n->parent ? n->parent->id : 0;
    for (int c = 0; c < n->child_count; c++) ns.childIds.push_back(n->child[c] ? n->child[c]->id : -1);
    memset(&ns.pin, 0, sizeof ns.pin);
    if (n->type == kGVnodeTypePin && n->data) memcpy(&ns.pin, n->data, sizeof ns.pin);
    const GVtextBox* shown = gvNodeTagBox(n);  // its own box or the one written for it
    ns.hasBox = shown != nullptr;
    memset(&ns.box, 0, sizeof ns.box);
    if (shown) {
      memcpy(&ns.box, shown, sizeof ns.box);
      ns.box.descCapacity = 0;  // room the block happens to have
      size_t len = strnlen(ns.box.text, sizeof ns.box.text);  // what an earlier text left behind its end
      memset(ns.box.text + len, 0, sizeof ns.box.text - len);
      ns.description = gvTextBoxDescription(shown);
    }
    ns.node.child = nullptr;
    ns.node.parent = nullptr;
    ns.node.data = nullptr;
    ns.node.tag = nullptr;
    ns.node.rare = nullptr;
    memset(ns.node.childInline, 0, sizeof ns.node.childInline);
    ns.node.dataInStorage = 0;  // where the pin record lives
    s.nodes.push_back(std::move(ns));
  }
  for (int i = 0; i < d->map.recordTagCount; i++) {
    const GVrecordTag* t = d->map.recordTags[i];
    if (!t) continue;
    s.tags.push_back({t->id, t->table_id, t->titleLength, t->size, t->record_id, t->title,
                      t->description ? t->description : ""});
  }
  std::regex msg("(err|warn) [0-9]{4} - [^\n]*");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), msg); it != std::sregex_iterator(); ++it)
    s.messages.push_back(it->str());
  std::sort(s.messages.begin(), s.messages.end());
  s.made = d->io.fileviz.made;
  return s;
}

// A file of n bytes at dirFd/name (names may be longer than a path allows from the top).
void fileAt(int dirFd, const char* name, size_t n) {
  int fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (n && ftruncate(fd, (off_t)n) != 0) ADD_FAILURE() << "ftruncate " << name;
  close(fd);
}
}  // namespace

// A tree with what a real disk holds: every kind of file, thousands in one folder (several
// batches), folders nested past the level limit, links to files, to folders, to themselves and
// to nothing, a folder the walk may not read, a folder whose path outgrows the directory service,
// and names of odd bytes. The parallel walk must make the reference walk's scene exactly: the
// same nodes in the same order with the same fields, text tags, record tags and messages.
TEST_F(FileVizTest, TheParallelWalkMakesTheReferenceWalksSceneOnARealTree) {
  long entries = 0;  // what the tree holds within the level limit, counted as it is made
  auto mk = [&](const std::string& p) {
    ASSERT_EQ(mkdir(p.c_str(), 0755), 0) << p;
    entries++;
  };
  auto file = [&](const std::string& p, size_t n) {  // sparse: the size is all the walk reads
    fileAt(AT_FDCWD, p.c_str(), n);
    entries++;
  };
  static const char* const kExt[] = {".c", ".h", ".cpp", ".py", ".csv", ".txt", ".png", ".bin", ".JPG", ""};
  mk(dir + "/src");
  // More than one batch of entries in one folder.
  for (int i = 0; i < 20000; i++) file(dir + "/src/f" + std::to_string(i) + kExt[i % 10], (size_t)(i % 7) * 50000);
  for (int a = 0; a < 4; a++) {
    std::string da = dir + "/d" + std::to_string(a);
    mk(da);
    for (int b = 0; b < 5; b++) {
      std::string db = da + "/s" + std::to_string(b);
      mk(db);
      for (int f = 0; f < 40; f++) file(db + "/x" + std::to_string(f) + kExt[(a + f) % 10], (size_t)f);
    }
  }
  std::string p = dir + "/deep";
  mk(p);
  for (int i = 1; i < 35; i++) {  // levels 1..34: 28 and below are listed, deeper not entered
    p += "/n";
    ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
    if (i <= kGVfileVizLevelMax) entries++;
    fileAt(AT_FDCWD, (p + "/leaf.c").c_str(), 1000);
    if (i < kGVfileVizLevelMax) entries++;
  }
  const char* const odd[] = {"sp ace.txt", "q\"uote.c", "back\\slash.h", "\xff\xfe.bin", "nl\nline.csv",
                             "%s%n%d.txt", "-dash", "\xc3\xbcn\xc3\xaf.png", ".hidden", "..dots"};
  mk(dir + "/odd");
  for (const char* n : odd) file(dir + "/odd/" + n, 3);
  file(dir + "/odd/" + std::string(250, 'L') + ".c", 200000);
  // Links: listed, never followed.
  mk(dir + "/links");
  ASSERT_EQ(symlink("..", (dir + "/links/up").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/src/f0.c").c_str(), (dir + "/links/to-file.c").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir + "/links/dangling.c").c_str()), 0);
  ASSERT_EQ(symlink("self", (dir + "/links/self").c_str()), 0);
  entries += 4;
  // A folder the walk may not read (a privileged run reads it all the same: both walks agree).
  mk(dir + "/locked");
  file(dir + "/locked/inside.txt", 1);
  chmod((dir + "/locked").c_str(), 0);
  bool lockedOut = access((dir + "/locked").c_str(), R_OK) != 0;
  if (lockedOut) entries--;  // its file is not seen
  // A folder whose path is longer than the directory service takes: listed, not read.
  {
    mk(dir + "/long");
    int fd = open((dir + "/long").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string name(200, 'p');
    size_t len = dir.size() + 5;
    for (int i = 0; len < 4200 && i < 25; i++) {
      ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
      entries++;
      int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      ASSERT_GE(fd = sub, 0);
      len += 201;
      if (len + 4 < 4096) {
        fileAt(fd, "f.txt", 1);
        entries++;
      }
    }
    fileAt(fd, "unseen.txt", 1);  // in the folder that cannot be listed
    close(fd);
  }

  gvFileVizParallel(false);
  ASSERT_TRUE(build(dir));
  SceneSnap reference = snapshot(d, log);
  ASSERT_EQ(reference.made, entries);
  if (lockedOut) {
    EXPECT_NE(log.find("err 7357 - INVALID_HANDLE_VALUE path: " + dir + "/locked"), std::string::npos);
  }
  EXPECT_NE(log.find("err 7359 - gvosFindFirstFile path too long"), std::string::npos) << log.substr(0, 2000);
  EXPECT_NE(log.find("warn 7502 - file tag exceeds kGVtagTitleMax"), std::string::npos);

  // The same tree into a fresh program record, by the parallel walk.
  CtrlTest::TearDown();
  CtrlTest::SetUp();
  gvWireHooks(d);
  gvTagsInit(d);
  gvFileVizParallel(true);
  ASSERT_TRUE(build(dir));
  SceneSnap walked = snapshot(d, log);
  EXPECT_EQ(walked.made, entries);
  ASSERT_EQ(walked.nodes.size(), reference.nodes.size());
  int differ = 0;
  for (size_t i = 0; i < reference.nodes.size() && differ < 5; i++) {
    const NodeSnap& a = reference.nodes[i];
    const NodeSnap& b = walked.nodes[i];
    bool same = memcmp(&a.node, &b.node, sizeof a.node) == 0 && memcmp(&a.pin, &b.pin, sizeof a.pin) == 0 &&
                memcmp(&a.rare, &b.rare, sizeof a.rare) == 0 && a.parentId == b.parentId && a.childIds == b.childIds && a.hasBox == b.hasBox &&
                memcmp(&a.box, &b.box, sizeof a.box) == 0 && a.description == b.description;
    if (same) continue;
    differ++;
    auto firstDiff = [](const void* x, const void* y, size_t n) {
      const unsigned char* p = static_cast<const unsigned char*>(x);
      const unsigned char* q = static_cast<const unsigned char*>(y);
      for (size_t k = 0; k < n; k++)
        if (p[k] != q[k]) return (long)k;
      return -1L;
    };
    ADD_FAILURE() << "node bytes from " << firstDiff(&a.node, &b.node, sizeof a.node) << ", pin from "
                  << firstDiff(&a.pin, &b.pin, sizeof a.pin) << ", text tag from "
                  << firstDiff(&a.box, &b.box, sizeof a.box) << " on";
    ADD_FAILURE() << "node " << a.node.id << " (" << a.box.text << ") differs from node " << b.node.id << " ("
                  << b.box.text << "): geometry " << a.node.geometry << "/" << b.node.geometry << " parent "
                  << a.parentId << "/" << b.parentId << " children " << a.childIds.size() << "/" << b.childIds.size()
                  << " width " << a.box.width << "/" << b.box.width << " size " << a.box.size << "/" << b.box.size;
  }
  EXPECT_EQ(differ, 0);
  ASSERT_EQ(walked.tags.size(), reference.tags.size());
  for (size_t i = 0; i < reference.tags.size(); i++)
    if (!(walked.tags[i] == reference.tags[i])) {
      ADD_FAILURE() << "record tag " << i << ": " << reference.tags[i].title << " / " << walked.tags[i].title;
      break;
    }
  EXPECT_EQ(walked.messages, reference.messages);
}

// A walk stopped half way (the program shutting down, a new scene) ends cleanly: it says it is
// done, hands nothing more over, and what reached the scene is whole, each pin under its folder.
TEST_F(FileVizTest, AWalkStoppedHalfWayLeavesAWholeTreeOfWhatCame) {
  for (int a = 0; a < 20; a++) {
    std::string da = dir + "/d" + std::to_string(a);
    mkdir(da.c_str(), 0755);
    for (int f = 0; f < 1000; f++) writeBytes(da + "/f" + std::to_string(f) + ".txt", 0);
  }
  vt::TermCapture quiet;
  ASSERT_TRUE(gvFileVizStart(d, dir.c_str()));
  for (int i = 0; i < 2000 && d->io.fileviz.made < 5000; i++) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  gvFileVizStop(d);
  ASSERT_TRUE(waitDone());
  long made = d->io.fileviz.made;
  EXPECT_GE(made, 5000);
  EXPECT_LE(made, 20020);
  for (int i = 0; i < 20; i++) frame();
  EXPECT_EQ(d->io.fileviz.made, made);  // nothing lands after the end
  EXPECT_NE(quiet.text().find("FileViz Done!"), std::string::npos);
  long files = 0;
  for (int id = 1; id <= d->map.nodeIdCounter; id++) {
    GVnode* n = d->map.nodeById[id];
    if (!n || n->record_id != n->id) continue;
    if (n->parent) {
      files++;
      ASSERT_EQ(n->parent->geometry, 19) << id;  // a folder's pin
      ASSERT_NE(std::string(gvNodeTagBox(n)->text).find(".txt"), std::string::npos) << gvNodeTagBox(n)->text;
    }
  }
  EXPECT_GT(files, 0);
}

// While the walk runs it counts as a load (frames leave the data trees undrawn and drain the
// hand-overs up to the load budget), and each frame gives its nodes only a share of the frame:
// a frame already past it links a few hundred and leaves the rest, in order, to the next ones.
TEST_F(FileVizTest, EachFrameTakesOnlyItsShareOfTheWalkAndTheRestComesInOrder) {
  for (int a = 0; a < 4; a++) {
    std::string da = dir + "/d" + std::to_string(a);
    mkdir(da.c_str(), 0755);
    for (int f = 0; f < 1500; f++) writeBytes(da + "/f" + std::to_string(f) + ".txt", 0);
  }
  vt::TermCapture quiet;
  ASSERT_TRUE(gvFileVizStart(d, dir.c_str()));
  EXPECT_EQ(d->io.files.loading.load(), 1);
  int most = 0, frames = 0;
  for (; frames < 20000 && gvFileVizRunning(d); frames++) {
    d->io.timing.frameStart = gvosGetTime() - 1.0;  // a frame long past its share
    int before = d->map.nodeCount;
    gvFileVizFrame(d);
    frame();
    most = std::max(most, d->map.nodeCount - before);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  d->io.timing.frameStart = 0.0;
  ASSERT_FALSE(gvFileVizRunning(d));
  EXPECT_EQ(d->io.files.loading.load(), 0);
  EXPECT_EQ(d->io.fileviz.made, 4 + 4 * 1500);
  EXPECT_LE(most, 2 * 256) << "in " << frames << " frames";
  EXPECT_GE(frames, (4 + 4 * 1500) / 512);
  // In order: every file's pin under its own folder's, the folders' pins first.
  for (int id = 1; id <= d->map.nodeIdCounter; id++) {
    GVnode* n = d->map.nodeById[id];
    if (!n || n->record_id != n->id || !n->parent) continue;
    ASSERT_LT(n->parent->id, n->id);
    std::string folder = gvNodeTagBox(n->parent)->text;
    std::string text = gvNodeTagBox(n)->text;
    ASSERT_NE(text.find(dir + "/" + folder.substr(folder.find("\">") + 2, 2) + "/"), std::string::npos) << text;
  }
}
