// The node table: writing (rows, header, selection, HUD, big roots, failed saves) and reading
// (fields, fix-ups, clamps, bad rows), each through real files.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "core/forkjoin.h"
#include "core/writer.h"
#include "io/noderow.h"
#include "io_test_util.h"

namespace {

// Cuts at every comma with no notion of quotes, which is enough for node rows because they hold
// plain numbers. The last cell is pushed after the loop, so "1,2," gives three cells, the third
// empty, and an empty line gives one empty cell.
std::vector<std::vector<std::string>> rowsOf(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : vt::splitLines(text)) {
    std::vector<std::string> f;
    std::string cur;
    for (char c : line) {
      if (c == '\r') continue;
      if (c == ',') {
        f.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    f.push_back(cur);
    rows.push_back(f);
  }
  return rows;
}

// A second, independent record: "a fresh process" for round trips.
struct Fresh {
  GVdata* d = nullptr;
  GVdata* saved = nullptr;
  // gvDataRef is pointed at the new record before the hooks are wired and the scene is made, and
  // it stays there for the life of this object. The paths are copied from the other record, so
  // both read and write the same folders.
  explicit Fresh(const GVdata* like) {
    saved = gvDataRef;
    d = gvRecordNew();
    gvMapInit(d);
    d->ctrl.consoleOnly = false;
    gvDataRef = d;
    gvWireHooks(d);  // the loader hands its rows over through the wired handlers
    gvDefaultScene(d);
    gvHudRootNew(d);
    snprintf(d->io.files.csvPath, sizeof d->io.files.csvPath, "%s", like->io.files.csvPath);
    snprintf(d->io.files.appPath, sizeof d->io.files.appPath, "%s", like->io.files.appPath);
    gvInitMapItems(d);
  }
  // Frees whatever record d holds at this moment. A test that swapped its own d with this one must
  // swap back before the scope ends, or the fixture's record is freed here and the fresh one is
  // left behind.
  ~Fresh() {
    gvSceneFree(d);
    gvRecordFree(d);
    gvDataRef = saved;
  }
};

// Distinct values in every written field, kept stable by a load (valid ranges, no rates that
// move anything between the save and the load).
void fillNode(GVnode* n, int k) {
  n->selected = k % 2;
  n->ch_input_id = 10 + k;
  gvNodeRareFor(n)->ch_output_id = 20 + k;
  gvNodeRareFor(n)->ch_last_updated = 30 + k;
  n->average = 40 + k;
  n->samples = 50 + k;
  // Translation, topology, geometry, texture and the rates are not set here, so a caller may set
  // them before or after this call. The segments stay small (at most 16 for k = 6), far below the
  // loader's clamp at 1024.
  for (int a = 0; a < 3; a++) {
    n->aux_a[a] = 0.5f * (float)(k + a + 1);
    gvNodeRareFor(n)->aux_b[a] = -1.25f * (float)(k + a);
    n->scale[a] = 1.0f + 0.125f * (float)a;
    n->tag_offset[a] = 0.3f * (float)a;
    n->rotate[a] = 10.0f + (float)(k + a);
    n->set_hi[a] = 100.0f + (float)a;
    n->set_lo[a] = -100.0f - (float)a;
    gvNodeRareFor(n)->proximity[a] = 0.001f * (float)(k + a);
    gvNodeRareFor(n)->proximity_mode[a] = a + k;
    n->segments[a] = 8 + a + k;
    gvNodeRareFor(n)->auto_zoom[a] = a;
    n->trigger_hi[a] = 0;
    n->trigger_lo[a] = 0;
  }
  gvNodeRareFor(n)->rotate_vec[0] = 0.1f;
  gvNodeRareFor(n)->rotate_vec[1] = 0.2f;
  gvNodeRareFor(n)->rotate_vec[2] = 0.3f;
  gvNodeRareFor(n)->rotate_vec[3] = 0.4f;
  n->color_shift = 0;
  // The remainder keeps the shader within 0..6, the range the loader clamps to; facet and tag_mode
  // below follow the same rule. A larger value would come back as 6 and break the byte comparison
  // of two saves.
  n->shader = k % 7;
  n->line_width = 2.5f;
  n->point_size = 3.25f;
  n->ratio = 0.3f;
  n->color_index = k % 20;
  n->color[0] = (unsigned char)(k * 7);
  n->color[1] = 200;
  n->color[2] = 3;
  n->color[3] = 128;
  gvNodeRareFor(n)->color_fade = 1;
  n->hide = (unsigned char)(k % 2);
  n->freeze = 1;
  n->facet = k % 7;
  n->tag_mode = k % 7;
  n->format_id = 7 + k;
  n->table_id = 3;
  // Past 32 bits, so a record id cut to an int anywhere between save and load would show.
  n->record_id = 5000000000LL + k;
}

}  // namespace

class NodeTable : public IoTest {
 protected:
  // Gives back the bytes found on disk after the save, not the ones the writer meant to write. The
  // terminal text is captured so that a failed save can show its message.
  std::string save(const std::string& name) {
    vt::TermCapture cap;
    std::string p = csv(name);
    EXPECT_EQ(gvWriteNodeFile(d, p.c_str()), 1) << cap.text();
    return readFile(p);
  }
  // A small scene made in tree order (so a reload gives every node the same id): two root pins
  // with children, a child grid and a link from the grid back to a pin.
  void buildScene() {
    GVnode* a = pin();
    fillNode(a, 1);
    GVnode* a1 = pin(a);
    fillNode(a1, 2);
    a1->topo = kGVtopoSphere;
    a1->geometry = 3;
    GVnode* a2 = pin(a);
    fillNode(a2, 3);
    GVnode* b = pin();
    fillNode(b, 4);
    GVnode* g = gvNodeNew(b, d, kGVnodeTypeGrid);
    fillNode(g, 5);
    // Both ends must exist before they are linked, so the link is made last. fillNode then changes
    // its plain fields and leaves its parent and child pointers alone.
    GVnode* link = gvNodeLink(d, a2, g);
    ASSERT_NE(link, nullptr);
    fillNode(link, 6);
  }
};

TEST_F(NodeTable, RowsCarryEveryFieldAndTheDataColumnIsTheId) {
  buildScene();
  std::string s1 = save("s1.csv");
  auto rows = rowsOf(s1);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(s1.substr(0, nodeHeader().size()), nodeHeader());
  int links = 0;
  // Row 0 is the header, so the data starts at 1. By index, column 0 is the id, 1 the type, 2 the
  // data column, 6 the child id a link uses for its far end, and 93 the size marker that closes
  // the row.
  for (size_t i = 1; i < rows.size(); i++) {
    ASSERT_EQ(rows[i].size(), 94u) << i;
    EXPECT_EQ(rows[i][2], rows[i][0]) << "data column";
    EXPECT_EQ(rows[i][93], "420");
    EXPECT_NE(rows[i][1], "8") << "HUD rows are never written";
    if (rows[i][1] == "7") {
      links++;
      EXPECT_NE(rows[i][6], "0") << "a link names its far end";
    }
  }
  EXPECT_EQ(links, 1);
  // The first line feed must directly follow the first carriage return. A file with no line break
  // at all fails too: both searches give npos, and npos + 1 wraps to 0.
  EXPECT_EQ(s1.find('\n'), s1.find("\r\n") + 1);
  EXPECT_EQ(s1.substr(s1.size() - 2), "\r\n");

  // A fresh record loads it and saves the same bytes: every field survived.
  std::string s2;
  {
    Fresh f(d);
    // save() and load() work on the fixture's d, so the swap makes them act on the fresh record.
    // The second swap, before the closing brace, gives each owner its own record back.
    std::swap(d, f.d);
    std::string out = load(csv("s1.csv"));
    EXPECT_NE(out.find("CSV node table"), std::string::npos);
    EXPECT_EQ(sceneProblems(d), "");
    s2 = save("s2.csv");
    std::swap(d, f.d);
  }
  EXPECT_EQ(s2, s1);
}

// A node whose every column holds a value of its own: the writer prints what printf prints,
// column for column, and the parser reads each value back into the field it came from.
TEST_F(NodeTable, EveryColumnIsWrittenAndReadInItsPlace) {
  GVnode* parent = pin();
  // Made under a parent so that parent_id and branch_level are not zero and a mix-up of those
  // columns can be seen.
  GVnode* n = pin(parent);
  int k = 1;
  // Both counters advance the same k, so no number is handed out twice: the integers are multiples
  // of 3 (3, 6, 9...) and the floats end in .25 (8.25, 9.25...). A quarter is exact in binary, so
  // the text reads back to the same bits. The comma operators below run left to right, which fixes
  // the order of the values.
  auto nextI = [&k] { return k++ * 3; };
  auto nextF = [&k] { return (float)(k++) + 0.25f; };
  n->selected = nextI(), n->child_index = nextI(), n->ch_input_id = nextI(), gvNodeRareFor(n)->ch_output_id = nextI();
  gvNodeRareFor(n)->ch_last_updated = nextI(), n->average = nextI(), n->samples = nextI();
  for (float* v : {n->aux_a, gvNodeRareFor(n)->aux_b, n->scale, n->translate, n->tag_offset, n->rotate_rate, n->rotate,
                   n->scale_rate, n->translate_rate, gvNodeRareFor(n)->translate_vec, n->set_hi, n->set_lo, gvNodeRareFor(n)->proximity})
    for (int i = 0; i < 3; i++) v[i] = nextF();
  n->color_shift = nextF();
  for (float& v : gvNodeRareFor(n)->rotate_vec) v = nextF();
  // Shader becomes 156 here, far past the loader's clamp. That is fine because this test calls the
  // row writer and row parser directly, and they pass values through unclamped.
  n->shader = nextI(), n->geometry = nextI(), n->line_width = nextF(), n->point_size = nextF();
  n->ratio = nextF(), n->color_index = nextI();
  // k has reached 58 here, so the four bytes are 174, 177, 180 and 183. They fit a byte; calls
  // added above this line could push them past 255, where they would wrap.
  for (unsigned char& c : n->color) c = (unsigned char)nextI();
  gvNodeRareFor(n)->color_fade = nextI(), n->texture_id = nextI(), n->hide = 1, n->freeze = 1, n->topo = nextI();
  n->facet = nextI();
  for (int* v : {gvNodeRareFor(n)->auto_zoom, n->trigger_hi, n->trigger_lo, gvNodeRareFor(n)->proximity_mode, n->segments})
    for (int i = 0; i < 3; i++) v[i] = nextI();
  n->tag_mode = nextI(), n->format_id = nextI(), n->table_id = nextI(), n->record_id = 9876543210123LL;
  char out[kGVnodeRowMax];
  int len = gvWriteNodeRow(n, out, d);
  // Built from the returned length, so the test does not depend on a terminator after the row.
  std::string row(out, (size_t)len);
  EXPECT_EQ(row, printfRow(n));

  GVnodeRow r;
  const char* end = nullptr;
  ASSERT_EQ(gvParseNodeRow(out, len, &r, &end), 0);
  // The parser must stop exactly where the writer did, line ending included, since the next row of
  // a table starts there.
  EXPECT_EQ(end, out + len);
  EXPECT_EQ(r.id, n->id);
  EXPECT_EQ(r.data, n->id);
  EXPECT_EQ(r.parent_id, parent->id);
  EXPECT_EQ(r.branch_level, 1);
  EXPECT_EQ(r.child_count, 0);
  EXPECT_EQ(r.size, kGVnodeSizeMarker);
// The column list expands GV_SAME once per column, and its apply word picks the macro: Copy
// compares with the node itself, Rare with the node's rare record, and Own expands to nothing. A
// new Copy or Rare column is therefore compared with no change here, while an Own column needs a
// check written by hand, like those around this block.
#define GV_SAME_Copy(field) EXPECT_EQ(0, memcmp(&r.field, &n->field, sizeof r.field)) << #field;
#define GV_SAME_Own(field)
#define GV_SAME_Rare(field) EXPECT_EQ(0, memcmp(&r.field, &gvNodeRareOf(n).field, sizeof r.field)) << #field;
#define GV_SAME(kind, field, count, apply, value) GV_SAME_##apply(field)
  GV_NODE_COLUMNS(GV_SAME)
#undef GV_SAME
#undef GV_SAME_Own
#undef GV_SAME_Rare
#undef GV_SAME_Copy
  EXPECT_EQ(r.geometry, n->geometry);
  EXPECT_EQ(r.texture_id, n->texture_id);
}

TEST_F(NodeTable, LoadedValuesLandInTheirFields) {
  std::string t = nodeHeader();
  RowFields r;
  r.id = 10;
  r.tx = 1.5f;
  r.ty = -2.25f;
  r.tz = 3;
  r.recordId = 123456789012LL;
  r.tableId = 4;
  r.colorIndex = 12;
  r.geometry = 3;  // a built-in shape applies at once
  r.segX = 20;
  t += nodeRow(r);
  RowFields m;
  m.id = 11;
  m.geometry = 1005;  // a model number waits for the models file
  t += nodeRow(m);
  writeFile(csv("v.csv"), t);
  std::string out = load(csv("v.csv"));
  EXPECT_NE(out.find("Total Nodes: 2"), std::string::npos) << out;
  // The stored ids 10 and 11 are not used to find the nodes. Roots from a file follow the fixed
  // ones in file order, so the first row is at kGVrootFirstData and the second right after it.
  GVnode* n = d->map.roots[kGVrootFirstData];
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->translate[0], 1.5f);
  EXPECT_EQ(n->translate[1], -2.25f);
  EXPECT_EQ(n->record_id, 123456789012LL);
  EXPECT_EQ(n->table_id, 4);
  EXPECT_EQ(n->color_index, 12);
  EXPECT_EQ(n->geometry, 3);
  EXPECT_EQ(n->segments[0], 20);
  EXPECT_EQ(gvNodeRareOf(n).rotate_vec[2], 1.0f);
  EXPECT_EQ(n->scale[1], 1.0f);
  GVnode* model = d->map.roots[kGVrootFirstData + 1];
  // The number from the file is kept in extGeometryId while geometry holds 16 in the meantime, so
  // the code 1005 is not lost before its model is known.
  EXPECT_EQ(model->extGeometryId, 1005);
  EXPECT_EQ(model->geometry, 16);
}

