// Node rows whose columns come one by one (a database result) read as the line parser reads a
// table line, and a load update applies a row to a node in place with the loader's own clamps
// and fix-ups.
#include <cstring>
#include <string>
#include <vector>

#include "io/noderow.h"
#include "node_rows.h"
#include "record_fixture.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "scene/tree.h"
#include "test_support.h"

namespace {

// A table line cut at its commas, as a result set hands the values over.
struct Columns {
  std::vector<std::string> text;
  std::vector<const char*> ptr;
  std::vector<unsigned long> len;
  explicit Columns(const std::string& line) {
    std::string body = line.substr(0, line.find_first_of("\r\n"));
    size_t at = 0;
    for (;;) {
      size_t comma = body.find(',', at);
      text.push_back(body.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    for (const std::string& t : text) {
      ptr.push_back(t.c_str());
      len.push_back((unsigned long)t.size());
    }
  }
};

GVnodeRow fromLine(const std::string& line) {
  GVnodeRow r;
  memset(&r, 0, sizeof r);
  gvParseNodeRow(line.c_str(), (int)line.size(), &r, nullptr);
  return r;
}

GVnodeRow fromColumns(const Columns& c, int count = -1) {
  GVnodeRow r;
  memset(&r, 0, sizeof r);
  gvNodeRowFromColumns(c.ptr.data(), c.len.data(), count < 0 ? (int)c.ptr.size() : count, &r);
  return r;
}

}  // namespace

TEST(NodeRowColumns, ReadAsTheLineParserReadsEachColumn) {
  std::vector<std::string> lines;
  RowFields plain;
  plain.id = 7;
  lines.push_back(nodeRow(plain));
  RowFields busy;
  busy.id = 4002199;
  busy.type = 7;
  busy.parent = 12;
  busy.level = 3;
  busy.childId = 99;
  busy.topo = 99;
  busy.geometry = 2005;
  busy.colorIndex = 1234567;
  busy.textureId = 31;
  busy.tx = -1.5e-7f;
  busy.ty = 3.25e12f;
  busy.tz = -0.0f;
  busy.recordId = 9007199254740993LL;
  busy.size = 419;
  busy.color[0] = 300;  // a byte column keeps its low byte
  lines.push_back(nodeRow(busy));
  // Forms other clients write: signs, blanks, exponents, a plus, long mantissas, text.
  std::string odd = nodeRow(plain);
  Columns c(odd);
  c.text[14] = " 12.5";
  c.text[15] = "+3";
  c.text[16] = "1.00000000000000000000000001e2";
  c.text[4] = "-5";  // an unsigned column: a minus reads as 0
  c.text[33] = "-17";
  std::string joined;
  for (size_t k = 0; k < c.text.size(); k++) joined += (k ? "," : "") + c.text[k];
  lines.push_back(joined + "\r\n");
  for (const std::string& line : lines) {
    GVnodeRow a = fromLine(line);
    GVnodeRow b = fromColumns(Columns(line));
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << line;
  }
}

// A value that holds a comma stays in its own column: the columns after it keep their places.
TEST(NodeRowColumns, AValueHoldingACommaStaysInItsColumn) {
  RowFields f;
  f.id = 3;
  f.tx = 2;
  f.ty = 4;
  f.recordId = 77;
  Columns c(nodeRow(f));
  ASSERT_EQ(c.text.size(), 94u);
  int tx = 0;
  while (tx < 94 && c.text[(size_t)tx] != "2.000000") tx++;
  ASSERT_LT(tx, 94);
  c.text[(size_t)tx] = "1,5";
  c.ptr[(size_t)tx] = c.text[(size_t)tx].c_str();
  c.len[(size_t)tx] = 3;
  GVnodeRow r = fromColumns(c);
  EXPECT_EQ(r.translate[0], 1.0f);
  EXPECT_EQ(r.translate[1], 4.0f);
  EXPECT_EQ(r.record_id, 77);
  EXPECT_EQ(r.size, kGVnodeSizeMarker);
}

TEST(NodeRowColumns, NullEmptyAndMissingColumnsReadAsZero) {
  RowFields f;
  f.id = 5;
  f.tx = 8;
  f.recordId = 12;
  Columns c(nodeRow(f));
  c.ptr[0] = nullptr;  // SQL NULL
  c.len[0] = 0;
  c.len[1] = 0;        // an empty value
  GVnodeRow r = fromColumns(c, 90);  // the last four columns missing
  EXPECT_EQ(r.id, 0);
  EXPECT_EQ(r.type, 0);
  EXPECT_EQ(r.parent_id, 0);
  EXPECT_EQ(r.record_id, 0);
  EXPECT_EQ(r.size, 0);
  GVnodeRow whole = fromColumns(c);
  EXPECT_EQ(whole.record_id, 12);
  GVnodeRow none;
  memset(&none, 0xff, sizeof none);
  gvNodeRowFromColumns(nullptr, nullptr, 94, &none);
  EXPECT_EQ(none.id, 0);
  EXPECT_EQ(none.translate[2], 0.0f);
  EXPECT_EQ(none.size, 0);
}

using NodeRowUpdate = RecordTest;

// A load update writes the row's fields into the node it names, with the clamps and fix-ups of
// a loaded row; the node keeps its id, type and place.
TEST_F(NodeRowUpdate, FieldsAreClampedAndFixedUpAsALoadedRowsAre) {
  vt::TermCapture quiet;
  gvDefaultScene(d);
  GVnode* root = gvNodeNew(nullptr, d, kGVnodeTypePin);
  GVnode* child = gvNodeNew(root, d, kGVnodeTypePin);
  ASSERT_TRUE(root && child);
  int id = root->id;
  RowFields f;
  f.id = 900;       // the stored id: never the scene's
  f.type = 6;       // the type stays
  f.parent = 33;
  f.level = 4;
  f.topo = 99;      // past the last topology
  f.shader = 50;
  f.tagMode = 9;
  f.segX = 99999;
  f.tx = 12.5f;
  f.geometry = 3;
  GVnodeRow r = fromLine(nodeRow(f));
  r.child_index = 7;  // it has one child
  gvUpdateNodeRow(d, root, r);
  EXPECT_EQ(root->id, id);
  EXPECT_EQ(root->type, kGVnodeTypePin);
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(root->branch_level, 0);
  EXPECT_EQ(root->translate[0], 12.5f);
  EXPECT_EQ(root->geometry, 3);
  EXPECT_EQ(root->topo, kGVtopoCount - 1);
  EXPECT_EQ(root->shader, 6);
  EXPECT_EQ(root->tag_mode, 6);
  EXPECT_EQ(root->segments[0], 1024);
  EXPECT_EQ(root->child_index, 0);
  // A pin with the default topology takes its parent's rule: a root becomes a pin, a child of
  // a pin a torus.
  f.topo = 0;
  r = fromLine(nodeRow(f));
  gvUpdateNodeRow(d, root, r);
  EXPECT_EQ(root->topo, kGVtopoPin);
  gvUpdateNodeRow(d, child, r);
  EXPECT_EQ(child->topo, kGVtopoTorus);
  EXPECT_EQ(child->parent, root);
  gvSceneFree(d);
}
