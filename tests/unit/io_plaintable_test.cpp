// Anyone's table of records through the real loader thread: a mapping file, the defaults (and
// the mapping file they write), trees from parent and group columns, the saved scene set, and
// bad rows that are skipped without losing the others, and a table loaded again replacing its pins.
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "app/app.h"
#include "io/plaintable.h"
#include "io/tablekey.h"
#include "io_test_util.h"
#include "io/noderow.h"
#include "model_files.h"
#include "render/hud.h"
#include "render/models.h"
#include "render/textbox.h"
#include "scene/idmap.h"

namespace {
bool has(const std::string& out, const std::string& s) { return out.find(s) != std::string::npos; }

// The rows of a saved node table with the given table id, by record id.
std::map<long long, GVnodeRow> savedRows(const std::string& text, int tableId) {
  std::map<long long, GVnodeRow> rows;
  size_t p = text.find('\n');
  while (p != std::string::npos && p + 1 < text.size()) {
    const char* row = text.c_str() + p + 1;
    GVnodeRow r;
    const char* end = nullptr;
    gvParseNodeRow(row, (int)(text.size() - (p + 1)), &r, &end);
    if (r.table_id == tableId && r.type == kGVnodeTypePin) rows[(long long)r.record_id] = r;
    p = text.find('\n', p + 1);
  }
  return rows;
}
}  // namespace

class PlainTable : public IoTest {};

TEST_F(PlainTable, MappingFileDrivesTheAttributesAndTheSavedSetKeepsThem) {
  std::string table = path("records.csv");
  writeFile(table,
            "id,name,lon,lat,height,kind\r\n"
            "10,Alpha,0,0,1,red\r\n"
            "20,\"Beta, the second\",10,5,2,blue\r\n"
            "30,Gamma,20,10,3,red\r\n");
  writeFile(path("records.map.csv"),
            "column,attribute,range\r\n"
            "id,record_id,\r\n"
            "name,title,\r\n"
            "lon,translate_x,0..100\r\n"
            "lat,translate_y,raw\r\n"
            "height,scale_z,\r\n"
            "kind,color_index,palette\r\n"
            "height,color_a,0..255\r\n");
  std::string out = load(table);
  EXPECT_TRUE(has(out, "mapping from records.map.csv")) << out;
  EXPECT_TRUE(has(out, "lon -> translate_x")) << out;
  auto p = pins(table);
  ASSERT_EQ(p.size(), 3u) << out;

  ASSERT_GT(gvSaveSceneSet(d, "plain"), 0);
  int tid = gvPlainTableId(table.c_str());
  auto rows = savedRows(readFile(csv("plainnode.csv")), tid);
  ASSERT_EQ(rows.size(), 3u);
  struct Want { long long record; float x, y, sz; int colorIndex, alpha; } want[] = {
      {10, 0, 0, 0.2f, 1, 0}, {20, 50, 5, 1.6f, 0, 128}, {30, 100, 10, 3.0f, 1, 255}};
  for (const Want& w : want) {
    const GVnodeRow& r = rows[w.record];
    EXPECT_NEAR(r.translate[0], w.x, 1e-4) << w.record;
    EXPECT_NEAR(r.translate[1], w.y, 1e-4) << w.record;
    EXPECT_NEAR(r.scale[2], w.sz, 1e-4) << w.record;
    EXPECT_NEAR(r.scale[0], 1.0f, 1e-6) << w.record;  // not mapped: the pin's default
    EXPECT_EQ(r.color_index, w.colorIndex) << w.record;  // blue, red sorted: blue 0, red 1
    const unsigned char* rgb = gvPaletteColor(w.colorIndex);
    EXPECT_EQ(r.color[0], rgb[0]) << w.record;
    EXPECT_EQ(r.color[1], rgb[1]) << w.record;
    EXPECT_EQ(r.color[2], rgb[2]) << w.record;
    EXPECT_EQ(r.color[3], w.alpha) << w.record;
  }
  std::string tags = readFile(csv("plaintag.csv"));
  std::string t = std::to_string(tid);
  EXPECT_TRUE(has(tags, ",10," + t + ",\"Alpha\"")) << tags;
  EXPECT_TRUE(has(tags, ",20," + t + ",\"Beta, the second\"")) << tags;
  EXPECT_TRUE(has(tags, ",30," + t + ",\"Gamma\"")) << tags;
  // The user's mapping file is never replaced.
  EXPECT_TRUE(has(readFile(path("records.map.csv")), "height,color_a,0..255"));
}

// A million titled rows must not cost a million text boxes: a pin holds none until its text is
// its own (an edit), and what it shows is written from its record when drawn or asked for.
TEST_F(PlainTable, PinsShowTheirTitlesWithoutHoldingATextBox) {
  std::string table = path("titled.csv");
  writeFile(table, "id,x,name\n1,0,Alpha\n2,1,\n3,2,<a href=\"http://x.org\">Link</a>\n4,3,Delta\n");
  writeFile(path("titled.map.csv"), "column,attribute,range\nid,record_id,\nx,translate_x,\nname,title,\n");
  std::string out = load(table);
  auto p = pins(table);
  ASSERT_EQ(p.size(), 4u);
  ASSERT_EQ(title(table, 1), "Alpha") << out;
  const struct {
    long long record;
    const char* shown;
    bool titled;
  } cases[] = {{1, "Alpha", true}, {2, "record: 2", false}, {3, "<a href=\"http://x.org\">Link</a>", true}, {4, "Delta", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    GVnode* n = p[c.record];
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->tag, nullptr);
    for (int mode : {0, 3, 5}) {  // measured at the node's own size, as a box of its own would be
      n->tag_mode = mode;
      GVtextBox want;
      gvTextBoxInit(&want);
      want.size = mode;
      gvSetTextBox(&want, c.shown);
      const GVtextBox* shown = gvNodeTagBox(n, d);
      ASSERT_NE(shown, nullptr);
      EXPECT_STREQ(shown->text, c.shown);
      EXPECT_EQ(shown->width, want.width);
      EXPECT_EQ(shown->height, want.height);
      EXPECT_EQ(shown->visibleLength, want.visibleLength);
    }
    const char *title = nullptr, *desc = nullptr;
    EXPECT_EQ(gvNodeTagText(d, n, &title, &desc), c.titled);  // what a save of the titles keeps
    if (c.titled) {
      EXPECT_STREQ(title, c.shown);
    }
  }
  // An edit gives the pin a box of its own; a tag sync keeps it and the others stay boxless.
  GVtextBox* own = gvNodeTagOwn(p[4], d);
  ASSERT_NE(own, nullptr);
  EXPECT_STREQ(own->text, "Delta");  // the edit starts from what it showed
  gvSetTextBox(own, "Edited");
  EXPECT_STREQ(gvNodeTagBox(p[4], d)->text, "Edited");
  gvSyncTags(d);
  EXPECT_STREQ(gvNodeTagBox(p[4], d)->text, "Delta");  // the record's title wins at a sync, as before
  EXPECT_EQ(p[1]->tag, nullptr);
  EXPECT_STREQ(gvNodeTagBox(p[1], d)->text, "Alpha");
}

