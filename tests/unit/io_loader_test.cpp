// The file loader: extensions, headers, the real loader thread with its 8 MiB blocks and carry
// buffer, line ends, malformed files, the tag hand-shake and concurrent loads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "core/msg.h"
#include "io/noderow.h"
#include "io_test_util.h"
#include "render/hud.h"
#include "render/textbox.h"
#include "render/textbox_data.h"
#include "scene/nodechunk.h"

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
      // What spreadsheet programs write: a UTF-8 byte-order mark before the header.
      {"\xEF\xBB\xBF" + nodeHeader(), 36, "CSV node table"},
      {"\xEF\xBB\xBFgv_tag_id,record_id,table_id,title,description\r\n", 37, "CSV Tag File Ver: 1"},
      {"\xEF\xBB\xBFgv_texture_id,type,file_name,path\r\n1,0,\"a.png\",\"usr/global/images\"\r\n", 42,
       "CSV textures file"},
      // The textures file of a set without textures: the header line alone, under 40 characters.
      {"gv_texture_id,type,file_name,path\r\n", 42, "CSV textures file"},
      {"gv_texture_id,type,file_name,path\n", 42, "CSV textures file"},
      {"\xEF\xBB\xBFgv_texture_id,type,file_name,path\r\n", 42, "CSV textures file"},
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
  // Under 40 characters anything else is still refused: a short header, a textures header with
  // a row after it, a byte-order mark that makes a short text look long enough.
  const std::string shortTexts[] = {"id,type,data,selected,parent\n", "gv_texture_id,type,file_name,path\r\n1\r\n",
                                    "gv_texture_id,type,file_name\r\n", "\xEF\xBB\xBF" + std::string(37, ' ')};
  for (const std::string& t : shortTexts) {
    vt::TermCapture cap;
    int type = -1, cls = -1;
    EXPECT_EQ(gvFileTypeByHeader(t.c_str(), &type, &cls, (int)t.size(), nullptr), 0) << t;
    EXPECT_EQ(type, 0) << t;
    EXPECT_TRUE(has(cap.text(), "err 3459 - unknown file type")) << t;
  }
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
  // One of this program's own headers, too short to be a table.
  writeFile(csv("short.csv"), "id,type,data,selected,parent\r\n");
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

// Each file the open refuses or cannot tell, and every numbered line it gives: these, no other.
TEST_F(Loader, RefusedAndUnknownFilesSayWhatAndWhich) {
  const std::string opens = " (opens tables .csv .tsv .json .ndjson .jsonl and images .bmp .gif .jpg .png .tga .tif and 27 more)";
  struct Case {
    const char* name;
    std::string text;  // written when not empty
    std::vector<std::string> lines;
  } cases[] = {
      {"notes.txt", "some text\n", {"err 4989 - File type not supported: notes.txt" + opens}},
      {"nodot", "x", {"err 4989 - File type not supported: nodot" + opens}},
      {"page.json", "{}", {"err 4941 - page.json is not a list of records: it holds an empty object, nothing loaded"}},
      {"header.csv", "id,type\r\n", {"err 4970 - table header.csv has no rows under its header, nothing loaded"}},
      {"own.csv", "id,type,data,selected,parent\n", {"err 3459 - unknown file type", "err 4977 - unknown data type"}},
      {"model.obj", "v 0 0 0\n", {}},
  };
  for (const Case& c : cases) {
    writeFile(csv(c.name), c.text);
    std::string out = load(csv(c.name));
    EXPECT_EQ(vt::numberedLines(out), c.lines) << c.name << "\n" << out;
    for (const std::string& line : vt::splitLines(out)) EXPECT_NE(line, "") << c.name << "\n" << out;
  }
  EXPECT_EQ(dataNodes(), 0);
}

