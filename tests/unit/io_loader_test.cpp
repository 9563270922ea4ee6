// The file loader: extensions, headers, the real loader thread with its 8 MiB blocks and carry
// buffer, line ends, malformed files, the tag hand-shake and concurrent loads.
#include <random>

#include "io_test_util.h"

namespace {
int gTagSyncs = 0;
void countTagSync(GVdata*) { gTagSyncs++; }

std::string rows(int first, int count, const char* eol = "\r\n") {
  std::string t;
  for (int i = 0; i < count; i++) {
    RowFields r;
    r.id = first + i;
    r.recordId = 1000 + first + i;
    t += nodeRow(r, eol);
  }
  return t;
}

bool has(const std::string& out, const std::string& s) { return out.find(s) != std::string::npos; }
}  // namespace

class Loader : public IoTest {};

TEST(FileTypes, ByExtension) {
  struct Case { const char* path; int format; int category; } cases[] = {
      {"DATA.CSV", 12, kGVcatTable},        {"archive.tar.csv", 12, kGVcatTable}, {"/a.b/noext", 0, 0},
      {"pic.JPG", 75, kGVcatImage},         {"pic.jpeg", 75, kGVcatImage},        {"m.obj", 17, kGVcatModel},
      {"m.glb", 21, kGVcatModel},           {"s.cpp", 9, kGVcatSource},           {"x.txt", 13, kGVcatText},
      {"x.json", 15, kGVcatMarkup},         {"x.exe", 1, kGVcatExecutable},       {"x.aiff", 60, kGVcatAudio},
      {"x.mxf", 106, kGVcatVideo},          {"x.xyz", 0, 0},                      {"x.", 0, 0},
  };
  for (const Case& c : cases) {
    int cat = -7;
    EXPECT_EQ(gvFileTypeByExt(&cat, c.path, nullptr), c.format) << c.path;
    EXPECT_EQ(cat, c.category) << c.path;
  }
  int cat = -7;
  EXPECT_EQ(gvFileTypeByExt(&cat, "nodot", nullptr), 0);
  EXPECT_EQ(cat, -7);  // no dot: the caller's category stays
  std::string longExt = "f." + std::string(300, 'c');
  EXPECT_EQ(gvFileTypeByExt(&cat, longExt.c_str(), nullptr), 0);
  EXPECT_EQ(cat, 0);
  std::string longPath(4096, 'a');
  vt::TermCapture cap;
  EXPECT_EQ(gvFileTypeByExt(&cat, longPath.c_str(), nullptr), 0);
  EXPECT_TRUE(has(cap.text(), "err 2341 - kGVmaxPath exceeded"));
}

TEST(FileTypes, ByHeader) {
  struct Case { std::string text; int type; const char* message; } cases[] = {
      {"id,record_id,table_id,title,description\r\n1,2,3,\"t\",\"d\"\r\n", 37, "CSV Tag File Ver: 1"},
      {"gv_tag_id,record_id,table_id,title,description\r\n", 37, "CSV Tag File Ver: 1"},
      {"\r\n \t" + nodeHeader(), 36, "CSV node table"},
      {"id,channel_id,track_id,attribute,track_table_id,ch_map_table_id\n", 38, "CSV Channel Map File Ver: 1"},
      {"track_id,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s\n", 39, "CSV Tracks File Ver: 1"},
      {"gv_globals_id,map_path,item_id,element,type,permisions,name,desc,value\r\n", 35, "CSV Globals File Ver: 1"},
      {"gv_geo_id,gv_texture_id,type,center_x,center_y,center_z\n", 41, "CSV models file"},
      {"gv_texture_id,type,file_name,path\r\nxxxxxxxxxxxxxxxxxxxxxx\r\n", 42, "CSV textures file"},
      {"something else entirely, forty characters or more\n", 0, ""},
  };
  for (const Case& c : cases) {
    vt::TermCapture cap;
    int type = -1, cls = -1;
    int pos = gvFileTypeByHeader(c.text.c_str(), &type, &cls, (int)c.text.size(), nullptr);
    EXPECT_EQ(type, c.type) << c.text;
    if (c.type) {
      EXPECT_EQ(cls, 12);
      EXPECT_TRUE(has(cap.text(), c.message)) << cap.text();
      size_t nl = c.text.find('\n', c.text.find_first_not_of("\r\n \t"));
      EXPECT_EQ(pos, (int)nl + 1) << c.text;
    } else {
      EXPECT_EQ(cls, 0);
    }
  }
  vt::TermCapture cap;
  int type = -1, cls = -1;
  EXPECT_EQ(gvFileTypeByHeader("id,type,data,selected,parent\n", &type, &cls, 29, nullptr), 0);
  EXPECT_EQ(type, 0);
  EXPECT_TRUE(has(cap.text(), "err 3459 - unknown file type"));
}