TEST_F(PlainTable, DefaultsWithoutMappingAreWrittenAndAnEditedMappingReloads) {
  // id; four numbers (x, y, z, then scale_z); a text of many values (title); one of few (colour).
  std::string text = "id,x,y,z,weight,city,kind\n";
  for (int i = 0; i < 25; i++) {
    char row[160];
    snprintf(row, sizeof row, "%d,%d,%d,%d,%d,City %c%d,%s\n", 100 + i, i, 2 * i, 3 * i, i % 5, 'A' + i % 26, i,
             i % 3 == 0 ? "north" : i % 3 == 1 ? "south" : "east");
    text += row;
  }
  std::string table = path("cities.csv");
  writeFile(table, text);
  std::string out = load(table);
  std::string mapping = readFile(path("cities.map.csv"));
  EXPECT_EQ(mapping,
            "column,attribute,range\r\n"
            "id,record_id,\r\n"
            "x,translate_x,\r\n"
            "y,translate_y,\r\n"
            "z,translate_z,\r\n"
            "weight,scale_z,\r\n"
            "city,title,\r\n"
            "kind,color_index,palette\r\n");
  EXPECT_TRUE(has(out, "mapping by default, written to cities.map.csv")) << out;
  EXPECT_TRUE(has(out, "x -> translate_x: named like the x axis (numbers 0..24, to the main grid)")) << out;
  EXPECT_TRUE(has(out, "city -> title")) << out;
  auto p = pins(table);
  ASSERT_EQ(p.size(), 25u);
  // The main grid: 12 x 6 cells of 30 around its centre, z up to half its depth.
  GVnode* first = p[100];
  GVnode* last = p[124];
  EXPECT_NEAR(first->translate[0], -180, 1e-3);
  EXPECT_NEAR(first->translate[1], -90, 1e-3);
  EXPECT_NEAR(first->translate[2], 0, 1e-3);
  EXPECT_NEAR(last->translate[0], 180, 1e-3);
  EXPECT_NEAR(last->translate[1], 90, 1e-3);
  EXPECT_NEAR(last->translate[2], 90, 1e-3);
  EXPECT_NEAR(p[112]->translate[0], 0, 1e-3);
  EXPECT_NEAR(p[100]->scale[2], 0.2f, 1e-5);  // weight 0
  EXPECT_NEAR(p[104]->scale[2], 3.0f, 1e-5);  // weight 4
  EXPECT_EQ(p[100]->color_index, 1);          // east, north, south
  EXPECT_EQ(p[101]->color_index, 2);
  EXPECT_EQ(p[102]->color_index, 0);
  EXPECT_EQ(title(table, 103), "City D3");

  // The user edits the mapping: the reload follows it.
  writeFile(path("cities.map.csv"), "column,attribute,range\nid,record_id,\nx,scale_x,1..2\nnope,title,\n");
  out = load(table);
  EXPECT_TRUE(has(out, "warn 4964 - mapping row 3: no column \"nope\" in the table")) << out;
  int tid = gvPlainTableId(table.c_str());
  int reloaded = 0;
  for (int id = 1; id <= d->map.nodeIdCounter; id++) {
    GVnode* n = d->map.nodeById[id];
    if (!n || n->table_id != tid || n->record_id != 124 || n == last) continue;
    reloaded++;
    EXPECT_NEAR(n->scale[0], 2.0f, 1e-5);
    EXPECT_NEAR(n->scale[2], 1.0f, 1e-5);
  }
  EXPECT_EQ(reloaded, 1);
}

TEST_F(PlainTable, ParentAndGroupBuildTrees) {
  std::string table = path("org.csv");
  writeFile(table,
            "key,parent,team\n"
            "a,,red\n"
            "b,a,red\n"
            "c,a,red\n"
            "d,b,red\n"
            "e,,blue\n"
            "f,e,blue\n"
            "g,,\n"
            "h,zz,blue\n");
  writeFile(path("org.map.csv"), "column,attribute,range\nkey,record_id,\nparent,parent,\nteam,group,\nkey,title,\n");
  int rootsBefore = d->map.nodeRootCount;
  std::string out = load(table);
  EXPECT_TRUE(has(out, "warn 4967")) << out;  // the keys are not numbers: row numbers are the ids
  EXPECT_TRUE(has(out, "warn 4966 - 1 rows name a parent that is not in the table")) << out;
  auto p = pins(table);
  ASSERT_EQ(p.size(), 10u);  // 8 rows and the groups red and blue (records 9 and 10)
  EXPECT_EQ(d->map.nodeRootCount - rootsBefore, 3);  // red, blue, g
  GVnode* red = p[9];
  GVnode* blue = p[10];
  EXPECT_EQ(title(table, 9), "red");
  EXPECT_EQ(title(table, 10), "blue");
  struct Want { long long record; GVnode* parent; int level, children; } want[] = {
      {9, nullptr, 0, 1}, {1, red, 1, 2},  {2, p[1], 2, 1}, {3, p[1], 2, 0}, {4, p[2], 3, 0},
      {10, nullptr, 0, 2}, {5, blue, 1, 1}, {6, p[5], 2, 0}, {7, nullptr, 0, 0}, {8, blue, 1, 0},
  };
  for (const Want& w : want) {
    GVnode* n = p[w.record];
    EXPECT_EQ(n->parent, w.parent) << w.record;
    EXPECT_EQ(n->branch_level, w.level) << w.record;
    EXPECT_EQ(n->child_count, w.children) << w.record;
  }
  EXPECT_EQ(title(table, 4), "d");
  EXPECT_TRUE(sceneProblems(d).empty()) << sceneProblems(d);
}