// Camera fields live in a record made only for a node that needs it: rows at the defaults
// (rotate_vec 0, 0, 1, 0 in every written row) make none, and one set in a single node comes
// back exactly while the rows beside it still make none.
TEST_F(NodeTable, OnlyANodeOffTheRareDefaultsHoldsTheRecordAndItRoundTrips) {
  GVnode* plain = pin();
  GVnode* cam = pin();
  ASSERT_EQ(plain->rare, nullptr);
  // gvNodeRareFor makes the record when the node has none, so calling it merely to read would give
  // a plain node a record. gvNodeRareOf, used further down on a node without one, reads the
  // defaults instead.
  GVnodeRare* x = gvNodeRareFor(cam);
  ASSERT_NE(x, nullptr);
  // These values are exact in binary, so the byte comparisons after the trip through text are
  // fair.
  const float rv[4] = {0.25f, -0.5f, 0.75f, -12.5f}, tv[3] = {1.5f, -0.25f, 3.0f}, px[3] = {42.5f, 0, -1};
  memcpy(x->rotate_vec, rv, sizeof rv);
  memcpy(x->translate_vec, tv, sizeof tv);
  memcpy(x->proximity, px, sizeof px);
  std::string s1 = save("rare.csv");
  Fresh f(d);
  std::swap(d, f.d);
  writeFile(csv("rare_in.csv"), s1);
  load(csv("rare_in.csv"));
  GVnode* a = d->map.roots[kGVrootFirstData];
  GVnode* b = d->map.roots[kGVrootFirstData + 1];
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->rare, nullptr) << "a row at the defaults holds no record";
  ASSERT_NE(b->rare, nullptr);
  EXPECT_EQ(0, memcmp(b->rare->rotate_vec, rv, sizeof rv));
  EXPECT_EQ(0, memcmp(b->rare->translate_vec, tv, sizeof tv));
  EXPECT_EQ(0, memcmp(b->rare->proximity, px, sizeof px));
  EXPECT_EQ(gvNodeRareOf(a).rotate_vec[2], 1.0f);
  EXPECT_EQ(save("rare_out.csv"), s1);
  std::swap(d, f.d);
}

