// Scene sets, the tag file, quoted fields, the path utilities and the node description.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "ctrl/ctrl.h"
#include "io_test_util.h"

namespace {
bool has(const std::string& out, const std::string& s) { return out.find(s) != std::string::npos; }

struct Owned {
  char* p;
  ~Owned() { free(p); }
  std::string s() const { return p ? p : "(null)"; }
};
}  // namespace

class SceneSet : public IoTest {
 protected:
  GVrecordTag* tag(int table, long long record, const char* title) {
    GVrecordTag* t = gvNewTag();
    t->table_id = table;
    t->record_id = record;
    snprintf(t->title, sizeof t->title, "%s", title);
    EXPECT_TRUE(gvAddTag(d, t));
    return t;
  }
};

TEST_F(SceneSet, SaveWritesFiveFilesAndAsksForAThumbnail) {
  GVnode* p = pin();
  p->record_id = 9;
  tag(0, 9, "nine");
  vt::TermCapture cap;
  long long bytes = gvSaveSceneSet(d, "vesk0002");
  EXPECT_GT(bytes, 0);
  for (const char* kind : {"globals", "node", "tag", "textures", "models"})
    EXPECT_TRUE(exists(csv(std::string("vesk0002") + kind + ".csv"))) << kind;
  EXPECT_EQ(d->io.window.screenshotMode, 2);  // the next frame draws and saves the thumbnail
  std::string shot = d->io.window.screenshotPath;
  EXPECT_EQ(shot, dir + "/usr/images/vesk0002");
  EXPECT_EQ(readFile(csv("vesk0002tag.csv")),
            "gv_tag_id,record_id,table_id,title,description\r\n1,9,0,\"nine\",\"\"\r\n");
  EXPECT_EQ(readFile(csv("vesk0002models.csv")).rfind("gv_geo_id,gv_texture_id,type,", 0), 0u);
  EXPECT_EQ(readFile(csv("vesk0002textures.csv")), "gv_texture_id,type,file_name,path\r\n");
  EXPECT_TRUE(has(cap.text(), "Save: " + csv("vesk0002node.csv")));
}

TEST_F(SceneSet, ASetWhoseFilesFailGetsNoThumbnail) {
  pin();
  // A CSV folder that cannot hold files (a path through a regular file fails even for root).
  writeFile(dir + "/blocker", "x");
  snprintf(d->io.files.csvPath, sizeof d->io.files.csvPath, "%s/blocker/", dir.c_str());
  vt::TermCapture cap;
  EXPECT_EQ(gvSaveSceneSet(d, "vesk0001"), 0);
  EXPECT_EQ(d->io.window.screenshotMode, 0) << cap.text();
  EXPECT_TRUE(has(cap.text(), "err 4553 - set vesk0001 not saved whole: no thumbnail")) << cap.text();
  // One file of five failing is enough to withhold it.
  snprintf(d->io.files.csvPath, sizeof d->io.files.csvPath, "%s/usr/csv/", dir.c_str());
  ASSERT_EQ(mkdir(csv("vesk0002textures.csv").c_str(), 0755), 0);  // a folder where the file goes
  EXPECT_GT(gvSaveSceneSet(d, "vesk0002"), 0);
  EXPECT_EQ(d->io.window.screenshotMode, 0);
  EXPECT_GT(gvSaveSceneSet(d, "vesk0003"), 0);
  EXPECT_EQ(d->io.window.screenshotMode, 2);
}

TEST_F(SceneSet, LoadBringsTheSceneBackEvenWithoutAModelsFile) {
  GVnode* a = pin();
  a->translate[0] = 3.5f;
  GVnode* c = pin(a);
  c->color_index = 7;
  ASSERT_GT(gvFileSetCommand(d, 1, true), 0);  // Shift+1
  std::string node1 = readFile(csv("vesk0001node.csv"));
  unlink(csv("vesk0001models.csv").c_str());
  // Clear the data trees, as another scene would, and load set 1 (key 1).
  gvNodeDelete(d, a);
  ASSERT_EQ(dataNodes(), 0);
  vt::TermCapture cap;
  gvFileSetCommand(d, 1, false);
  ASSERT_TRUE(finishLoads());
  std::string out = cap.text();
  EXPECT_TRUE(has(out, "Loading: " + csv("vesk0001models.csv"))) << out;
  EXPECT_TRUE(has(out, "warn 7888 - could not open file: " + csv("vesk0001models.csv")));
  // The set had no textures: its textures file is the header line alone, read as no textures.
  EXPECT_TRUE(has(out, "CSV textures file")) << out;
  EXPECT_FALSE(has(out, "err 3459 - unknown file type")) << out;
  EXPECT_TRUE(has(out, "Total Nodes: "));
  EXPECT_EQ(dataNodes(), 2);
  GVnode* root = d->map.roots[kGVrootFirstData];
  EXPECT_EQ(root->translate[0], 3.5f);
  ASSERT_EQ(root->child_count, 1);
  EXPECT_EQ(root->child[0]->color_index, 7);
  EXPECT_EQ(gvLoadsInProgress(d), 0);
  EXPECT_EQ(sceneProblems(d), "");
}