TEST_F(PlainTable, LoopsOfParentsBecomeRoots) {
  std::string table = path("loop.csv");
  writeFile(table, "id,boss\n1,2\n2,1\n3,1\n");
  writeFile(path("loop.map.csv"), "column,attribute,range\nid,record_id,\nboss,parent,\n");
  std::string out = load(table);
  EXPECT_TRUE(has(out, "warn 4966 - 1 loops of parents")) << out;
  auto p = pins(table);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1]->parent, nullptr);
  EXPECT_EQ(p[2]->parent, p[1]);
  EXPECT_EQ(p[3]->parent, p[1]);
  EXPECT_TRUE(sceneProblems(d).empty()) << sceneProblems(d);
}

TEST_F(PlainTable, BadRowsAreNamedAndSkippedTheRestLoads) {
  std::string table = path("bad.csv");
  std::string text = "id,name,v\n1,one,1\n2,two\n3,\"" + std::string(70000, 'x') + "\",3\n4,fo\x02ur,4\n5,five,5\n";
  text += "6,\"open,6\n";
  writeFile(table, text);
  std::string out = load(table);
  EXPECT_TRUE(has(out, "err 4960 - bad.csv row 2 (line 3): 2 fields, not as many as the header, row skipped")) << out;
  EXPECT_TRUE(has(out, "err 4960 - bad.csv row 3 (line 4): field 2 over 65536 bytes, row skipped")) << out;
  EXPECT_TRUE(has(out, "err 4960 - bad.csv row 4 (line 5): binary data (byte 0x02), row skipped")) << out;
  EXPECT_TRUE(has(out, "err 4960 - bad.csv row 6 (line 7): unterminated quote in field 2, row skipped")) << out;
  auto p = pins(table);
  EXPECT_EQ(p.size(), 2u);
  EXPECT_EQ(p.count(1), 1u);
  EXPECT_EQ(p.count(5), 1u);
}

// Rows span the 8 MiB blocks: a quoted title with line breaks and commas in every row.
TEST_F(PlainTable, RowsAcrossBlocksAndOwnHeadersStayOwn) {
  std::string table = path("big.tsv");
  std::string text = "\xEF\xBB\xBFkey\tlabel\tv\r\n";
  int rows = 0;
  while (text.size() < (size_t)kGVfileBlockSize * 2 + 1000) {
    rows++;
    text += std::to_string(rows) + "\t\"row " + std::to_string(rows) + ",\r\nsecond \"\"line\"\" " +
            std::string(1 + rows % 97, 'w') + "\"\t" + std::to_string(rows % 7) + "\r\n";
  }
  writeFile(table, text);
  writeFile(path("big.map.csv"), "column,attribute,range\nkey,record_id,\nlabel,title,\nv,scale_x,raw\n");
  std::string out = load(table);
  EXPECT_FALSE(has(out, "err 4960")) << out.substr(0, 2000);
  auto p = pins(table);
  ASSERT_EQ((int)p.size(), rows);
  for (int r = 1; r <= rows; r += 1 + rows / 500) {
    ASSERT_EQ(title(table, r), "row " + std::to_string(r) + ",\r\nsecond \"line\" " + std::string(1 + r % 97, 'w')) << r;
    ASSERT_EQ(p[r]->scale[0], (float)(r % 7)) << r;
  }
  // The program's own tables are never taken for anyone's.
  std::string tags = path("own.csv");
  writeFile(tags, "gv_tag_id,record_id,table_id,title,description\r\n1,5,0,\"t\",\"\"\r\n");
  out = load(tags);
  EXPECT_TRUE(has(out, "CSV Tag File Ver: 1")) << out;
  EXPECT_FALSE(has(out, "plain table")) << out;
}

TEST_F(PlainTable, OpeningTheMappingLoadsItsTable) {
  writeFile(path("m.csv"), "a,b\n1,2\n3,4\n1e300,-1e300\n");
  writeFile(path("m.map.csv"), "column,attribute,range\na,translate_x,raw\nb,translate_y,raw\n");
  std::string out = load(path("m.map.csv"));
  EXPECT_TRUE(has(out, "mapping m.map.csv: loading m.csv")) << out;
  auto p = pins(path("m.csv"));
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[2]->translate[0], 3.0f);
  EXPECT_EQ(p[2]->translate[1], 4.0f);
  EXPECT_EQ(p[3]->translate[0], FLT_MAX);  // beyond a float: the largest one, never undefined
  EXPECT_EQ(p[3]->translate[1], -FLT_MAX);
}

TEST_F(PlainTable, EmptyAndHeaderOnlyTablesSaySo) {
  writeFile(path("empty.csv"), "");
  writeFile(path("header.csv"), "a,b\n");
  std::string out = load(path("header.csv"));
  EXPECT_TRUE(has(out, "err 4970 - table header.csv has no rows under its header, nothing loaded\n")) << out;
  EXPECT_FALSE(has(out, "err 3459")) << out;
  EXPECT_FALSE(has(out, "err 4977")) << out;
  out = load(path("empty.csv"));
  EXPECT_TRUE(has(out, "warn 7218 - empty file")) << out;
  EXPECT_EQ(dataNodes(), 0);
}