// The loader's and the readers' report lines each end their own line: no count run is left
// open for another thread's message to land in, and no line break starts a line.
TEST_F(Loader, ReportLinesAreWholeLines) {
  writeFile(csv("many.csv"), nodeHeader() + rows(10, 2500));
  std::string out = load(csv("many.csv"));
  EXPECT_TRUE(has(out, "Total Nodes: 2500")) << out.substr(0, 3000);
  auto lines = vt::splitLines(out);
  int more = vt::findLine(lines, "... ");
  ASSERT_GE(more, 0) << out.substr(0, 3000);
  EXPECT_EQ(lines[(size_t)more], "... 2500 rows");
  EXPECT_EQ(lines[(size_t)more + 1].rfind("node_id: ", 0), 0u) << lines[(size_t)more + 1];
  int total = vt::findLine(lines, "Total Bytes: ");
  ASSERT_GT(total, 0);
  EXPECT_NE(lines[(size_t)total - 1], "") << out.substr(0, 3000);
  for (const std::string& line : lines) EXPECT_NE(line, "") << out.substr(0, 3000);

  // A saved textures file: its listing comes on lines after "Writing...", not on its line.
  vt::TermCapture cap;
  ASSERT_GT(gvSaveMapFile("lines", d, kGVmapTextures), 0);
  auto saved = vt::splitLines(cap.text());
  int writing = vt::findLine(saved, "Writing...");
  ASSERT_GE(writing, 0) << cap.text();
  EXPECT_EQ(saved[(size_t)writing], "Writing...") << cap.text();
  EXPECT_EQ(saved.back().rfind("Bytes Written: ", 0), 0u) << cap.text();
}

TEST_F(Loader, LastRowWithoutLineBreakIsReported) {
  std::string t = nodeHeader() + rows(10, 3);
  t.resize(t.size() - 2);
  writeFile(csv("nobreak.csv"), t);
  std::string out = load(csv("nobreak.csv"));
  EXPECT_TRUE(has(out, "warn 7219 - last row has no line break, not read: 12,5,12")) << out;
  EXPECT_TRUE(has(out, "Total Nodes: 2")) << out;
}