TEST_F(Loader, EntryPointRoutesByExtension) {
  std::string table = nodeHeader() + rows(10, 2);
  writeFile(path("DATA.CSV"), table);
  writeFile(path("archive.tar.csv"), table);
  std::string out = load(path("DATA.CSV"));
  EXPECT_TRUE(has(out, "CSV node table")) << out;
  EXPECT_TRUE(has(out, "Total Nodes: 2")) << out;
  out = load(path("archive.tar.csv"));
  EXPECT_TRUE(has(out, "Total Nodes: 2")) << out;
  EXPECT_EQ(dataNodes(), 4);

  out = load(path("nodot"));
  EXPECT_TRUE(has(out, "err 4989 - File type not supported")) << out;
  writeFile(path("model.obj"), "v 0 0 0\n");
  out = load(path("model.obj"));
  EXPECT_EQ(out, "");  // models are imported from their folder: nothing here, nothing said
  out = load(path("notes.txt"));
  EXPECT_TRUE(has(out, "err 4989 - File type not supported"));
  EXPECT_EQ(gvLoadsInProgress(d), 0);
}

TEST_F(Loader, EndLinesAndTheReportLines) {
  struct Case { const char* name; const char* eol; } cases[] = {{"lf.csv", "\n"}, {"cr.csv", "\r"}, {"crlf.csv", "\r\n"}};
  int expected = 0;
  for (const Case& c : cases) {
    std::string head = nodeHeader();
    head.replace(head.size() - 2, 2, c.eol);
    writeFile(csv(c.name), head + rows(100 + expected, 3, c.eol));
    std::string out = load(csv(c.name));
    expected += 3;
    EXPECT_TRUE(has(out, "Total Nodes: 3")) << c.name << out;
    for (const char* line : {"CSV node table", "Total Bytes: ", "load time: ", "sync time: ", "Map Sort...",
                             "Sync Channel Map...", "File Open: "})
      EXPECT_TRUE(has(out, line)) << c.name << " lacks " << line;
    EXPECT_EQ(dataNodes(), expected) << c.name;
  }
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(Loader, SmallAndUnknownFiles) {
  writeFile(csv("short.csv"), "id,type\r\n");
  std::string out = load(csv("short.csv"));
  size_t a = out.find("err 3459 - unknown file type");
  size_t b = out.find("err 4977 - unknown data type");
  EXPECT_NE(a, std::string::npos) << out;
  EXPECT_NE(b, std::string::npos) << out;
  EXPECT_LT(a, b);
  writeFile(csv("empty.csv"), "");
  out = load(csv("empty.csv"));
  EXPECT_TRUE(has(out, " warn 7218 - empty file")) << out;
  out = load(csv("missing.csv"));
  EXPECT_TRUE(has(out, "warn 7888 - could not open file: ")) << out;
  EXPECT_TRUE(has(out, "err 4988 - cannot open file")) << out;
  writeFile(csv("chmap.csv"), "id,channel_id,track_id,attribute,track_table_id,ch_map_table_id,record_id\r\n1,2,3,x,4,5,6\r\n");
  out = load(csv("chmap.csv"));
  EXPECT_TRUE(has(out, "CSV Channel Map File Ver: 1")) << out;
  EXPECT_TRUE(has(out, "Total Rows: 0")) << out;
  writeFile(csv("tracks.csv"), "track_id,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\r\n1,2\r\n");
  out = load(csv("tracks.csv"));
  EXPECT_TRUE(has(out, "CSV Tracks File Ver: 1")) << out;
  EXPECT_TRUE(has(out, "Total Rows: 0")) << out;
  EXPECT_EQ(dataNodes(), 0);
  EXPECT_EQ(gvLoadsInProgress(d), 0);
}

TEST_F(Loader, LastRowWithoutLineBreakIsReported) {
  std::string t = nodeHeader() + rows(10, 3);
  t.resize(t.size() - 2);
  writeFile(csv("nobreak.csv"), t);
  std::string out = load(csv("nobreak.csv"));
  EXPECT_TRUE(has(out, "warn 7219 - last row has no line break, not read: 12,5,12")) << out;
  EXPECT_TRUE(has(out, "Total Nodes: 2")) << out;
}

// Rows around the 8 MiB block boundary: each case puts the boundary somewhere else in a row.
TEST_F(Loader, RowsStraddlingTheBlockBoundaryAreReadOnceWhole) {
  const int kBlock = kGVfileBlockSize;
  std::string head = nodeHeader();
  std::string row = rows(100000, 1);  // every row of these files has this length (six-digit ids)
  const int rowLen = (int)row.size();
  struct Case { const char* name; int offsetInRow; } cases[] = {
      {"middle.csv", rowLen / 2},    // the boundary cuts a row in two
      {"crlf.csv", rowLen - 1},      // between the CR and the LF
      {"clean.csv", 0},              // exactly after a line end
      {"digit.csv", 1},              // after the first character of a row
  };
  int loaded = 0;
  for (const Case& c : cases) {
    // Blank lines (skipped) align the chosen row with the boundary.
    int before = (kBlock - (int)head.size() - c.offsetInRow) / rowLen;
    int pad = kBlock - (int)head.size() - before * rowLen - c.offsetInRow;
    ASSERT_GE(pad, 0);
    int total = before + 200;
    std::string t = head;
    t.reserve((size_t)kBlock + 300000);
    int id = 100000;
    for (int i = 0; i < before; i++) t += rows(id++, 1);
    t += std::string((size_t)pad, '\n');
    ASSERT_EQ((int)t.size() + c.offsetInRow, kBlock);
    for (int i = before; i < total; i++) t += rows(id++, 1);
    writeFile(csv(c.name), t);
    std::string out = load(csv(c.name));
    loaded += total;
    EXPECT_TRUE(has(out, "Total Nodes: " + std::to_string(total))) << c.name;
    EXPECT_FALSE(has(out, "err ")) << c.name;
    EXPECT_EQ(dataNodes(), loaded) << c.name;
    // The straddling row arrived whole: its record id is its stored id + 1000.
    GVnode* n = d->map.roots[kGVrootFirstData + loaded - total + before];
    EXPECT_EQ(n->record_id, 1000 + 100000 + before) << c.name;
    EXPECT_EQ(n->size, 420);
  }
}

TEST_F(Loader, ALineLongerThanABlockIsDroppedAndTheRestLoads) {
  std::string t = nodeHeader() + rows(10, 2);
  t += std::string((size_t)kGVfileBlockSize + 1000, 'x') + "\r\n";
  t += rows(12, 3);
  writeFile(csv("huge.csv"), t);
  std::string out = load(csv("huge.csv"));
  EXPECT_TRUE(has(out, "err 4986 - row size")) << out.substr(0, 2000);
  EXPECT_TRUE(has(out, "Total Nodes: 5")) << out.substr(0, 2000);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(Loader, BinaryNoiseGivesMessagesAndLosesNothing) {
  GVnode* keep = pin();
  GVnode* child = pin(keep);
  int before = d->map.nodeCount;
  std::mt19937 rng(7);
  for (int k = 0; k < 4; k++) {
    std::string t = k % 2 ? nodeHeader() : "";
    for (int i = 0; i < 200000; i++) t += (char)(rng() & 0xFF);
    if (k == 2) t = nodeHeader() + t;
    std::string name = "noise" + std::to_string(k) + ".csv";
    writeFile(csv(name), t);
    load(csv(name));
  }
  EXPECT_EQ(d->map.nodeById[keep->id], keep);
  EXPECT_EQ(keep->child[0], child);
  EXPECT_GE(d->map.nodeCount, before);
  EXPECT_EQ(sceneProblems(d), "");
  EXPECT_EQ(gvLoadsInProgress(d), 0);
}

TEST_F(Loader, CyclesAndBadParentsAreRefused) {
  std::string t = nodeHeader();
  RowFields a;  // 10 under 11 and 11 under 10: neither has a way to the roots
  a.id = 10;
  a.parent = 11;
  a.level = 1;
  t += nodeRow(a);
  RowFields b;
  b.id = 11;
  b.parent = 10;
  b.level = 1;
  t += nodeRow(b);
  RowFields self;
  self.id = 12;
  self.parent = 12;
  self.level = 1;
  t += nodeRow(self);
  RowFields far;
  far.id = 4002300;  // beyond the id table
  t += nodeRow(far);
  writeFile(csv("cycle.csv"), t);
  std::string out = load(csv("cycle.csv"));
  EXPECT_EQ(sceneProblems(d), "") << out;
  EXPECT_EQ(dataNodes(), 0) << out;
}

TEST_F(Loader, TagsFinishingFirstAreAttachedWhenTheNodesArrive) {
  d->io.files.hooks.syncTags = countTagSync;
  gTagSyncs = 0;
  writeFile(csv("t.csv"), "gv_tag_id,record_id,table_id,title,description\r\n1,1010,0,\"ten\",\"\"\r\n");
  std::string out = load(csv("t.csv"));
  EXPECT_TRUE(has(out, "Total Tags: 1")) << out;
  EXPECT_EQ(gTagSyncs, 0);
  EXPECT_TRUE(d->map.tagsReady);
  writeFile(csv("n.csv"), nodeHeader() + rows(10, 2));
  out = load(csv("n.csv"));
  EXPECT_TRUE(has(out, "Tags are READY before nodes...")) << out;
  EXPECT_TRUE(has(out, "Sync Done!")) << out;
  EXPECT_EQ(gTagSyncs, 1);
  EXPECT_FALSE(d->map.tagsReady);
  EXPECT_FALSE(d->map.nodesReady);
  // The other order: the tag file's end runs the sync.
  load(csv("n.csv"));
  EXPECT_EQ(gTagSyncs, 1);
  out = load(csv("t.csv"));
  EXPECT_EQ(gTagSyncs, 2);
  EXPECT_FALSE(has(out, "Tags are READY before nodes..."));
}

TEST_F(Loader, ConcurrentLoadsEachArriveWhole) {
  // Two node tables at once: each clears the shared id map, so they take turns.
  std::string a = nodeHeader(), b = nodeHeader();
  for (int i = 0; i < 3000; i++) {
    RowFields r;  // children before their parents: every row waits for the orphan pass
    r.id = 20000 - i;
    r.parent = i + 1 < 3000 ? 20000 - i - 1 : 0;
    r.level = i + 1 < 3000 ? 1 : 0;
    a += nodeRow(r);
    b += nodeRow(r);
  }
  writeFile(csv("a.csv"), a);
  writeFile(csv("b.csv"), b);
  vt::TermCapture cap;
  gvFileOpen(d, csv("a.csv").c_str());
  gvFileOpen(d, csv("b.csv").c_str());
  ASSERT_TRUE(finishLoads());
  EXPECT_EQ(dataNodes(), 6000) << cap.text().substr(0, 3000);
  EXPECT_EQ(sceneProblems(d), "");
  EXPECT_EQ(gvLoadsInProgress(d), 0);
}

TEST_F(Loader, ShutdownStopsALoadInProgress) {
  std::string t = nodeHeader() + rows(10, 30000);
  writeFile(csv("big.csv"), t);
  vt::TermCapture cap;
  gvFileOpen(d, csv("big.csv").c_str());
  gvFilesShutdown(d, 10);  // the main queue is never drained: the loader must not wait for it
  EXPECT_EQ(d->io.files.loaderThreads.load(), 0);
  EXPECT_EQ(gvLoadsInProgress(d), 0);
  int nodes = d->map.nodeCount;
  gvMainDrain(d);  // what the loader left behind does nothing now
  EXPECT_EQ(d->map.nodeCount, nodes);
}