namespace {
// A saved node table with the ids made comparable between loads: a table pin's id (and every
// reference to it) becomes its record, other nodes keep theirs.
std::vector<std::string> comparableRows(const std::string& text, int tableId) {
  std::map<int, std::string> label;
  std::vector<std::string> lines;
  size_t p = text.find('\n');
  while (p != std::string::npos && p + 1 < text.size()) {
    size_t e = text.find('\n', p + 1);
    std::string line = text.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
    GVnodeRow r;
    const char* end = nullptr;
    gvParseNodeRow(line.c_str(), (int)line.size(), &r, &end);
    label[r.id] = r.table_id == tableId ? "t" + std::to_string((long long)r.record_id) : std::to_string(r.id);
    lines.push_back(line);
    p = e;
  }
  for (std::string& line : lines) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) f.push_back(cell);
    for (int c : {0, 2, 4, 6})  // id, data, parent_id, child_id
      if (c < (int)f.size() && f[(size_t)c] != "0") f[(size_t)c] = label.count(std::stoi(f[(size_t)c])) ? label[std::stoi(f[(size_t)c])] : "?";
    line.clear();
    for (const std::string& cell : f) line += cell + ",";
  }
  return lines;
}

const char kStations[] =
    "id,name,x,y,kind,boss\n"
    "1,North,0,0,a,\n"
    "2,East,5,1,a,1\n"
    "3,South,9,4,b,\n"
    "4,West,2,8,b,3\n"
    "5,Middle,4,4,c,3\n";
const char kMapGroups[] =
    "column,attribute,range\nid,record_id,\nname,title,\nx,translate_x,\ny,translate_y,\nkind,group,\nboss,parent,\n";
const char kMapFlat[] = "column,attribute,range\nid,record_id,\nx,scale_x,1..2\ny,color_index,raw\n";
}  // namespace

// Loading a table again after its mapping changed gives the scene a first load with that mapping
// gives: the old rows, group roots and record tags go, the user's nodes and other tables stay.
TEST_F(PlainTable, ReloadingReplacesTheTablesPinsAndNothingElse) {
  GVnode* mine = gvNodeNew(nullptr, d, kGVnodeTypePin);
  ASSERT_NE(mine, nullptr);
  writeFile(path("other.csv"), "id,label,v\n1,one,3\n2,two,4\n");
  writeFile(path("other.map.csv"), "column,attribute,range\nid,record_id,\nlabel,title,\n");
  load(path("other.csv"));
  // A table of the same name elsewhere: its table id is the same, its records are its own.
  ASSERT_EQ(system(("mkdir -p '" + path("elsewhere") + "'").c_str()), 0);
  std::string namesake = path("elsewhere/stations.csv");
  writeFile(namesake, "id,name\n70,Far\n71,Away\n");
  writeFile(path("elsewhere/stations.map.csv"), "column,attribute,range\nid,record_id,\nname,title,\n");
  load(namesake);
  auto others = pins(path("other.csv"));
  ASSERT_EQ(others.size(), 2u);
  std::string table = path("stations.csv");
  writeFile(table, kStations);
  int tid = gvPlainTableId(table.c_str());
  auto own = [&] {  // this table's pins, not its namesake's
    auto p = pins(table);
    p.erase(70);
    p.erase(71);
    return p;
  };

  writeFile(path("stations.map.csv"), kMapGroups);
  load(table);
  ASSERT_EQ(own().size(), 8u);  // five rows and the groups a, b, c
  ASSERT_GT(gvSaveSceneSet(d, "first"), 0);
  auto nodesFirst = comparableRows(readFile(csv("firstnode.csv")), tid);
  std::string tagsFirst = readFile(csv("firsttag.csv"));

  writeFile(path("stations.map.csv"), kMapFlat);
  std::string out = load(table);
  EXPECT_TRUE(has(out, "table stations.csv loaded again: 8 nodes and 8 tags of the last load replaced")) << out;
  auto flat = own();
  ASSERT_EQ(flat.size(), 5u);
  for (auto& [record, n] : flat) {
    EXPECT_EQ(n->parent, nullptr) << record;
    EXPECT_EQ(title(table, record), "(none)") << record;  // no title column now: no old titles either
  }
  EXPECT_NEAR(flat[3]->scale[0], 2.0f, 1e-5);
  EXPECT_EQ(flat[4]->color_index, 8);
  gvNodeDelete(d, flat[5]);  // the user deleted one of them meanwhile

  writeFile(path("stations.map.csv"), kMapGroups);
  load(table);
  ASSERT_GT(gvSaveSceneSet(d, "again"), 0);
  EXPECT_EQ(comparableRows(readFile(csv("againnode.csv")), tid), nodesFirst);
  EXPECT_EQ(readFile(csv("againtag.csv")), tagsFirst);
  EXPECT_EQ(d->map.nodeById[mine->id], mine);
  EXPECT_EQ(pins(path("other.csv")), others);
  EXPECT_EQ(title(path("other.csv"), 2), "two");
  EXPECT_EQ(title(namesake, 71), "Away");
  EXPECT_TRUE(sceneProblems(d).empty()) << sceneProblems(d);
}