TEST_F(NodeTable, HudAndSelectionRules) {
  GVnode* a = pin();
  GVnode* a1 = pin(a);
  GVnode* a2 = pin(a);
  GVnode* b = pin();
  GVnode* b1 = pin(b);
  // Four cases at once: a and a2 are selected and written; a1 is not selected, so it is left out
  // although its root is; b1 is selected under an unselected root and is left out as well.
  a->selected = 1;
  a2->selected = 1;
  b1->selected = 1;  // under an unselected root: not written
  d->io.files.selectedOnly = 1;
  std::string s = save("sel.csv");
  EXPECT_EQ(d->io.files.selectedOnly, 0);  // cleared after the save
  std::vector<std::string> ids;
  auto rows = rowsOf(s);
  for (size_t i = 1; i < rows.size(); i++) ids.push_back(rows[i][0]);
  EXPECT_EQ(ids, (std::vector<std::string>{std::to_string(a->id), std::to_string(a2->id)}));
  (void)a1;
  (void)b;
  // Without the flag everything but the HUD tree is written.
  s = save("all.csv");
  rows = rowsOf(s);
  int hud = 0;
  for (size_t i = 1; i < rows.size(); i++) hud += rows[i][1] == "8";
  EXPECT_EQ(hud, 0);
  EXPECT_EQ(rows.size(), 1u + 6u + 5u);  // header, the six fixed nodes, five pins
}