// A title holding terminal control sequences reaches the log escaped, and the tag keeps it whole.
TEST_F(Loader, ControlSequencesInATagTitleAreNotSentToTheTerminal) {
  writeFile(csv("evil.csv"), "id,record_id,table_id,title,description\r\n"
                             "1,2,3,\"\x1b[2J\x1b]0;x\x07\",\"d\"\r\n");
  std::string out = load(csv("evil.csv"));
  EXPECT_TRUE(has(out, "tag: \\x1b[2J\\x1b]0;x\\x07")) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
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

// The rows after the one that straddles a block boundary start exactly at their first character:
// the row right after it is the parent of the rows that follow, so a lost or extra character in
// its stored id would leave them without their parent.
TEST_F(Loader, TheRowAfterABlockBoundaryKeepsItsFirstCharacter) {
  const int kBlock = kGVfileBlockSize;
  std::string head = nodeHeader();
  const int rowLen = (int)rows(100000, 1).size();
  const int kChildren = 40;
  int loaded = 0;
  for (int offsetInRow : {rowLen / 2, rowLen - 1, 1}) {
    SCOPED_TRACE(offsetInRow);
    int before = (kBlock - (int)head.size() - offsetInRow) / rowLen;
    int pad = kBlock - (int)head.size() - before * rowLen - offsetInRow;
    std::string t = head;
    t.reserve((size_t)kBlock + 100000);
    int id = 100000;
    for (int i = 0; i < before; i++) t += rows(id++, 1);
    t += std::string((size_t)pad, '\n');
    ASSERT_EQ((int)t.size() + offsetInRow, kBlock);
    t += rows(id++, 1);  // straddles the boundary
    int parentId = id;
    t += rows(id++, 1);  // the first row of the next block
    for (int i = 0; i < kChildren; i++) {
      RowFields r;
      r.id = id++;
      r.parent = parentId;
      r.level = 1;
      r.recordId = 1000 + r.id;
      t += nodeRow(r);
    }
    std::string name = "after" + std::to_string(offsetInRow) + ".csv";
    writeFile(csv(name), t);
    std::string out = load(csv(name));
    EXPECT_FALSE(has(out, "err ")) << out.substr(0, 2000);
    loaded += before + 2 + kChildren;
    EXPECT_EQ(dataNodes(), loaded);
    GVnode* parent = d->map.roots[d->map.nodeRootCount - 1];
    EXPECT_EQ(parent->record_id, 1000 + parentId);
    ASSERT_EQ(parent->child_count, kChildren);
    for (int i = 0; i < kChildren; i++) EXPECT_EQ(parent->child[i]->record_id, 1000 + parentId + 1 + i) << i;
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

// Node table, tag file and textures file as spreadsheet programs save them: each starts with a
// UTF-8 byte-order mark and loads as without it.
TEST_F(Loader, AByteOrderMarkIsSkippedForEachKindOfTable) {
  const std::string bom = "\xEF\xBB\xBF";
  writeFile(csv("bom_node.csv"), bom + nodeHeader() + rows(10, 2));
  std::string out = load(csv("bom_node.csv"));
  EXPECT_TRUE(has(out, "Total Nodes: 2")) << out;
  EXPECT_EQ(dataNodes(), 2);
  writeFile(csv("bom_tag.csv"), bom + "gv_tag_id,record_id,table_id,title,description\r\n1,1010,0,\"ten\",\"\"\r\n");
  out = load(csv("bom_tag.csv"));
  EXPECT_TRUE(has(out, "Total Tags: 1")) << out;
  writeFile(csv("bom_textures.csv"), bom + "gv_texture_id,type,file_name,path\r\n3,0,\"none.png\",\"usr/global/images\"\r\n");
  out = load(csv("bom_textures.csv"));
  EXPECT_TRUE(has(out, "CSV textures file")) << out;
  EXPECT_TRUE(has(out, "Ext Id is 3")) << out;  // its row reached the texture list
  for (const std::string& line : vt::splitLines(out)) {
    EXPECT_EQ(line.find("err 3459"), std::string::npos) << line;
    EXPECT_EQ(line.find("err 4977"), std::string::npos) << line;
  }
}

namespace {
// A named pipe in the test folder and the test's own descriptor on it (read-write, so that it
// is a writer that never blocks and never finishes).
struct Fifo {
  std::string path;
  int fd = -1;
  explicit Fifo(const std::string& p) : path(p) { EXPECT_EQ(mkfifo(p.c_str(), 0600), 0) << p; }
  void openWriter() { fd = open(path.c_str(), O_RDWR | O_NONBLOCK); }
  void write(const std::string& t) const { EXPECT_EQ(::write(fd, t.data(), t.size()), (ssize_t)t.size()); }
  ~Fifo() {
    if (fd >= 0) close(fd);
    unlink(path.c_str());
  }
};
}  // namespace

// A load from a pipe whose writer stalls, then shutdown: the waiting loader stops at once and
// ends before the record goes (the test's record is freed right after, under ASan too), and the
// line says the load was cancelled rather than blaming the last row.
TEST_F(Loader, ShutdownStopsALoaderWaitingOnAStalledPipe) {
  struct Case { const char* name; bool writer; std::string text; } cases[] = {
      {"nowriter.csv", false, ""},  // nobody ever opens the other end
      {"stalled.csv", true, ""},    // a writer that never writes
      {"halfrow.csv", true, nodeHeader() + rows(10, 3) + rows(13, 1).substr(0, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GVdata* rec = gvRecordNew();  // one record per case: shutdown is for good
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(gvMapInit(rec), 0);
    gvInitMapItems(rec);
    Fifo fifo(path(c.name));
    if (c.writer) fifo.openWriter();
    if (!c.text.empty()) fifo.write(c.text);
    vt::TermCapture cap;
    gvFileOpen(rec, fifo.path.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the loader is waiting by now
    EXPECT_EQ(rec->io.files.loaderThreads.load(), 1);
    EXPECT_TRUE(gvFilesShutdown(rec, 3.0));
    EXPECT_EQ(rec->io.files.loaderThreads.load(), 0);
    gvRecordFree(rec);  // nothing may touch it now
    std::string out = cap.text();
    EXPECT_TRUE(has(out, "warn 7220 - load cancelled, not finished: " + fifo.path)) << out;
    EXPECT_FALSE(has(out, "warn 7219")) << out;
    EXPECT_FALSE(has(out, "warn 4985")) << out;
    EXPECT_FALSE(has(out, "warn 7218 - empty file")) << out;
  }
}

// A pipe is read as it fills, and to its end when the writer closes, however long that takes.
TEST_F(Loader, APipeIsReadToItsEnd) {
  Fifo fifo(path("pipe.csv"));
  vt::TermCapture cap;
  gvFileOpen(d, fifo.path.c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // no writer yet: the loader waits
  fifo.openWriter();
  fifo.write(nodeHeader() + rows(10, 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  fifo.write(rows(12, 2));
  close(fifo.fd);
  fifo.fd = -1;
  ASSERT_TRUE(finishLoads());
  std::string out = cap.text();
  EXPECT_TRUE(has(out, "Total Nodes: 4")) << out;
  EXPECT_EQ(dataNodes(), 4);
}

// Shutdown in the middle of a large file (the loader held back by the unread main queue, a row
// cut at a block end in its carry buffer): cancelled, and no row is blamed.
TEST_F(Loader, ACancelledLoadSaysSoAndBlamesNoRow) {
  std::string t = nodeHeader();
  t.reserve((size_t)kGVfileBlockSize * 5);
  for (int id = 100000; (int)t.size() < kGVfileBlockSize * 5; id++) t += rows(id, 1);
  writeFile(csv("large.csv"), t);
  vt::TermCapture cap;
  gvFileOpen(d, csv("large.csv").c_str());
  // The id-map clear and three blocks of rows wait in the queue: the loader is past its first
  // blocks and holds back for the main thread.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (gvMainPending(d) < 4 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(gvMainPending(d), 4);
  EXPECT_TRUE(gvFilesShutdown(d, 10));
  gvMainDrain(d);  // its end, left in the queue, does nothing now
  std::string out = cap.text();
  EXPECT_TRUE(has(out, "warn 7220 - load cancelled, not finished: " + csv("large.csv"))) << out.substr(0, 3000);
  EXPECT_FALSE(has(out, "warn 7219")) << out.substr(0, 3000);
  EXPECT_FALSE(has(out, "Total Nodes")) << out.substr(0, 3000);
}

// A table of several blocks with trees whose children come before their roots (the orphan pass)
// and lone roots, read the way each frame drains: once per frame as before, or with the frame's
// load budget. The saved node tables are the same byte for byte, and while the load runs the
// progress shows rows done against a fair estimate of the rows in the file.
TEST_F(Loader, TheBudgetedDrainBuildsTheSameSceneAsOneDrainAFrame) {
  std::string table = nodeHeader();
  int id = 10, total = 0;
  for (int t = 0; t < 900; t++) {
    int children = t % 3 == 0 ? 0 : 99;
    int root = id + children;
    for (int c = 0; c < children; c++) {
      RowFields r;
      r.id = id++;
      r.parent = root;
      r.level = 1;
      r.tx = (float)c;
      r.recordId = r.id;
      table += nodeRow(r);
    }
    RowFields r;
    r.id = id++;
    r.childCount = children;
    r.childId = children > 0 ? children - 1 : 0;
    r.tx = (float)t;
    r.recordId = r.id;
    table += nodeRow(r);
    total += children + 1;
  }
  ASSERT_GT(table.size(), (size_t)kGVfileBlockSize * 2);  // several blocks, rows cut between them

  std::string saved[2];
  long maxTotal = 0, maxDone = 0;
  for (int mode = 0; mode < 2; mode++) {
    SCOPED_TRACE(mode);
    if (mode == 1) {  // a fresh record: the ids start where they started the first time
      TearDown();
      SetUp();
    }
    writeFile(path("trees.csv"), table);
    vt::TermCapture cap;
    gvFileOpen(d, path("trees.csv").c_str());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
      if (mode == 0) gvMainDrain(d);
      else gvDrainFrameEvents(d);  // may apply the whole table in one budget
      const GVloadProgress& p = d->io.files.progress;
      if (p.active) {
        EXPECT_LE(p.done, p.total);
        maxTotal = std::max(maxTotal, p.total);
        maxDone = std::max(maxDone, p.done);
        EXPECT_GT(p.rate, 0.0);
      }
      if (gvLoadsInProgress(d) == 0 && d->io.files.loaderThreads.load() == 0 && gvMainPending(d) == 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(gvLoadsInProgress(d), 0) << "load did not end";
    EXPECT_TRUE(has(cap.text(), "Total Nodes: " + std::to_string(total))) << cap.text();
    EXPECT_FALSE(d->io.files.progress.active);  // the bar goes with the load
    EXPECT_EQ(sceneProblems(d), "");
    ASSERT_GT(gvSaveMapFile("same", d, kGVmapNode), 0);
    saved[mode] = readFile(csv("samenode.csv"));
  }
  ASSERT_FALSE(saved[0].empty());
  EXPECT_TRUE(saved[0] == saved[1]) << "the saved tables differ";
  EXPECT_GT(maxDone, 0);
  EXPECT_GE(maxTotal, total * 9 / 10);
  EXPECT_LE(maxTotal, total * 11 / 10);
}

// ---------------------------------------------------------------------------------------------
// Nodes built by the parse workers
// ---------------------------------------------------------------------------------------------

namespace {
// One block of every kind of row: the start-up cameras and grid again, root pins of each
// topology with children, grandchildren, child grids, links, model shapes and textures, children
// before their roots, a missing parent, refused rows, and a row that fails its size check near
// the end (what follows it in the block is not read). Big enough to be parsed in several parts.
std::string mixedTable() {
  std::string t = nodeHeader();
  auto add = [&](RowFields r) { t += nodeRow(r); };
  RowFields cam;
  cam.type = kGVnodeTypeCamera, cam.topo = 0, cam.geometry = 0;
  cam.id = 2, add(cam);
  cam.level = 1, cam.parent = 2;
  for (int id = 3; id <= 7; id++) cam.id = id, cam.tx = (float)id, add(cam);
  RowFields grid;
  grid.id = 8, grid.type = kGVnodeTypeGrid, grid.topo = 8, grid.geometry = 24, grid.auxA = 0;
  add(grid);
  const int topos[] = {0, 3, 5, 6, 8, 1};
  int id = 100;
  for (int g = 0; g < 260; g++) {
    int root = id++;
    if (g % 37 == 5) {  // a child before its root: waits for the orphan pass
      RowFields early;
      early.id = id++, early.parent = root, early.level = 1, early.topo = 0, early.recordId = 9000 + early.id;
      add(early);
    }
    RowFields r;
    r.id = root, r.topo = topos[g % 6], r.tx = (float)g, r.ty = (float)(g % 17), r.recordId = 70000 + g;
    r.tableId = g % 3, r.tagMode = g % 8, r.textureId = g % 11 == 0 ? 4 : 0, r.geometry = g % 13 == 0 ? 1003 : 16;
    r.childCount = 3;
    add(r);
    for (int c = 0; c < 3; c++) {
      RowFields k;
      k.id = id++, k.parent = root, k.level = 1, k.topo = c == 0 ? 0 : 3, k.tx = (float)c, k.recordId = 80000 + k.id;
      k.geometry = (g + c) % 5 == 0 ? 1001 : 7, k.shader = 9, k.facet = -2, k.segX = 5000;
      add(k);
      if (c == 1) {
        RowFields gc = k;
        gc.id = id++, gc.parent = k.id, gc.level = 2, gc.topo = 0, gc.geometry = 1002;
        add(gc);
      }
    }
    if (g % 4 == 1) {
      RowFields cg = grid;
      cg.id = id++, cg.parent = root, cg.level = 1;
      add(cg);
    }
    if (g % 5 == 2) {
      RowFields l;
      l.id = id++, l.type = kGVnodeTypeLink, l.parent = root, l.level = 1, l.childId = root - 7, l.topo = 0;
      add(l);
    }
    if (g == 0) {  // a missing parent: the first row the orphan pass speaks of
      RowFields lost;
      lost.id = id++, lost.parent = 3999999, lost.level = 1;
      add(lost);
    }
    if (g == 40) {  // refused ids and types
      RowFields bad;
      bad.id = 0, add(bad);
      bad.id = 4500000, add(bad);
      bad.id = id++, bad.type = 9, add(bad);
      bad.id = id++, bad.type = kGVnodeTypeHud, add(bad);
      bad.id = id++, bad.type = kGVnodeTypeLink, add(bad);
    }
    if (g == 250) {
      RowFields cut;
      cut.id = id++, cut.size = 419;
      add(cut);
    }
  }
  return t;
}

// What the saved table does not show: place, shape, type record and tag of every node.
std::string sceneSignature(GVdata* d) {
  std::string s;
  char b[512];
  for (int id = 1; id <= d->map.nodeIdCounter; id++) {
    const GVnode* n = d->map.nodeById[id];
    if (!n) continue;
    snprintf(b, sizeof b, "%d t%d g%d e%d,%d w%.3f,%.3f,%.3f r%d tag[%s %d %lld %d] rec%d\n", n->id, n->type,
             n->geometry, n->extGeometryId, n->extTextureId, (double)n->worldPos[0], (double)n->worldPos[1],
             (double)n->worldPos[2], n->rootIndex, gvNodeTagBox(n) ? gvNodeTagBox(n)->text : "-", gvNodeTagBox(n) ? gvNodeTagBox(n)->size : -1,
             gvNodeTagBox(n) ? (long long)gvNodeTagBox(n)->record_id : -1LL, gvNodeTagBox(n) ? (int)gvNodeTagBox(n)->width : -1,
             n->data ? static_cast<const int*>(n->data)[0] : -1);
    s += b;
  }
  return s;
}
}  // namespace

// The same block applied with the nodes made on the main thread and with the nodes built by the
// parse workers, and the same file through the real loader thread: the saved tables are the same
// byte for byte, every node has the same place, shape, record and tag, and every line said about
// the rows is the same.
TEST_F(Loader, BuiltNodesMakeTheSameSceneAsNodesMadeOnTheMainThread) {
  const std::string table = mixedTable();
  const size_t body = table.find('\n') + 1;
  ASSERT_GT(table.size() - body, (size_t)65536 * 4);  // parsed in parts
  std::string saved[3], sig[3], lines[2];
  for (int mode = 0; mode < 3; mode++) {
    SCOPED_TRACE(mode);
    if (mode > 0) {
      TearDown();
      SetUp();
    }
    d->map.hooks.setNodeTag = gvSetNodeTag;
    d->map.hooks.newTag = gvTextBoxNew;
    if (mode < 2) {
      vt::TermCapture cap;
      gvMapSortClear(d);
      GVnodeBatch b;
      gvParseNodeBlock(table.c_str() + body, (int)(table.size() - body), kGVmapNode, &b, 4, mode == 1 ? d : nullptr);
      EXPECT_EQ(b.parts[0].chunk != nullptr, mode == 1);
      GVloadStatus st;
      st.type = kGVmapNode;
      st.rows = gvApplyNodeBatch(d, b);
      for (const GVnodeRows& r : b.parts) EXPECT_EQ(r.chunk, nullptr);  // adopted
      gvLoadSync(d, &st);
      gvFlushMsgQueue(d);
      lines[mode] = cap.text();
    } else {
      writeFile(path("mixed.csv"), table);
      std::string out = load(path("mixed.csv"));
      EXPECT_TRUE(has(out, "err 4257 - unexpected end line size")) << out.substr(0, 4000);
    }
    EXPECT_EQ(sceneProblems(d), "");
    sig[mode] = sceneSignature(d);
    ASSERT_GT(gvSaveMapFile("mixed", d, kGVmapNode), 0);
    saved[mode] = readFile(csv("mixednode.csv"));
  }
  const char* expected[] = {"err 4833 - id: 0 out of range", "err 4833 - id: 4500000 out of range",
                            "type: 9 unknown", "type: 8 unknown", "type: 7 unknown",
                            "err 4257 - unexpected end line size", "missing parent_id: 3999999",
                            "attached to parent_id:"};
  for (const char* e : expected) EXPECT_TRUE(has(lines[0], e)) << e << "\n" << lines[0].substr(0, 6000);
  EXPECT_TRUE(lines[0] == lines[1]) << "the lines differ";
  ASSERT_GT(saved[0].size(), 100000u);
  EXPECT_TRUE(saved[0] == saved[1]) << "the saved tables differ (built)";
  EXPECT_TRUE(saved[0] == saved[2]) << "the saved tables differ (loader)";
  EXPECT_EQ(sig[0], sig[1]);
  // The loader's ids follow its own start-up rows; the same nodes in the same order otherwise.
  EXPECT_EQ(countOf(sig[0], "\n"), countOf(sig[2], "\n"));
}

// A batch whose nodes never reach the main thread frees them (the sanitizer builds check), a
// batch parsed again frees the chunk it held, and a node of an adopted chunk is deleted, reused
// and freed with the scene as any other.
TEST_F(Loader, BuiltNodesAreFreedOnEveryPath) {
  d->map.hooks.setNodeTag = gvSetNodeTag;
  d->map.hooks.newTag = gvTextBoxNew;
  std::string rowsText = rows(500, 400);
  {
    GVnodeBatch never;
    gvParseNodeBlock(rowsText.c_str(), (int)rowsText.size(), kGVmapNode, &never, 2, d);
    ASSERT_EQ(never.partCount, 2);
    EXPECT_EQ(gvNodeChunkCapacity(never.parts[0].chunk) + gvNodeChunkCapacity(never.parts[1].chunk), 400);
    gvParseNodeBlock(rowsText.c_str(), (int)rowsText.size(), kGVmapNode, &never, 2, d);  // reused
    ASSERT_NE(never.parts[1].chunk, nullptr);
  }
  int before = d->map.nodeCount;
  GVnodeBatch b;
  gvMapSortClear(d);
  gvParseNodeBlock(rowsText.c_str(), (int)rowsText.size(), kGVmapNode, &b, 2, d);
  {
    vt::TermCapture cap;
    EXPECT_EQ(gvApplyNodeBatch(d, b), 400);
  }
  ASSERT_EQ(d->map.nodeCount, before + 400);
  GVnode* one = gvMapNodeByStoredId(d, 700);
  ASSERT_NE(one, nullptr);
  EXPECT_STREQ(gvNodeTagBox(one)->text, ("record: " + std::to_string(one->record_id)).c_str());
  gvNodeRemove(true, one, d);
  EXPECT_EQ(d->map.nodeCount, before + 399);
  GVnode* again = pin();  // the freed storage is used again, with a record of its own
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->dataInStorage, 0);
  EXPECT_EQ(gvNodeDataType(again), kGVnodeTypePin);
  EXPECT_EQ(sceneProblems(d), "");
}