// A reload that fails before its rows are ready (a mapping that is no mapping, a table gone, a
// cancelled load) keeps the pins there are; one that works keeps the user's node hung below
// an old pin, as a root.
TEST_F(PlainTable, AReloadThatFailsKeepsTheOldPins) {
  std::string table = path("stations.csv");
  writeFile(table, kStations);
  writeFile(path("stations.map.csv"), kMapFlat);
  load(table);
  auto before = pins(table);
  ASSERT_EQ(before.size(), 5u);
  GVnode* child = gvNodeNew(before[2], d, kGVnodeTypePin);
  ASSERT_NE(child, nullptr);
  int nodes = d->map.nodeCount;

  struct Case {
    const char* what;
    std::function<void()> make, undo;
    const char* says;
  } cases[] = {
      {"not a mapping", [&] { writeFile(path("stations.map.csv"), "col,attr\nid,record_id\n"); },
       [&] { writeFile(path("stations.map.csv"), kMapFlat); }, "err 4969 - table stations.csv not loaded"},
      {"mapping unreadable", [&] { chmod(path("stations.map.csv").c_str(), 0); },
       [&] { chmod(path("stations.map.csv").c_str(), 0644); }, "err 4969 - mapping file not readable"},
      // Unreadable for root too: a directory where the mapping should be.
      {"mapping a directory",
       [&] {
         unlink(path("stations.map.csv").c_str());
         mkdir(path("stations.map.csv").c_str(), 0755);
       },
       [&] {
         rmdir(path("stations.map.csv").c_str());
         writeFile(path("stations.map.csv"), kMapFlat);
       },
       "err 4969 - mapping file not readable"},
      {"table gone", [&] { rename(table.c_str(), (table + ".away").c_str()); },
       [&] { rename((table + ".away").c_str(), table.c_str()); }, "err 4988 - cannot open file"},
      {"cancelled", [&] { d->io.files.cancel = true; }, [&] { d->io.files.cancel = false; }, ""},
  };
  for (const Case& c : cases) {
    c.make();
    if (strcmp(c.what, "mapping unreadable") == 0 && access(path("stations.map.csv").c_str(), R_OK) == 0) {
      c.undo();  // read anyway (run as root): nothing to show here
      continue;
    }
    std::string out = load(table);
    c.undo();
    EXPECT_TRUE(has(out, c.says)) << c.what << "\n" << out;
    EXPECT_EQ(pins(table), before) << c.what;
    EXPECT_EQ(d->map.nodeCount, nodes) << c.what;
    EXPECT_EQ(child->parent, before[2]) << c.what;
  }

  int childId = child->id;
  std::vector<int> oldIds;
  for (auto& [record, n] : before) oldIds.push_back(n->id);
  std::string out = load(table);
  EXPECT_TRUE(has(out, "table stations.csv: 1 nodes below its old pins kept as roots")) << out;
  auto after = pins(table);
  ASSERT_EQ(after.size(), 5u);
  for (int id : oldIds) EXPECT_EQ(d->map.nodeById[id], nullptr) << id;
  ASSERT_EQ(d->map.nodeById[childId], child);
  EXPECT_EQ(child->parent, nullptr);
  EXPECT_EQ(d->map.nodeCount, nodes);
  EXPECT_TRUE(sceneProblems(d).empty()) << sceneProblems(d);
}

// Opened twice before the first load is in: one set of pins, the later load's.
TEST_F(PlainTable, TwoLoadsOfOneTableLeaveOneSetOfPins) {
  std::string table = path("stations.csv");
  writeFile(table, kStations);
  writeFile(path("stations.map.csv"), kMapGroups);
  vt::TermCapture cap;
  gvFileOpen(d, table.c_str());
  gvFileOpen(d, table.c_str());
  ASSERT_TRUE(finishLoads());
  EXPECT_EQ(pins(table).size(), 8u) << cap.text();
  EXPECT_EQ(dataNodes(), 8);
  EXPECT_TRUE(sceneProblems(d).empty()) << sceneProblems(d);
}

// A table of two batches and more: roots, trees below group roots, children of ring-like parents,
// every topology, palette colours, titles and rows without one.
static std::string kBatchesTable() {
  std::string text = "key,up,team,x,y,z,w,shape,name,kind\n";
  const int rows = kGVplainBatchRows + kGVplainBatchRows / 4;
  char row[200];
  for (int i = 1; i <= rows; i++) {
    char up[16] = "";
    if (i % 4 != 1) snprintf(up, sizeof up, "%d", i - (i - 1) % 4);  // the block's first row
    const char* team = i % 50 == 1 ? "" : i % 5 == 0 ? "red" : i % 5 == 1 ? "blue" : "green";
    snprintf(row, sizeof row, "%d,%s,%s,%d.5,%d,%d,%d,%d,%s%d,%c\n", i, up, team, i % 360, (i * 7) % 180, i % 11,
             i % 13, i % 7, i % 9 == 0 ? "" : "Row ", i % 9 == 0 ? 0 : i, 'a' + i % 6);
    text += row;
  }
  return text;
}

// The pins built by the loader's jobs make the scene the main thread's own make: the saved node
// table is the same byte for byte.
TEST_F(PlainTable, BuiltPinsSaveTheSameNodeTableAsPinsMadeOnTheMainThread) {
  const std::string table = kBatchesTable();
  const char* mapping =
      "column,attribute,range\nkey,record_id,\nup,parent,\nteam,group,\nx,translate_x,\ny,translate_y,\n"
      "z,translate_z,\nw,scale_z,\nshape,topo,raw\nname,title,\nkind,color_index,palette\nw,tag_offset_x,raw\n";
  auto saved = [&](bool built) {
    gvPlainTableBuildNodes(built);
    writeFile(path("batches.csv"), table);
    writeFile(path("batches.map.csv"), mapping);
    std::string out = load(path("batches.csv"));
    gvPlainTableBuildNodes(true);
    EXPECT_TRUE(has(out, "table batches.csv: " + std::to_string(kGVplainBatchRows + kGVplainBatchRows / 4) + " pins"))
        << out.substr(0, 2000);
    EXPECT_TRUE(sceneProblems(d).empty()) << sceneProblems(d);
    EXPECT_GT(gvSaveSceneSet(d, "plain"), 0);
    return readFile(csv("plainnode.csv"));
  };
  std::string mainThread = saved(false);
  TearDown();  // a fresh record, as the program starts
  SetUp();
  std::string built = saved(true);
  ASSERT_GT(mainThread.size(), 1000u);
  size_t at = 0;
  while (at < mainThread.size() && at < built.size() && mainThread[at] == built[at]) at++;
  size_t line = mainThread.rfind('\n', at) + 1;
  EXPECT_EQ(at, mainThread.size()) << "first difference in the line:\n"
                                   << mainThread.substr(line, 400) << "\n"
                                   << built.substr(line, 400);
  EXPECT_EQ(built.size(), mainThread.size());
}