// A scene with no textures saves a header-only textures file; loading the set reads it as none.
TEST_F(SceneSet, AFreshSceneSavedAndLoadedGivesNoErrorLine) {
  vt::TermCapture cap;
  ASSERT_GT(gvFileSetCommand(d, 1, true), 0);  // Shift+1
  ASSERT_EQ(readFile(csv("vesk0001textures.csv")), "gv_texture_id,type,file_name,path\r\n");
  gvFileSetCommand(d, 1, false);  // 1
  ASSERT_TRUE(finishLoads());
  std::string out = cap.text();
  EXPECT_TRUE(has(out, "CSV textures file")) << out;
  for (const std::string& line : vt::splitLines(out)) EXPECT_EQ(line.find("err "), std::string::npos) << line;
  EXPECT_EQ(gvLoadsInProgress(d), 0);
}

// 1 then Shift+1 while the set still loads: the save is refused and the set on disk stays whole.
TEST_F(SceneSet, ASaveWhileALoadRunsIsRefusedAndTheFilesStay) {
  for (int i = 0; i < 400; i++) pin()->record_id = 50 + i;
  ASSERT_GT(gvFileSetCommand(d, 1, true), 0);
  const char* kinds[] = {"globals", "node", "tag", "textures", "models"};
  std::string before[5];
  for (int k = 0; k < 5; k++) before[k] = readFile(csv(std::string("vesk0001") + kinds[k] + ".csv"));
  d->io.window.screenshotMode = 0;
  d->io.window.screenshotPath[0] = '\0';

  vt::TermCapture cap;
  gvFileSetCommand(d, 1, false);
  // The main queue is not drained yet, so the load cannot have ended.
  ASSERT_GT(gvLoadsInProgress(d), 0);
  EXPECT_EQ(gvFileSetCommand(d, 1, true), 0);
  EXPECT_TRUE(has(cap.text(), "err 4551 - a file is still loading, set not saved: vesk0001")) << cap.text();
  EXPECT_EQ(d->io.window.screenshotMode, 0);  // no thumbnail for a set not saved
  // One file of the scene on its own is refused too; the settings file is not the scene's.
  EXPECT_EQ(gvSaveMapFile("vesk0001", d, kGVmapNode), 0);
  EXPECT_TRUE(has(cap.text(), "err 4552 - a file is still loading, not saved: " + csv("vesk0001node.csv")));
  EXPECT_GT(gvSaveMapFile("vesk", d, kGVmapGlobals), 0);
  for (int k = 0; k < 5; k++)
    EXPECT_EQ(readFile(csv(std::string("vesk0001") + kinds[k] + ".csv")), before[k]) << kinds[k];

  ASSERT_TRUE(finishLoads());
  EXPECT_GT(gvFileSetCommand(d, 1, true), 0);  // once the load has ended the save goes ahead
  EXPECT_EQ(d->io.window.screenshotMode, 2);
}

TEST_F(SceneSet, SetNamesThatWouldLeaveTheFolderAreRefused) {
  for (const char* bad : {"../vesk0001", "a/b", "..", "", "x\\y", "ok\n"}) {
    vt::TermCapture cap;
    EXPECT_EQ(gvSaveSceneSet(d, bad), 0) << bad;
    EXPECT_EQ(gvLoadSceneSet(bad, d), 0);
    EXPECT_TRUE(has(cap.text(), "err 4548 - not a scene set name")) << bad;
  }
  EXPECT_EQ(d->io.window.screenshotMode, 0);
  // Without a CSV folder nothing is written wherever the process happens to run.
  d->io.files.csvPath[0] = '\0';
  vt::TermCapture cap;
  EXPECT_EQ(gvSaveSceneSet(d, "vesk0001"), 0);
  EXPECT_EQ(gvSaveMapFile("vesk", d, kGVmapGlobals), 0);
  EXPECT_TRUE(has(cap.text(), "err 4550 - no CSV folder set"));
  EXPECT_FALSE(exists("vesk0001node.csv"));
  EXPECT_FALSE(gvNameIsPlain("a..b"));
  EXPECT_TRUE(gvNameIsPlain("vesk220101120000"));
}