TEST_F(NodeTable, ReadFixUpsAndClamps) {
  std::string t = nodeHeader();
  auto add = [&](RowFields r) { t += nodeRow(r); };
  RowFields cube;
  cube.id = 20;
  cube.topo = kGVtopoCube;
  add(cube);
  RowFields underCube;
  underCube.id = 21;
  underCube.parent = 20;
  underCube.level = 1;
  // Topology 0 means the parent decides: under the cube it becomes a pin, under the torus below it
  // becomes a torus, and the root with 0 further down becomes a pin.
  underCube.topo = 0;
  add(underCube);
  RowFields torus;
  torus.id = 22;
  torus.topo = kGVtopoTorus;
  add(torus);
  RowFields underTorus;
  underTorus.id = 23;
  underTorus.parent = 22;
  underTorus.level = 1;
  underTorus.topo = 0;
  add(underTorus);
  RowFields rootZero;
  rootZero.id = 24;
  rootZero.topo = 0;
  rootZero.shader = 50;
  rootZero.tagMode = 9;
  rootZero.facet = 12;
  rootZero.segX = 99999;
  add(rootZero);
  RowFields bigTopo;
  bigTopo.id = 25;
  // 99 is past the last topology and is clamped to kGVtopoCount - 1, not reset to a default.
  bigTopo.topo = 99;
  add(bigTopo);
  RowFields grid;  // a child grid without cell spacing gets 30
  grid.id = 26;
  grid.type = 6;
  grid.parent = 20;
  grid.level = 1;
  add(grid);
  writeFile(csv("fix.csv"), t);
  std::string out = load(csv("fix.csv"));
  // The scene hands out ids of its own, so a row is found by fileId, the id it had in the table.
  // Ids start at 1 and a slot may be empty, hence the null test.
  auto byStored = [&](int sid) {
    for (int id = 1; id <= d->map.nodeIdCounter; id++)
      if (d->map.nodeById[id] && d->map.nodeById[id]->fileId == sid) return d->map.nodeById[id];
    return (GVnode*)nullptr;
  };
  ASSERT_NE(byStored(21), nullptr) << out;
  EXPECT_EQ(byStored(21)->topo, kGVtopoPin);
  EXPECT_EQ(byStored(23)->topo, kGVtopoTorus);
  GVnode* z = byStored(24);
  EXPECT_EQ(z->topo, kGVtopoPin);
  EXPECT_EQ(z->shader, 6);
  EXPECT_EQ(z->tag_mode, 6);
  EXPECT_EQ(z->facet, 6);
  EXPECT_EQ(z->segments[0], 1024);
  EXPECT_EQ(byStored(25)->topo, kGVtopoCount - 1);
  GVnode* g = byStored(26);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->aux_a[0], 30.0f);
  EXPECT_EQ(g->aux_a[2], 30.0f);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(NodeTable, BadRowsAreReportedAndLoseNothingElse) {
  GVnode* keep = pin();
  keep->record_id = 77;
  int before = d->map.nodeCount;
  std::string t = nodeHeader();
  RowFields ok;
  ok.id = 30;
  t += nodeRow(ok);
  // A negative integer reads 0 and the columns after it stay in place.
  RowFields neg;
  neg.id = 31;
  neg.colorIndex = 4;
  std::string negRow = nodeRow(neg);
  // Finds the colour index together with the columns after it, because ",4," alone could match
  // elsewhere. Three characters, ",4,", become ",-5,", so the commas and thus the column positions
  // stay the same.
  size_t at = negRow.find(",4,50,101,101,255,");
  ASSERT_NE(at, std::string::npos);
  negRow.replace(at, 3, ",-5,");
  t += negRow;
  RowFields hud;  // HUD items are never read from a table
  hud.id = 32;
  hud.type = 8;
  hud.level = 1;
  hud.parent = 30;
  t += nodeRow(hud);
  // The short row is reported, yet its node is kept, which is why the total below is 3 and not 2.
  RowFields shortRow;
  shortRow.id = 33;
  std::string s = nodeRow(shortRow);
  t += s.substr(0, s.find(",1.000000,0.000000,0.100000")) + "\r\n";  // cut after the geometry column
  RowFields after;  // same block, after the short row: not read
  after.id = 34;
  t += nodeRow(after);
  writeFile(csv("bad.csv"), t);
  std::string out = load(csv("bad.csv"));
  EXPECT_NE(out.find("err 4840 - id: 32 type: 8 unknown"), std::string::npos) << out;
  EXPECT_NE(out.find("err 4257 - unexpected end line size:"), std::string::npos) << out;
  EXPECT_NE(out.find("Total Nodes: 3"), std::string::npos) << out;  // 30, 31 and the short row's node
  GVnode* n31 = nullptr;
  for (int id = 1; id <= d->map.nodeIdCounter; id++)
    if (d->map.nodeById[id] && d->map.nodeById[id]->fileId == 31) n31 = d->map.nodeById[id];
  ASSERT_NE(n31, nullptr);
  EXPECT_EQ(n31->color_index, 0);
  EXPECT_EQ(n31->color[1], 101);
  EXPECT_EQ(n31->size, 420);
  // The refused HUD row and the row after the short one add nothing, and the pin made before the
  // load stays under its id.
  EXPECT_EQ(d->map.nodeCount, before + 3);
  EXPECT_EQ(d->map.nodeById[keep->id], keep);
  EXPECT_EQ(keep->record_id, 77);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(NodeTable, LinkIsResolvedAfterTheWholeFile) {
  std::string t = nodeHeader();
  RowFields a;
  a.id = 16;
  t += nodeRow(a);
  RowFields link;  // names node 17, which comes later
  link.id = 40;
  link.type = 7;
  link.parent = 16;
  link.level = 1;
  // The far end is named by its stored id, which no loaded row has yet at this point, so the link
  // can be joined only once the later rows are in.
  link.childId = 17;
  link.topo = 0;
  link.geometry = 19;
  t += nodeRow(link);
  RowFields b;
  b.id = 17;
  t += nodeRow(b);
  writeFile(csv("link.csv"), t);
  std::string out = load(csv("link.csv"));
  GVnode* A = d->map.roots[kGVrootFirstData];
  GVnode* B = d->map.roots[kGVrootFirstData + 1];
  ASSERT_EQ(A->child_count, 1) << out;
  GVnode* L = A->child[0];
  EXPECT_EQ(L->type, kGVnodeTypeLink);
  // The link is in the child arrays of both ends, and its own child[0] is the far end. A walk that
  // does not stop at links would go L, B, L, B without end.
  EXPECT_EQ(L->child[0], B);
  ASSERT_EQ(B->child_count, 1);
  EXPECT_EQ(B->child[0], L);
  EXPECT_EQ(L->child_index, 0);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(NodeTable, ARootWithManyChildrenOutgrowsTheBufferAndStillSaves) {
  // More rows under one root than the 64 MiB buffer holds: written as the buffer fills.
  GVnode* root = pin();
  // The size check below needs rows of about 517 bytes on average: 67,108,864 / 130,000 is 516.2.
  // If rows get shorter, this count has to grow, or the buffer is never outgrown.
  const int kChildren = 130000;
  for (int i = 0; i < kChildren; i++) ASSERT_NE(gvNodeNew(root, d, kGVnodeTypePin), nullptr);
  std::string p = csv("wide.csv");
  vt::TermCapture cap;
  ASSERT_EQ(gvWriteNodeFile(d, p.c_str()), 1);
  std::string text = readFile(p);
  EXPECT_GT(text.size(), (size_t)67108864);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // The header, the six fixed nodes, the root and its children.
  EXPECT_EQ(lines, 1u + 6u + 1u + (size_t)kChildren);
  EXPECT_EQ((long long)text.size(), d->io.files.csvBytesWritten);
  EXPECT_NE(cap.text().find("Writing...."), std::string::npos);
}

TEST_F(NodeTable, DeepChainSavesWithoutRecursion) {
  GVnode* n = pin();
  // Each new pin hangs under the one before. The first is at level 0, so the last is at level
  // 20000, which column 5 of the final row must show.
  for (int i = 0; i < 20000; i++) n = gvNodeNew(n, d, kGVnodeTypePin);
  std::string s = save("deep.csv");
  auto rows = rowsOf(s);
  EXPECT_EQ(rows.back()[5], "20000");  // the deepest level, last
}

TEST_F(NodeTable, AFailedSaveLeavesThePreviousFile) {
  pin();
  std::string p = csv("keep.csv");
  writeFile(p, "previous good file\r\n");
  {
    vt::TermCapture cap;
    std::string missing = dir + "/no/such/dir/x.csv";
    EXPECT_EQ(gvWriteNodeFile(d, missing.c_str()), 0);
    EXPECT_NE(cap.text().find("err 4215 - file open failed, cannot write file"), std::string::npos);
    std::string tooLong = "/" + std::string(300, 'a');
    EXPECT_EQ(gvWriteNodeFile(d, tooLong.c_str()), 0);
    EXPECT_NE(cap.text().find("warn 7249 - invalid fileName"), std::string::npos);
  }
  // A short write (the file size limit stands in for a full disk).
  GVnode* root = pin();
  for (int i = 0; i < 30000; i++) gvNodeNew(root, d, kGVnodeTypePin);
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // Just the soft limit is lowered, to 1 MiB, so the process may raise it again without
  // privileges. 30,000 rows need many times that.
  struct rlimit small = old;
  small.rlim_cur = 1 << 20;
  // By default SIGXFSZ ends the process. When it is ignored, the write returns an error instead,
  // which is the path under test.
  void (*prev)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int r;
  std::string out;
  {
    vt::TermCapture cap;
    r = gvWriteNodeFile(d, p.c_str());
    out = cap.text();
  }
  // The limit and the signal handler apply to the whole process, so they are put back before any
  // result is checked; later file writes would fail otherwise.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, prev);
  EXPECT_EQ(r, 0);
  EXPECT_NE(out.find("err 4220 - file write failed"), std::string::npos) << out;
  EXPECT_EQ(readFile(p), "previous good file\r\n");
  // Counts names containing "tmp" in the folder of the save. grep exits with an error status when
  // it finds none but still prints 0, so the test reads the text and ignores the status.
  std::string ls = "ls '" + dir + "/usr/csv' | grep -c tmp";
  FILE* pipe = popen(ls.c_str(), "r");
  char count[16] = {};
  ASSERT_TRUE(fgets(count, sizeof count, pipe));
  pclose(pipe);
  EXPECT_EQ(std::string(count), "0\n") << "the temporary file is removed";
}

TEST_F(NodeTable, ChunkWritingGivesTheSameFile) {
  buildScene();
  GVnode* wide = pin();
  // Selects children 0, 3, 6 up to 18, that is 7 of 20, so the selected-only pass must both write
  // and skip rows under one root.
  for (int i = 0; i < 20; i++) pin(wide)->selected = i % 3 == 0;
  wide->selected = 1;
  for (int sel = 0; sel < 2; sel++) {
    d->io.files.selectedOnly = sel;
    std::string whole = save("whole.csv");  // clears the flag
    // save() has just cleared the flag, so without this line the chunked file would hold every
    // node and be compared with a selected-only one.
    d->io.files.selectedOnly = sel;
    GVfileWriter w;
    ASSERT_EQ(gvWriterOpen(&w, d, csv("chunks.csv").c_str(), 1 << 16, kGVnodeRowMax), kGVwriteOk);
    int position = 0, calls = 0;
    while (gvWriteNodeChunk(d, &w, &position) > 0) calls++;
    // position is the writer's place among the roots, carried from call to call. It must reach the
    // end even when roots were passed over as not selected.
    EXPECT_EQ(position, d->map.nodeRootCount);
    ASSERT_EQ(gvWriterFinish(&w), kGVwriteOk);
    d->io.files.selectedOnly = 0;
    EXPECT_EQ(readFile(csv("chunks.csv")), whole) << "selected only: " << sel;
  }
}

TEST_F(NodeTable, ATableWithOrphansSettlesAfterOneRoundTrip) {
  // Children before their parents: the first save is in tree order with the ids of the first
  // load; from then on every load and save gives the same bytes.
  std::string t = nodeHeader();
  for (int k = 0; k < 5; k++) {
    RowFields c;
    c.id = 50 + k;
    // Children 0, 2 and 4 name parent 60, and 1 and 3 name 61; both parents come last in the file,
    // so all five start as orphans.
    c.parent = 60 + k % 2;
    c.level = 1;
    c.tx = (float)k;
    t += nodeRow(c);
  }
  RowFields a, b;
  a.id = 60;
  b.id = 61;
  t += nodeRow(a) + nodeRow(b);
  writeFile(csv("f.csv"), t);
  std::string out = load(csv("f.csv"));
  EXPECT_TRUE(out.find("orphan id: 50 attached to parent_id: 60") != std::string::npos) << out;
  std::string s1 = save("s1.csv");
  // s[gen] is what a fresh record saves after loading s[gen - 1]. s1 still carries ids given in
  // the order of the shuffled file, so it is compared by row count alone, and the bytes are
  // compared from s[1] on.
  std::string s[3] = {s1};
  for (int gen = 1; gen < 3; gen++) {
    Fresh f(d);
    std::swap(d, f.d);
    writeFile(csv("in.csv"), s[gen - 1]);
    load(csv("in.csv"));
    s[gen] = save("out.csv");
    std::swap(d, f.d);
  }
  EXPECT_EQ(s[2], s[1]);
  EXPECT_EQ(rowsOf(s[1]).size(), rowsOf(s1).size());
}

TEST_F(NodeTable, ASaveKeepsThePermissionsOfTheFileItReplaces) {
  pin();
  std::string p = csv("private.csv");
  writeFile(p, "old\r\n");
  chmod(p.c_str(), 0600);
  save("private.csv");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Shows that the file really was replaced; a save that did nothing would keep the mode as well.
  EXPECT_NE(readFile(p), "old\r\n");
}

TEST_F(NodeTable, ACurrentChildOutsideItsChildrenIsMendedInEveryNodeOfABigTable) {
  // More nodes than one thread mends, each naming a current child it may not have: a root with
  // two children names the third, the others name a child they lack or a negative one.
  const int roots = kGVparallelNodesMin + 3001;
  auto withChildIndex = [](std::string row, int childIndex) {
    size_t at = 0;
    // Skips seven commas to land on column 7, the current child, then replaces the text up to the
    // next comma. The row's length may change but its number of columns does not.
    for (int comma = 0; comma < 7; comma++) at = row.find(',', at) + 1;
    size_t end = row.find(',', at);
    return row.replace(at, end - at, std::to_string(childIndex));
  };
  std::string t = nodeHeader();
  int id = 1;
  std::vector<int> parents;
  for (int k = 0; k < roots; k++) {
    RowFields r;
    r.id = id++;
    r.tx = (float)(k % 300);
    // Every thousandth root and the very last one get two children, so parents are spread over the
    // whole range, its end included, however the nodes are shared among threads.
    bool parent = k % 1000 == 999 || k == roots - 1;
    r.childCount = parent ? 2 : 0;
    // Parents name child 2, one past their last index 1. Childless roots alternate between 5 and
    // -4, to cover both too high and negative.
    t += withChildIndex(nodeRow(r), parent ? 2 : (k % 2 ? 5 : -4));
    if (!parent) continue;
    parents.push_back(r.id);
    for (int c = 0; c < 2; c++) {
      RowFields ch;
      ch.id = id++;
      ch.parent = r.id;
      ch.level = 1;
      t += withChildIndex(nodeRow(ch), 1);
    }
  }
  writeFile(csv("current.csv"), t);
  std::string out = load(csv("current.csv"));
  ASSERT_EQ(dataNodes(), id - 1) << out.substr(0, 400);
  int bad = 0, withChildren = 0;
  for (int n = 1; n <= d->map.nodeIdCounter; n++) {
    GVnode* x = d->map.nodeById[n];
    if (!x || x->type == kGVnodeTypeLink || gvRootIndex(d, x) < kGVrootFirstData) continue;
    // A bad index is mended to the last child, so two children give 1, and to 0 when there are
    // none.
    int want = x->child_count > 0 ? x->child_count - 1 : 0;
    if (x->child_count == 2) withChildren++;
    // bad++ runs on each mismatch, so the total is exact while just the first five are printed.
    if (x->child_index != want && bad++ < 5) ADD_FAILURE() << "id " << n << " child_index " << x->child_index;
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(withChildren, (int)parents.size());
}