// A load cancelled while its built batches wait in the main-thread queue frees them (the
// sanitizer run finds any node left over) and adds nothing; the next load builds them again.
TEST_F(PlainTable, ACancelledLoadFreesTheBatchesBuiltForIt) {
  writeFile(path("batches.csv"), kBatchesTable());
  writeFile(path("batches.map.csv"), "column,attribute,range\nkey,record_id,\nup,parent,\nname,title,\n");
  int nodes = d->map.nodeCount;
  {
    vt::TermCapture cap;
    gvFileOpen(d, path("batches.csv").c_str());
    // The loader hands over the groups, the batches and the end without waiting for them.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (d->io.files.loaderThreads.load() > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(gvMainPending(d), 2);
    d->io.files.cancel = true;
    EXPECT_TRUE(finishLoads());
    d->io.files.cancel = false;
  }
  EXPECT_EQ(d->map.nodeCount, nodes);
  EXPECT_TRUE(pins(path("batches.csv")).empty());
  load(path("batches.csv"));
  EXPECT_EQ(pins(path("batches.csv")).size(), (size_t)(kGVplainBatchRows + kGVplainBatchRows / 4));
  EXPECT_TRUE(sceneProblems(d).empty()) << sceneProblems(d);
}

// Each fixture and every numbered line its load prints: these and nothing else.
TEST_F(PlainTable, EachFaultSaysOneLineThatNamesIt) {
  const std::string longField(70000, 'z');
  struct Case {
    const char* what;
    std::string table, tableText, mapping;  // mapping empty: none written
    std::vector<std::string> lines;
  } cases[] = {
      {"a header alone", "header.csv", "a,b\n", "",
       {"err 4970 - table header.csv has no rows under its header, nothing loaded"}},
      {"a header alone, CR LF and blank lines", "blank.csv", "a,b\r\n\r\n\r\n", "",
       {"err 4970 - table blank.csv has no rows under its header, nothing loaded"}},
      {"every row refused", "refused.csv", "a,b\n1\n2,3,4\n", "",
       {"err 4960 - refused.csv row 1 (line 2): 1 fields, not as many as the header, row skipped",
        "err 4960 - refused.csv row 2 (line 3): 3 fields, not as many as the header, row skipped",
        "err 4970 - table refused.csv has no readable rows under its header (2 skipped), nothing loaded"}},
      {"no header to read", "noise.csv", std::string("\x01\x02\x03,x\n", 6), "",
       {"err 4960 - noise.csv header (line 1): binary data (byte 0x01)",
        "err 4977 - unknown data type, no header line could be read: " + path("noise.csv")}},
      {"a row its own parent", "self.csv", "id,boss\n1,1\n2,1\n3,9\n",
       "column,attribute,range\nid,record_id,\nboss,parent,\n",
       {"warn 4973 - table self.csv: no column maps to a position, pins placed in rows",
        "warn 4966 - 1 rows name a parent that is not in the table: made roots",
        "warn 4966 - 1 loops of parents in the table: each made a root"}},
      {"mapping rows the reader refuses", "mapped.csv", "id,x\n1,2\n",
       std::string("column,attribute,range\nid,record_id,\nx\0y,translate_x,\n\"", 55) + longField +
           "\",title,\n\nnope,title,\nx,translate_x,raw\n",
       {"warn 4964 - mapped.map.csv row 2 (line 3): binary data (byte 0x00), row skipped",
        "warn 4964 - mapped.map.csv row 3 (line 4): field 1 over 65536 bytes, row skipped",
        "warn 4964 - mapping row 4: no column \"nope\" in the table"}},
  };
  for (const Case& c : cases) {
    writeFile(path(c.table), c.tableText);
    if (!c.mapping.empty()) writeFile(gvPlainMapPath(path(c.table)), c.mapping);
    std::string out = load(path(c.table));
    EXPECT_EQ(vt::numberedLines(out), c.lines) << c.what << "\n" << out;
  }
  // Only the tables that had rows made pins: self.csv's three and mapped.csv's one, placed raw.
  EXPECT_EQ(pins(path("self.csv")).size(), 3u);
  auto mapped = pins(path("mapped.csv"));
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_EQ(mapped.begin()->second->translate[0], 2.0f);
  EXPECT_EQ(dataNodes(), 4);
}

// A long table reports how far it got in whole lines, never a run of counts left open.
TEST_F(PlainTable, ProgressComesInWholeLines) {
  std::string text = "k,v,note\n";
  const size_t size = (size_t)kGVfileBlockSize * kGVplainProgressBlocks + 4096;
  text.reserve(size + 512);
  const std::string note(400, 'n');  // long rows: the blocks fill with few pins
  int rows = 0;
  char row[64];
  while (text.size() < size) {
    rows++;
    int n = snprintf(row, sizeof row, "%d,%d,", rows, rows % 977);
    text.append(row, (size_t)n);
    text += note;
    text += '\n';
  }
  writeFile(path("long.csv"), text);
  writeFile(path("long.map.csv"), "column,attribute,range\nk,record_id,\nv,scale_x,raw\n");
  std::string out = load(path("long.csv"));
  int progress = 0;
  for (const std::string& line : vt::splitLines(out)) {
    if (line.find("rows") == std::string::npos || line.find("read") == std::string::npos) continue;
    if (line.rfind("table long.csv: ", 0) != 0) continue;
    progress++;
    long long n = -1;
    char tail[32] = "";
    EXPECT_EQ(sscanf(line.c_str(), "table long.csv: %lld rows read%31s", &n, tail), 1) << line;
    EXPECT_GT(n, 0) << line;
  }
  EXPECT_EQ(progress, 1) << out.substr(0, 2000);
  EXPECT_FALSE(has(out, " rows table")) << out.substr(0, 2000);
  EXPECT_TRUE(has(out, "table long.csv: " + std::to_string(rows) + " pins")) << out.substr(0, 2000);
}