TEST_F(SceneSet, TimeStampedSetIsNamedByTheClock) {
  pin();
  ASSERT_GT(gvFileSetCommand(d, 0, true), 0);
  std::string ls = "ls '" + dir + "/usr/csv' | grep -c '^vesk[0-9]\\{12\\}node.csv$'";
  FILE* p = popen(ls.c_str(), "r");
  char n[16] = {};
  ASSERT_TRUE(fgets(n, sizeof n, p));
  pclose(p);
  EXPECT_STREQ(n, "1\n");
}

TEST_F(SceneSet, TagTitlesWithCommasAndQuotesSurviveARoundTrip) {
  const char* titles[] = {"A, B", "say \"hi\", then go", "\"quoted\"", "plain"};
  int k = 0;
  for (const char* t : titles) {
    GVnode* p = pin();
    p->record_id = 100 + k;
    p->table_id = 2;
    tag(2, 100 + k, t);
    k++;
  }
  GVnode* untagged = pin();  // a tag but no record id: not written
  (void)untagged;
  ASSERT_GT(gvSaveMapFile("rt", d, kGVmapTag), 0);
  std::string text = readFile(csv("rttag.csv"));
  EXPECT_EQ(vt::splitLines(text).size(), 5u);
  gvTagListClear(d);
  std::string out = load(csv("rttag.csv"));
  EXPECT_TRUE(has(out, "Total Tags: 4")) << out;
  for (int i = 0; i < 4; i++) {
    GVrecordTag* t = gvFindTag(d, 2, 100 + i);
    ASSERT_NE(t, nullptr) << i;
    EXPECT_STREQ(t->title, titles[i]);
    EXPECT_EQ(t->titleLength, (int)strlen(titles[i]) + 1);
  }
}

TEST(QuotedField, ReadsAsTheFilesWriteIt) {
  struct Case { const char* in; int max; const char* out; const char* rest; } cases[] = {
      {"\"A, B\",x", 333, "A, B", "x"},
      {"\"a\"\"b\",x", 333, "a\"b", "x"},
      {"plain,next", 333, "plain", "next"},
      {"\"cut\", here\",x", 333, "cut", " here\",x"},      // an old file's quote-comma ends the title
      {"\"last\"\r\nnext", 333, "last", "\r\nnext"},
      {"\"open\r\nnext", 333, "open", "\r\nnext"},        // never into the next row
      {"\"abcdef\",x", 3, "abc", "x"},                     // cut, but the cursor passes the field
      {"\"abc\",x", 0, "", "x"},
      {"a\"b\"c,d", 333, "a\"b\"c", "d"},
  };
  for (const Case& c : cases) {
    char out[400];
    const char* cur = c.in;
    int n = gvReadQuotedField(out, &cur, c.max);
    EXPECT_STREQ(out, c.out) << c.in;
    EXPECT_EQ(n, (int)strlen(c.out));
    EXPECT_STREQ(cur, c.rest) << c.in;
  }
}

TEST_F(SceneSet, PathUtilities) {
  char name[64] = "unchanged";
  gvPathFileName("/home/j.doe/a.png", name, sizeof name);
  EXPECT_STREQ(name, "a.png");
  gvPathFileName("C:\\maps\\v1.2\\grid.tga", name, sizeof name);
  EXPECT_STREQ(name, "grid.tga");
  strcpy(name, "unchanged");
  vt::TermCapture cap;
  gvPathFileName("", name, sizeof name);
  gvPathFileName("/a.b/noext", name, sizeof name);
  EXPECT_STREQ(name, "unchanged");
  EXPECT_TRUE(has(cap.text(), "String has zero length"));
  EXPECT_TRUE(has(cap.text(), "file does not have extension"));

  writeFile(csv("found.csv"), "x");
  EXPECT_EQ((Owned{gvPathFind(d, "found.csv")}.s()), csv("found.csv"));
  EXPECT_EQ((Owned{gvPathFind(d, "usr/csv/found.csv")}.s()), csv("found.csv"));  // the app folder first
  EXPECT_EQ((Owned{gvPathFind(d, "../csv/found.csv")}.s()), "");
  EXPECT_EQ((Owned{gvPathFind(d, "nothere.csv")}.s()), "");
  EXPECT_EQ((Owned{gvPathFind(d, "")}.s()), "");
  EXPECT_EQ((Owned{gvPathAbsolute("usr/csv/x.csv", d)}.s()), dir + "/usr/csv/x.csv");
  EXPECT_EQ((Owned{gvPathAbsolute(std::string(300, 'n').c_str(), d)}.s()), "");  // never a cut path
  EXPECT_TRUE(has(cap.text(), "err 2342 - path longer than 255 characters"));
  std::string upper = dir + "/usr/x.png";
  for (char& ch : upper) ch = (char)toupper((unsigned char)ch);
  EXPECT_EQ((Owned{gvPathRelative(upper.c_str(), d)}.s()), "USR/X.PNG");
  EXPECT_EQ((Owned{gvPathRelative("/elsewhere/x.png", d)}.s()), "");
}

