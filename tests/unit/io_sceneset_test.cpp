// Scene sets, the tag file, quoted fields, the path utilities and the node description.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/helpers.h"
#include "core/writer.h"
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

namespace {
const char* const kSetKinds[] = {"globals", "node", "tag", "textures", "models"};

struct FaultGuard {
  ~FaultGuard() { gvWriterSetFault(nullptr, kGVfaultNone); }
};

// Names in the folder that a save uses for its temporaries.
std::vector<std::string> tempsIn(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (strstr(e->d_name, ".tmp")) out.push_back(e->d_name);
    closedir(dir);
  }
  return out;
}

ino_t inodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A pid that ran a moment ago and runs no more.
pid_t deadPid() {
  pid_t p = fork();
  if (p == 0) _exit(0);
  int status = 0;
  waitpid(p, &status, 0);
  return p;
}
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
  std::string file(const char* set, const char* kind) const { return csv(std::string(set) + kind + ".csv"); }
  // A scene whose every file but textures and models reads differently from the one before.
  void scene(int version) {
    ASSERT_TRUE(gvSceneReset(d));
    gvTagListClear(d);
    GVnode* p = pin();
    p->translate[0] = 1.5f * (float)version;
    p->record_id = 62;
    tag(0, 62, version == 1 ? "Burundi" : "Rwanda");
    pin(p)->record_id = 63;
    d->io.window.fullscreen = version == 1 ? 0 : 1;
  }
  struct Saved {
    std::string text[5];
    ino_t inode[5] = {};
  };
  Saved saved(const char* set) const {
    Saved s;
    for (int k = 0; k < 5; k++) {
      s.text[k] = readFile(file(set, kSetKinds[k]));
      s.inode[k] = inodeOf(file(set, kSetKinds[k]));
    }
    return s;
  }
  static std::string title(long long record) {
    return record % 7 == 0 ? "Rec, " + std::to_string(record) + " \"q\"" : "Burundi " + std::to_string(record);
  }
  // Every data node with a record id shows its title; returns how many do.
  int titled() {
    int n = 0;
    for (int id = 1; id <= d->map.nodeIdCounter; id++) {
      GVnode* x = byId(id);
      if (!x || x->record_id == 0) continue;
      const char *t, *desc;
      EXPECT_TRUE(gvNodeTagTitle(d, x, &t, &desc)) << "node " << id << " record " << x->record_id;
      if (title(x->record_id) != t) {
        ADD_FAILURE() << "record " << x->record_id << " shows \"" << t << "\"";
        return n;
      }
      n++;
    }
    return n;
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
  EXPECT_TRUE(has(cap.text(), "err 4553 - set vesk0001 not saved, its files are as they were")) << cap.text();
  // A folder where one file of five goes: found before anything is written, nothing written.
  snprintf(d->io.files.csvPath, sizeof d->io.files.csvPath, "%s/usr/csv/", dir.c_str());
  ASSERT_EQ(mkdir(csv("vesk0002textures.csv").c_str(), 0755), 0);
  EXPECT_EQ(gvSaveSceneSet(d, "vesk0002"), 0);
  EXPECT_TRUE(has(cap.text(), "err 4555 - " + csv("vesk0002textures.csv") + " is not a file, set vesk0002 not saved"))
      << cap.text();
  for (const char* kind : {"globals", "node", "tag", "models"})
    EXPECT_FALSE(exists(csv(std::string("vesk0002") + kind + ".csv"))) << kind;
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

// ------------------------------------------------------------------------------------------------
// Saving a set whole or not at all, and the temporaries a killed save leaves
// ------------------------------------------------------------------------------------------------

// Each file of the set failing at each point of its save: the old set stays whole, file for
// file (the same bytes and the same files), no temporary stays, no thumbnail is asked for.
TEST_F(SceneSet, AFailureAnywhereLeavesTheOldSetWhole) {
  FaultGuard guard;
  d->io.files.syncOnSave = 1;  // the sync is one of the failure points
  scene(1);
  ASSERT_GT(gvSaveSceneSet(d, "vesk0001"), 0);
  const Saved old = saved("vesk0001");
  for (int k = 0; k < 5; k++) ASSERT_NE(old.inode[k], 0u) << kSetKinds[k];
  ASSERT_TRUE(has(old.text[2], "\"Burundi\""));
  scene(2);

  struct Stage {
    GVwriteFault fault;
    const char* name;
    const char* line;  // what the failing file reports (the path follows some)
  } stages[] = {{kGVfaultOpen, "open", "warn 7888 - could not open file: "},
                {kGVfaultWrite, "write", "err 4220 - file write failed after "},
                {kGVfaultSync, "sync", " err 4286 - file close result: 5"},
                {kGVfaultRename, "rename", "err 4222 - could not replace "}};
  for (const Stage& st : stages) {
    for (const char* kind : kSetKinds) {
      SCOPED_TRACE(std::string(st.name) + " of " + kind);
      gvWriterSetFault((std::string("vesk0001") + kind + ".csv").c_str(), st.fault);
      d->io.window.screenshotMode = 0;
      vt::TermCapture cap;
      EXPECT_EQ(gvSaveSceneSet(d, "vesk0001"), 0);
      gvWriterSetFault(nullptr, kGVfaultNone);
      std::string out = cap.text();
      EXPECT_TRUE(has(out, st.line)) << out;
      EXPECT_TRUE(has(out, "err 4553 - set vesk0001 not saved, its files are as they were")) << out;
      EXPECT_EQ(d->io.window.screenshotMode, 0);
      Saved now = saved("vesk0001");
      for (int k = 0; k < 5; k++) {
        EXPECT_EQ(now.text[k], old.text[k]) << kSetKinds[k];
        EXPECT_EQ(now.inode[k], old.inode[k]) << kSetKinds[k] << " was replaced";
      }
      EXPECT_EQ(tempsIn(csv("")), std::vector<std::string>()) << out;
      // The node table's progress line ends before anything is said about it.
      if (strcmp(kind, "node") == 0) {
        for (const std::string& line : vt::splitLines(out))
          EXPECT_TRUE(line.find("Writing...") == std::string::npos || line.find("err ") == std::string::npos) << line;
      }
    }
  }

  // Nothing in the way: every file is new, the node table among them.
  vt::TermCapture cap;
  EXPECT_GT(gvSaveSceneSet(d, "vesk0001"), 0);
  Saved now = saved("vesk0001");
  for (int k = 0; k < 5; k++) EXPECT_NE(now.inode[k], old.inode[k]) << kSetKinds[k] << " not replaced";
  EXPECT_NE(now.text[1], old.text[1]);
  EXPECT_TRUE(has(now.text[2], "\"Rwanda\""));
  EXPECT_NE(now.text[0], old.text[0]);
  EXPECT_EQ(d->io.window.screenshotMode, 2);
  EXPECT_EQ(tempsIn(csv("")), std::vector<std::string>());
}

// A set saved for the first time that fails at its last step leaves no file of it at all.
TEST_F(SceneSet, ANewSetThatFailsLeavesNoFileOfIt) {
  FaultGuard guard;
  scene(1);
  for (const char* kind : kSetKinds) {
    SCOPED_TRACE(kind);
    gvWriterSetFault((std::string("vesk0003") + kind + ".csv").c_str(), kGVfaultRename);
    vt::TermCapture cap;
    EXPECT_EQ(gvSaveSceneSet(d, "vesk0003"), 0);
    for (const char* k : kSetKinds) EXPECT_FALSE(exists(file("vesk0003", k))) << k << "\n" << cap.text();
    EXPECT_EQ(tempsIn(csv("")), std::vector<std::string>());
  }
}

// Memory running out at any allocation of the save: the same.
TEST_F(SceneSet, MemoryRunningOutLeavesTheOldSetWhole) {
  scene(1);
  ASSERT_GT(gvSaveSceneSet(d, "vesk0001"), 0);
  const Saved old = saved("vesk0001");
  scene(2);
  int failures = 0;
  for (int n = 1;; n++) {
    SCOPED_TRACE(n);
    gvAllocFailAt(n);
    vt::TermCapture cap;
    long long bytes = gvSaveSceneSet(d, "vesk0001");
    bool failed = !gvAllocArmed();
    gvAllocFailAt(0);
    if (!failed) {
      EXPECT_GT(bytes, 0);
      break;
    }
    for (const std::string& line : vt::splitLines(cap.text()))
      EXPECT_TRUE(line.find("Writing...") == std::string::npos || line.find("4214 error") == std::string::npos)
          << line;
    Saved now = saved("vesk0001");
    if (bytes == 0) {
      failures++;
      for (int k = 0; k < 5; k++) EXPECT_EQ(now.inode[k], old.inode[k]) << kSetKinds[k];
      for (int k = 0; k < 5; k++) EXPECT_EQ(now.text[k], old.text[k]) << kSetKinds[k];
    }
    EXPECT_EQ(tempsIn(csv("")), std::vector<std::string>());
    ASSERT_LT(n, 200);
  }
  EXPECT_GE(failures, 1);
}

// A killed save's temporaries: those of a process that is gone are removed before the next save
// of their set and at start-up; those of a running process, of another set, or that are not a
// save's temporaries at all are kept.
TEST_F(SceneSet, StaleTemporariesOfAGoneProcessAreRemoved) {
  scene(1);
  std::string dead = std::to_string(deadPid());
  std::string alive = std::to_string(getppid());
  std::string own = std::to_string(getpid());
  struct Case {
    std::string name;
    bool goneAtSave, goneAtStart;
  } cases[] = {
      {"vesk0001node.csv.tmp" + dead + "_1", true, true},
      {"vesk0001tag.csv.tmp" + dead + "_27", true, true},
      {"vesk0001node.csv.tmp" + alive + "_1", false, false},
      {"vesk0001node.csv.tmp" + own + "_9", false, true},  // a process before this one had its pid
      {"vesk0002node.csv.tmp" + dead + "_1", false, true},
      {"veskglobals.csv.tmp" + dead + "_4", false, true},
      {"vesk0001node.csv.tmp" + dead, false, false},
      {"vesk0001node.csv.tmpx_1", false, false},
      {"vesk0001node.csv.tmp" + dead + "_1.bak", false, false},
      {"notes.txt.tmp" + dead + "_1", false, false},
  };
  for (const Case& c : cases) writeFile(csv(c.name), "partial");
  vt::TermCapture cap;
  ASSERT_GT(gvSaveSceneSet(d, "vesk0001"), 0);
  for (const Case& c : cases) EXPECT_EQ(exists(csv(c.name)), !c.goneAtSave) << c.name;
  EXPECT_TRUE(has(cap.text(), "warn 4225 - removed the temporary file of an unfinished save: " +
                                  csv("vesk0001node.csv.tmp" + dead + "_1")))
      << cap.text();
  EXPECT_EQ(gvRemoveStaleTemps(d, csv("").c_str(), nullptr, 0, true), 3);
  for (const Case& c : cases) EXPECT_EQ(exists(csv(c.name)), !c.goneAtSave && !c.goneAtStart) << c.name;
  EXPECT_EQ(gvRemoveStaleTemps(d, (dir + "/none/").c_str(), nullptr, 0, true), 0);
}

TEST(TempOwner, ReadsThePidOfASavesTemporaryOnly) {
  struct Case {
    const char* name;
    const char* target;
    long pid;
  } cases[] = {
      {"vesk0001node.csv.tmp27382_1", "vesk0001node.csv", 27382},
      {"vesk0001node.csv.tmp27382_1", nullptr, 27382},
      {"vesk0001node.csv.tmp27382_1", "vesk0001tag.csv", -1},
      {"vesk0001node.csv.tmp27382_1", "vesk0001node", -1},
      {"a.csv.tmp.csv.tmp5_6", nullptr, 5},
      {"vesk0001node.csv.tmp0_1", nullptr, -1},
      {"vesk0001node.csv.tmp99999999999_1", nullptr, -1},
      {"vesk0001node.csv.tmp12_", nullptr, -1},
      {"vesk0001node.csv.tmp_1", nullptr, -1},
      {".csv.tmp12_1", nullptr, -1},
      {"vesk0001node.txt.tmp12_1", nullptr, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(gvTempOwner(c.name, c.target), c.pid) << c.name;
}

// ------------------------------------------------------------------------------------------------
// A set's titles come back with it
// ------------------------------------------------------------------------------------------------

// More records than the tag writer once held (110,000): saved with Shift+1, loaded with 1 and
// with "-f …node.csv", every title is back on its node.
TEST_F(SceneSet, TitlesComeBackThroughTheSetAndThroughTheNodeTable) {
  const int kRecords = 111000;
  d->io.files.syncOnSave = 0;
  GVnode* parent = nullptr;
  for (int i = 0; i < kRecords; i++) {
    if (i % 1000 == 0) parent = pin();
    GVnode* p = i % 1000 == 0 ? parent : pin(parent);
    p->record_id = 5000000000LL + i;
    p->table_id = 3;
    GVrecordTag* t = gvNewTag();
    t->table_id = 3;
    t->record_id = p->record_id;
    snprintf(t->title, sizeof t->title, "%s", title(p->record_id).c_str());
    ASSERT_TRUE(gvAddTag(d, t));
  }
  ASSERT_GT(gvFileSetCommand(d, 1, true), 0);  // Shift+1
  EXPECT_EQ(vt::splitLines(readFile(csv("vesk0001tag.csv"))).size(), (size_t)kRecords + 1);

  vt::TermCapture cap;
  gvFileSetCommand(d, 1, false);  // 1: the set replaces the scene, tags and all
  ASSERT_TRUE(finishLoads());
  std::string out = cap.text();
  EXPECT_EQ(dataNodes(), kRecords);
  EXPECT_EQ(titled(), kRecords);
  // The tag file is read after the node table.
  int nodesDone = vt::findLine(vt::splitLines(out), "Total Nodes: ");
  int tagsAsked = vt::findLine(vt::splitLines(out), "Loading: " + csv("vesk0001tag.csv"));
  EXPECT_GT(tagsAsked, nodesDone) << out;
  EXPECT_GE(nodesDone, 0) << out;
  EXPECT_TRUE(has(out, "Total Tags: " + std::to_string(kRecords))) << out;
  for (const std::string& line : vt::splitLines(out)) EXPECT_NE(line.rfind("err ", 0), 0u) << line;

  ASSERT_TRUE(gvSceneReset(d));
  ASSERT_EQ(d->map.recordTagCount, 0);
  out = load(csv("vesk0001node.csv"));  // as "-f" opens it
  ASSERT_TRUE(finishLoads());
  EXPECT_EQ(dataNodes(), kRecords);
  EXPECT_EQ(titled(), kRecords);
  EXPECT_TRUE(has(out, "Loading: " + csv("vesk0001tag.csv"))) << out;
}

// Which tag file goes with a node table, and what happens when there is none.
TEST_F(SceneSet, ATagFileIsReadOnlyBesideASetsNodeTable) {
  struct Case {
    const char* path;
    const char* tags;  // null: none goes with it
  } cases[] = {
      {"/a/vesk0001node.csv", "/a/vesk0001tag.csv"},
      {"/a/b.c/setNODE.CSV", "/a/b.c/settag.csv"},
      {"rel0node.csv", "rel0tag.csv"},
      {"/a/node.csv", nullptr},
      {"node.csv", nullptr},
      {"/a/vesk0001nodes.csv", nullptr},
      {"/a/vesk0001tag.csv", nullptr},
  };
  for (const Case& c : cases) {
    char out[256] = "unchanged";
    EXPECT_EQ(gvSetTagFileOf(d, c.path, out, sizeof out), c.tags != nullptr) << c.path;
    if (c.tags) {
      EXPECT_STREQ(out, c.tags);
    }
  }

  // A set's node table alone (its tag file gone): "-f" reads it quietly, a set load says so.
  pin()->record_id = 5;
  tag(0, 5, "five");
  ASSERT_GT(gvSaveSceneSet(d, "vesk0002"), 0);
  unlink(csv("vesk0002tag.csv").c_str());
  ASSERT_TRUE(gvSceneReset(d));
  std::string out = load(csv("vesk0002node.csv"));
  EXPECT_FALSE(has(out, "vesk0002tag.csv")) << out;
  EXPECT_EQ(dataNodes(), 1);
  ASSERT_TRUE(gvSceneReset(d));
  vt::TermCapture cap;
  gvLoadSceneSet("vesk0002", d);
  ASSERT_TRUE(finishLoads());
  EXPECT_TRUE(has(cap.text(), "warn 7888 - could not open file: " + csv("vesk0002tag.csv"))) << cap.text();
  EXPECT_EQ(dataNodes(), 1);
  EXPECT_EQ(gvLoadsInProgress(d), 0);
}

// The tag reader's lines each end their own line.
TEST_F(SceneSet, TagReaderLinesEndTheirLines) {
  std::string rows;
  for (int i = 1; i <= 5; i++)
    rows += std::to_string(i) + "," + std::to_string(10 + i) + ",0,\"t" + std::to_string(i) + "\",\"\"\r\n";
  vt::TermCapture cap;
  EXPECT_EQ(gvLoadTagCSV(rows.data(), (int)rows.size(), d), 5);
  EXPECT_EQ(cap.text(),
            "id: 1  record_id: 11 table_id: 0 tag: t1 \n"
            "id: 2  record_id: 12 table_id: 0 tag: t2 \n"
            "id: 3  record_id: 13 table_id: 0 tag: t3 \n"
            "... \n"
            "id: 5  record_id: 15 table_id: 0 tag: t5 desc: \n"
            "Tag Count: 5\n");
}