// Geometry codes as a node table reads them: shapes at once; model codes through the models
// map, else the models folder's own numbering (what the geometry key shows), at once for a model
// that has loaded and once it loads for one that has not; a code naming no model leaves the pin.
TEST_F(PlainTable, GeometryCodesOfModelsGivePinsOfThoseModels) {
  gvWireHooks(d);
  gvAssimpInit(d);
  ASSERT_EQ(system(("mkdir -p '" + path("usr/global/models") + "'").c_str()), 0);
  vt::writeCubePly(path("usr/global/models/a_box.ply"));
  vt::writeCubeObj(path("usr/global/models/b_ball.obj"));
  {
    vt::TermCapture quiet;
    gvLoadModelDir(d);
  }
  GVmodels& m = d->io.models;
  ASSERT_EQ(m.geoLen, 2);
  ASSERT_EQ(m.geolist[1].geometryId, 1000);
  ASSERT_EQ(m.geolist[2].geometryId, 1001);
  // A models file maps its own code 1500 to the second model.
  std::string row = "1500,0,0,0.5,0,0,0,90,0,0,0,0,\"ball\",\"b_ball.obj\",\"/usr/global/models\"";
  ASSERT_EQ(gvModelNew(row.c_str(), d), &m.geolist[2]);
  m.geolist[1].loaded = 1;  // the first has been compiled on a frame, the second not yet
  std::string table = path("shapes.csv");
  writeFile(table, "id,shape\n1,3\n2,1000\n3,1001\n4,1500\n5,1700\n6,25\n");
  writeFile(path("shapes.map.csv"), "column,attribute,range\nid,record_id,\nshape,geometry,\n");
  std::string out = load(table);
  auto p = pins(table);
  ASSERT_EQ(p.size(), 6u) << out;
  struct Want { long long record; int now, later, ext; } want[] = {
      {1, 3, 3, 3},          {2, 1000, 1000, 1000}, {3, 16, 1001, 1001},
      {4, 16, 1001, 1500},   {5, 16, 16, 1700},     {6, 19, 19, 19}};
  for (const Want& w : want) {
    EXPECT_EQ(p[w.record]->geometry, w.now) << w.record;
    EXPECT_EQ(p[w.record]->extGeometryId, w.ext) << w.record;
  }
  m.geolist[2].loaded = 1;  // the frame that compiles it re-maps the pins waiting for it
  {
    vt::TermCapture quiet;
    gvSyncModels(d);
  }
  for (const Want& w : want) EXPECT_EQ(p[w.record]->geometry, w.later) << w.record;
}

// A table's id is a hash of its file name; the few ids of the GitViz tags are never given out, so
// an older GitViz set, known only by those ids, is not confused with a table ("t63196590.csv"
// hashes to one of them).
TEST(PlainTableId, SkipsTheGitvizTagIds) {
  const struct {
    const char* path;
    bool hashesIntoTheRange;
  } cases[] = {{"t63196590.csv", true}, {"/data/t63196590.csv", true}, {"stations.csv", false}, {"", false}};
  for (const auto& c : cases) {
    int id = gvPlainTableId(c.path);
    EXPECT_GT(id, 0) << c.path;
    EXPECT_FALSE(id >= kGVtableIdGitvizFirst && id <= kGVtableIdGitvizLast) << c.path << " -> " << id;
    if (c.hashesIntoTheRange) {
      EXPECT_EQ(id, kGVtableIdGitvizLast + 1) << c.path;
    }
  }
  EXPECT_EQ(gvPlainTableId("stations.csv"), gvPlainTableId("/elsewhere/stations.csv"));
}

// Columns named like coordinates go where maps read north-up, whatever their order or spelling;
// identifiers place nothing; a skewed positive column is on a log scale; each choice says why.
TEST_F(PlainTable, ColumnsAreRecognisedByNameAndTheMappingSaysWhy) {
  std::string text = "Station_ID,LAT,Lng,elevation-m,ZIP,Median Income,kind\n";
  for (int i = 0; i < 40; i++) {
    char row[200];
    int income = i == 39 ? 132877 : 599 + (i * 17 % 39) * 40;  // one far above the rest
    snprintf(row, sizeof row, "%d,%d,%d,%d,%05d,%d,%s\n", 5000 + i * 3, 10 + i, -100 + i, i * 10, 1000 + i * 37, income,
             i % 2 ? "a" : "b");
    text += row;
  }
  std::string table = path("named.csv");
  writeFile(table, text);
  std::string out = load(table);
  EXPECT_EQ(readFile(path("named.map.csv")),
            "column,attribute,range\r\nLAT,translate_y,\r\nLng,translate_x,\r\nelevation-m,translate_z,\r\n"
            "Median Income,scale_z,log\r\nkind,color_index,palette\r\n");
  EXPECT_TRUE(has(out, "Lng -> translate_x: named like a longitude")) << out;
  EXPECT_TRUE(has(out, "LAT -> translate_y: named like a latitude")) << out;
  EXPECT_TRUE(has(out, "elevation-m -> translate_z: named like a height")) << out;
  EXPECT_TRUE(has(out, "Median Income -> scale_z: the first numeric column left")) << out;
  EXPECT_TRUE(has(out, "log scale: 2.3 decades")) << out;
  EXPECT_TRUE(has(out, "Station_ID -> nothing: named like an identifier")) << out;
  EXPECT_TRUE(has(out, "ZIP -> nothing: named like an identifier")) << out;
  auto p = pins(table);
  ASSERT_EQ(p.size(), 40u);
  EXPECT_NEAR(p[1]->translate[0], -180, 1e-3);  // the first longitude at the west edge
  EXPECT_NEAR(p[40]->translate[1], 90, 1e-3);   // the last latitude at the north edge
  // On the log scale the pins spread out: the smallest incomes are not all at one size.
  EXPECT_NEAR(p[1]->scale[2], 0.2f, 1e-4);    // income 599
  EXPECT_GT(p[39]->scale[2], 0.55f);  // income 1,479: a sixth of the way up (linear: under a hundredth)
  const GVtableKey* key = d->io.files.tableKey.get();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->axis[0].title, "Lng");
  EXPECT_EQ(key->axis[1].title, "LAT");
  EXPECT_EQ(key->color, kGVkeyColorPalette);
  ASSERT_EQ(key->entries.size(), 2u);
  EXPECT_EQ(key->entries[0].label, "a");
  ASSERT_EQ(key->sizeLines.size(), 3u);
  EXPECT_EQ(key->sizeLines[0], "height: Median Income");
  EXPECT_EQ(key->sizeLines[1], "  599 .. 132,877");
  EXPECT_EQ(key->sizeLines[2], "  scale 0.2 .. 3 (log)");
}