TEST_F(SceneSet, NodeDescriptions) {
  GVnode* root = pin();
  GVnode* leaf = pin(root);
  GVnode* solo = pin();
  GVnode* link = gvNodeLink(d, solo, leaf);
  leaf->record_id = 42;
  leaf->table_id = 1;
  tag(1, 42, "the answer");
  char line[256];
  gvNodeDescribeText(root, d, line, sizeof line);
  EXPECT_EQ(std::string(line), "root    pin  level: 1   id: " + std::to_string(root->id) + std::string(6 - std::to_string(root->id).size(), ' '));
  gvNodeDescribeText(leaf, d, line, sizeof line);
  EXPECT_TRUE(has(line, "branch  pin  level: 2   id: ")) << line;  // the link is its child
  EXPECT_TRUE(has(line, "rec: 42     tag: the answer")) << line;
  gvNodeDescribeText(link, d, line, sizeof line);
  EXPECT_EQ(std::string(line).substr(0, 12), "edge    link");
  gvNodeDescribeText(d->map.roots[kGVrootCamera], d, line, sizeof line);
  EXPECT_EQ(std::string(line).substr(0, 12), "root    cam ");
  gvNodeDescribeText(solo, d, line, sizeof line);
  EXPECT_EQ(std::string(line).substr(0, 12), "root    pin ");  // end B holds the link as a child
  vt::TermCapture cap;
  gvNodeDescribe(root, d);
  EXPECT_TRUE(has(cap.text(), "root    pin  level: 1"));
}

TEST_F(SceneSet, OpenDialogLoadsTheChosenFile) {
  writeFile(csv("pick.csv"), nodeHeader() + nodeRow(RowFields{10}));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string answer = "pick.csv\n";
  ASSERT_EQ(write(fds[1], answer.data(), answer.size()), (ssize_t)answer.size());
  close(fds[1]);
  int saved = dup(0);
  dup2(fds[0], 0);
  vt::TermCapture cap;
  gvFileOpenDialog(d);  // the first dialog starts in the CSV folder
  dup2(saved, 0);
  close(saved);
  close(fds[0]);
  ASSERT_TRUE(finishLoads());
  EXPECT_TRUE(has(cap.text(), "Directory: " + csv(""))) << cap.text();
  EXPECT_EQ(dataNodes(), 1);
  // At end of input the dialog is cancelled.
  int empty[2];
  ASSERT_EQ(pipe(empty), 0);
  close(empty[1]);
  saved = dup(0);
  dup2(empty[0], 0);
  gvFileOpenDialog(d);
  dup2(saved, 0);
  close(saved);
  close(empty[0]);
  EXPECT_TRUE(has(cap.text(), "File Dialog Cancelled"));
}

// Loading a set replaces the whole scene: nothing of the scene before it survives, neither its
// nodes nor any state that points into them or was built from them.
TEST_F(SceneSet, LoadingASetLeavesNothingOfTheSceneBefore) {
  GVnode* b = pin();
  b->translate[0] = 7.25f;
  b->record_id = 77;
  ASSERT_GT(gvSaveSceneSet(d, "vesk0002"), 0);
  ASSERT_TRUE(gvSceneReset(d));
  ASSERT_EQ(dataNodes(), 0);

  // Scene A: two trees joined by a link, a grid under the main grid, a camera of its own,
  // record tags, a selection, the Link tool's first end, a finished region, a hide level.
  GVnode* a1 = pin();
  GVnode* a2 = pin();
  GVnode* a1c = pin(a1);
  a1->record_id = 11;
  a2->record_id = 12;
  ASSERT_NE(gvNodeLink(d, a2, a1c), nullptr);
  ASSERT_NE(gvNodeNew(d->map.roots[kGVrootGrid], d, kGVnodeTypeGrid), nullptr);
  ASSERT_NE(gvNodeNew(d->map.roots[kGVrootCamera], d, kGVnodeTypeCamera), nullptr);
  GVnode* preset = d->map.roots[kGVrootCamera]->child[0];
  ASSERT_NE(gvNodeNew(preset, d, kGVnodeTypeCamera), nullptr);  // a camera under a preset one
  tag(0, 11, "eleven");
  tag(0, 12, "twelve");
  a1c->selected = 1;
  d->map.roots[kGVrootCamera]->selected = 1;
  d->map.selectToggle = 1;
  d->map.linkA = a2;
  d->io.mouse.linkAId = a2->id;
  gvMouseInit(d);  // the selection region, as start-up sets it up
  GVnode* r = d->io.mouse.region;
  ASSERT_NE(r, nullptr);
  r->hide = 0;
  r->set_lo[0] = r->set_lo[1] = -1e9f;
  r->set_hi[0] = r->set_hi[1] = 1e9f;
  r->trigger_hi[0] = 1;  // finished: the next update would select what lies inside
  d->io.hideLevel = 2;
  d->io.textures.nodeSyncList.push_back(a1->id);
  d->io.links.linkQueCount = 3;
  d->io.links.missingEndReported.insert(a2->id);
  gvSetActiveNode(a1c, d);
  gvSetActiveNode(a2, d);
  const int firstA = a1->id, lastA = d->map.nodeIdCounter;

  vt::TermCapture cap;
  gvLoadSceneSet("vesk0002", d);
  ASSERT_TRUE(finishLoads());
  frame();  // one update: a region or selection left behind would act now

  EXPECT_EQ(sceneProblems(d), "");
  for (int id = firstA; id <= lastA; id++) EXPECT_EQ(byId(id), nullptr) << "node " << id << " of the scene before";
  ASSERT_EQ(dataNodes(), 1);
  GVnode* nb = d->map.roots[kGVrootFirstData];
  EXPECT_EQ(nb->translate[0], 7.25f);
  EXPECT_EQ(nb->record_id, 77);
  EXPECT_EQ(d->map.roots[kGVrootCamera]->child_count, 3);  // the preset cameras only
  EXPECT_EQ(d->map.roots[kGVrootCamera]->child[0], preset);
  EXPECT_EQ(preset->child_count, 0);
  EXPECT_EQ(d->map.roots[kGVrootGrid]->child_count, 0);
  for (int id = 1; id <= d->map.nodeIdCounter; id++) {
    GVnode* n = byId(id);
    if (n) {
      EXPECT_EQ(n->selected, 0) << "node " << id;
    }
  }
  EXPECT_EQ(d->map.recordTagCount, 0);
  EXPECT_EQ(d->map.linkA, nullptr);
  EXPECT_EQ(d->io.mouse.linkAId, 0);
  EXPECT_EQ(d->map.selectToggle, 0);
  EXPECT_EQ(r->hide, 1);
  EXPECT_EQ(r->trigger_hi[0], 0.0f);
  EXPECT_EQ(d->io.hideLevel, -1);
  for (int id : d->io.textures.nodeSyncList) EXPECT_TRUE(id < firstA || id > lastA) << "texture wait of node " << id;
  EXPECT_EQ(d->io.links.linkQueCount, 0);
  EXPECT_TRUE(d->io.links.missingEndReported.empty());
  for (GVnode* p : {d->map.active, d->map.prevActive, d->map.currentPin, d->map.currentCam, d->map.currentGrid}) {
    if (p) {
      EXPECT_TRUE(p->id < firstA || p->id > lastA) << "points at node " << p->id << " of the scene before";
    }
  }
  EXPECT_EQ(d->map.currentCam, d->map.roots[kGVrootCamera]);
  EXPECT_EQ(d->map.currentGrid, d->map.roots[kGVrootGrid]);
  EXPECT_EQ(d->map.nodeRootCount, kGVrootFirstData + 1);
}

// A reset while a file is loading would free nodes the load still hands over: refused.
TEST_F(SceneSet, ResetIsRefusedWhileAFileLoads) {
  GVnode* a = pin();
  d->io.files.loading.fetch_add(1);
  vt::TermCapture cap;
  EXPECT_FALSE(gvSceneReset(d));
  gvLoadSceneSet("vesk0001", d);
  d->io.files.loading.fetch_sub(1);
  EXPECT_TRUE(has(cap.text(), "err 4296 - a file is still loading, the scene is kept")) << cap.text();
  EXPECT_FALSE(has(cap.text(), "Loading: "));
  EXPECT_EQ(byId(a->id), a);
  EXPECT_EQ(dataNodes(), 1);
}