// Dates are numbers of seconds with date ticks; a log range places 1, 10 and 100 evenly; a
// palette of more values than colours gives each its own and the key counts the rest; bad
// cells, a column of one value and a missing column are each said once by name.
TEST_F(PlainTable, DatesLogRangesWidePalettesAndBadCells) {
  std::string text = "when,count,flat,group\n";
  const char* counts[] = {"1", "10", "100"};
  for (int i = 0; i < 60; i++) {
    char row[200];
    snprintf(row, sizeof row, "%s,%s,7,g%02d\n", i == 5 ? "soon" : i % 2 ? "2020-01-01" : "2023-01-01T00:00:00Z",
             counts[i % 3], i);
    text += row;
  }
  std::string table = path("dated.csv");
  writeFile(table, text);
  writeFile(path("dated.map.csv"),
            "column,attribute,range\nwhen,translate_x,\ncount,translate_y,log 0..90\nflat,translate_z,\n"
            "group,color_index,palette\nmissing,scale_x,\n");
  std::string out = load(table);
  EXPECT_TRUE(has(out, "warn 4964 - mapping row 5: no column \"missing\" in the table")) << out;
  EXPECT_TRUE(has(out, "warn 4970 - column \"when\": 1 cells are not dates or times")) << out;
  EXPECT_TRUE(has(out, "warn 4972 - column \"flat\" holds one value (7)")) << out;
  auto p = pins(table);
  ASSERT_EQ(p.size(), 60u);
  EXPECT_NEAR(p[1]->translate[0], 180, 1e-3);   // 2023, the latest
  EXPECT_NEAR(p[2]->translate[0], -180, 1e-3);  // 2020
  EXPECT_NEAR(p[1]->translate[1], 0, 1e-3);     // count 1
  EXPECT_NEAR(p[2]->translate[1], 45, 1e-3);    // 10: half way on the log scale
  EXPECT_NEAR(p[3]->translate[1], 90, 1e-3);    // 100
  // 60 groups: the last ones have colours of their own, past the palette.
  std::set<int> colours;
  for (auto& e : p) colours.insert(e.second->color[0] << 16 | e.second->color[1] << 8 | e.second->color[2]);
  EXPECT_EQ(colours.size(), 60u);
  const GVtableKey* key = d->io.files.tableKey.get();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->axis[0].label.front(), "2020");
  EXPECT_EQ(key->axis[0].label.back(), "2023");
  EXPECT_EQ(key->axis[1].title, "count (log)");
  // 1, 10 and 100 evenly (with 2, 5, 20 and 50 between).
  std::map<std::string, float> at;
  for (size_t i = 0; i < key->axis[1].at.size(); i++) at[key->axis[1].label[i]] = key->axis[1].at[i];
  ASSERT_EQ(at.count("1") + at.count("10") + at.count("100"), 3u);
  EXPECT_NEAR(at["1"], 0.0f, 1e-5);
  EXPECT_NEAR(at["10"], 0.5f, 1e-5);
  EXPECT_NEAR(at["100"], 1.0f, 1e-5);
  EXPECT_EQ(key->entries.size(), (size_t)kGVkeyListMax);
  EXPECT_EQ(key->more, 40);
}

// No numeric column: the pins stand in rows, and the table still loads.
TEST_F(PlainTable, ATableWithoutNumbersStandsInRows) {
  std::string text = "name,kind\n";
  for (int i = 0; i < 9; i++) text += "n" + std::to_string(i) + ",k\n";
  std::string table = path("words.csv");
  writeFile(table, text);
  std::string out = load(table);
  EXPECT_TRUE(has(out, "warn 4973 - table words.csv: no numeric column, pins placed in rows")) << out;
  auto p = pins(table);
  ASSERT_EQ(p.size(), 9u);
  EXPECT_NEAR(p[1]->translate[0], -180, 1e-3);
  EXPECT_NEAR(p[3]->translate[0], 180, 1e-3);
  EXPECT_NEAR(p[1]->translate[1], 90, 1e-3);
  EXPECT_NEAR(p[9]->translate[1], -90, 1e-3);
}

// Unique whole numbers name records when they count up closely or are codes of one width, not
// when they are years of a time series or measures that happen to differ.
TEST_F(PlainTable, IdentifiersByTheirNumbersAndMeasuresThatLookAlike) {
  std::string text = "serial,account,year,peak,value\n";
  for (int i = 0; i < 30; i++)
    text += std::to_string(i + 1) + "," + std::to_string(40000 + i * 311) + "," + std::to_string(1990 + i) + "," +
            std::to_string(1000 + (i * 7919) % 8999) + "," + std::to_string(i % 4) + "\n";
  std::string table = path("serials.csv");
  writeFile(table, text);
  std::string out = load(table);
  EXPECT_TRUE(has(out, "serial -> nothing: unique whole numbers, like an identifier")) << out;
  EXPECT_TRUE(has(out, "account -> nothing: unique whole numbers, like an identifier")) << out;
  EXPECT_TRUE(has(out, "year -> translate_x: the next numeric column")) << out;
  EXPECT_TRUE(has(out, "peak -> translate_y: the next numeric column")) << out;
  EXPECT_TRUE(has(out, "value -> translate_z: the next numeric column")) << out;
  const GVtableKey* key = d->io.files.tableKey.get();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->axis[0].label.front(), "1990");  // a year, not "1,990"
}
