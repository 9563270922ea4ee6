// The load-time id map: rows to nodes, the orphan pass, bad ids, loops and record tags.
#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scene_test_util.h"

namespace {

// The ids are those stored in the file, not live node ids. {1, 9, 5, 8} reads as level 1, stored
// id 9, type 5, under stored id 8.
struct Row {
  int level, id, type, parent;
  int childId = 0;  // links: the stored id of the far end
};

// What the node-table reader does with each row, then the pass after the last one.
struct Loader {
  GVdata* d;
  std::vector<GVnode*> made;
  void rows(const std::vector<Row>& rs) {
    for (const Row& r : rs) {
      GVnode* n = gvMapNodeFromRow(d, r.level, r.id, r.type, r.parent);
      if (n && n->type == kGVnodeTypeLink) n->child_index = r.childId;
      made.push_back(n);
    }
  }
  void load(const std::vector<Row>& rs) {
    gvMapSortClear(d);
    rows(rs);
    gvMapResolveOrphans(d);
  }
};

// The rows match the null node, the camera root with its three children and the grid, all of which
// startScene has already made. Loading them must find those nodes, not add copies.
const std::vector<Row> kFixedRows = {
    {0, 1, 0, 0}, {0, 2, 1, 0}, {1, 3, 1, 2}, {1, 4, 1, 2}, {1, 5, 1, 2}, {0, 6, 6, 0},
};

}  // namespace

class IdMapTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    startScene();
  }
  Loader loader() { return Loader{d, {}}; }
};

TEST_F(IdMapTest, RowsInTreeOrderReuseTheFixedNodesAndLeaveNoOrphans) {
  Loader l = loader();
  std::vector<Row> rows = kFixedRows;
  rows.push_back({0, 8, 5, 0});
  rows.push_back({1, 9, 5, 8});
  rows.push_back({2, 10, 5, 9});
  int nodes = d->map.nodeCount;
  vt::TermCapture cap;
  l.load(rows);
  // Nine rows go in but only three are new; the six fixed ones map onto nodes that exist.
  EXPECT_EQ(d->map.nodeCount, nodes + 3);
  for (int i = 0; i < 6; i++) EXPECT_EQ(l.made[i], byId(i + 1)) << "row " << i;
  EXPECT_EQ(d->map.rowCount, 9);
  // An empty terminal shows that no row had to wait, since waiting rows post a line.
  EXPECT_EQ(cap.text(), "");
  GVnode* deep = l.made[8];
  EXPECT_EQ(deep->branch_level, 2);
  EXPECT_EQ(deep->parent, l.made[7]);
  EXPECT_EQ(deep->parent->parent, l.made[6]);
  // Slots 0 to 3 belong to the null, camera, grid and HUD roots, so the first loaded root lands in
  // slot 4.
  EXPECT_EQ(d->map.roots[4], l.made[6]);
  EXPECT_EQ(gvMapNodeByStoredId(d, 9), l.made[7]);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(IdMapTest, AChildBeforeItsParentWaitsAndIsAttachedAfterTheLastRow) {
  Loader l = loader();
  vt::TermCapture cap;
  gvMapSortClear(d);
  // Only 9 lacks its parent. Row 10 finds 9 already made and hangs under it while 9 itself waits
  // for 8.
  l.rows({{1, 9, 5, 8}, {2, 10, 5, 9}, {0, 8, 5, 0}});
  GVnode* early = l.made[0];
  EXPECT_TRUE(gvIsNullNode(d, early->parent));
  EXPECT_EQ(d->map.roots[0]->child_count, 0);  // waiting rows are not the null node's children
  EXPECT_NE(cap.text().find("orphan node id: 9   parent_id: 8\n"), std::string::npos);
  gvMapResolveOrphans(d);
  EXPECT_EQ(early->parent, l.made[2]);
  EXPECT_EQ(early->branch_level, 1);
  // Attaching 9 must renew the levels of the whole branch below it: 9 moves to level 1 and so 10
  // to level 2.
  EXPECT_EQ(l.made[1]->branch_level, 2);
  EXPECT_NE(cap.text().find("orphan id: 9 attached to parent_id: 8\n"), std::string::npos);
  EXPECT_EQ(sceneProblems(d), "");
  gvMapResolveOrphans(d);  // a second pass finds nothing left to do
  EXPECT_EQ(l.made[2]->child_count, 1);
}

TEST_F(IdMapTest, ARowWithAMissingParentIsDeleted) {
  Loader l = loader();
  int nodes = d->map.nodeCount;
  vt::TermCapture cap;
  l.load({{1, 9, 5, 77}, {2, 10, 5, 9}});
  EXPECT_NE(cap.text().find("warn 4836 - orphan id: 9  missing parent_id: 77\n"), std::string::npos);
  EXPECT_EQ(d->map.nodeCount, nodes);
  EXPECT_EQ(gvMapNodeByStoredId(d, 9), nullptr);
  EXPECT_EQ(gvMapNodeByStoredId(d, 10), nullptr);  // released with its waiting parent
  // The active node must not be left on one of the nodes just released; it is the current camera
  // again.
  EXPECT_EQ(d->map.active, d->map.currentCam);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(IdMapTest, LinksAttachToBothEndsOrAreDeleted) {
  Loader l = loader();
  vt::TermCapture cap;
  l.load({
      {0, 8, 5, 0},
      {1, 20, 7, 8, 9},    // far end comes later
      {1, 21, 7, 8, 99},   // far end in no row
      {1, 22, 7, 30, 8},   // end A comes later
      {1, 9, 5, 8},
      {0, 30, 5, 0},
      {1, 23, 7, 8, kGVnodeMax + 5},  // far end out of range
  });
  GVnode* a = gvMapNodeByStoredId(d, 8);
  GVnode* b = gvMapNodeByStoredId(d, 9);
  GVnode* c = gvMapNodeByStoredId(d, 30);
  GVnode* l20 = gvMapNodeByStoredId(d, 20);
  GVnode* l22 = gvMapNodeByStoredId(d, 22);
  ASSERT_NE(l20, nullptr);
  ASSERT_NE(l22, nullptr);
  // End A is the link's parent and end B its child[0], whichever of the two was read first.
  EXPECT_EQ(l20->parent, a);
  EXPECT_EQ(l20->child[0], b);
  // The parked stored id 9 must be gone by now; left in place, it would be taken for an index into
  // the link's children.
  EXPECT_EQ(l20->child_index, 0);
  EXPECT_EQ(l22->parent, c);
  EXPECT_EQ(l22->child[0], a);
  EXPECT_EQ(gvMapNodeByStoredId(d, 21), nullptr);
  // A far end outside the id range is handled like one found in no row: the link goes, and the
  // table is not read out of bounds.
  EXPECT_EQ(gvMapNodeByStoredId(d, 23), nullptr);
  std::string t = cap.text();
  EXPECT_NE(t.find("warn 4837 - link id: 21  missing child_id: 99"), std::string::npos) << t;
  EXPECT_NE(t.find("warn 4837 - link id: 23"), std::string::npos);
  EXPECT_NE(t.find("link id: 20   parent_id: 8\n"), std::string::npos);
  // a holds l20 and b, and is end B of l22; b holds l20; c holds l22.
  EXPECT_EQ(a->child_count, 3);
  EXPECT_EQ(b->child_count, 1);
  EXPECT_EQ(c->child_count, 1);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(IdMapTest, DuplicateIdsWarnAndTheLaterRowWinsTheEntry) {
  Loader l = loader();
  vt::TermCapture cap;
  l.load({
      {1, 9, 5, 8},   // waits, then a later row takes id 9
      {0, 8, 5, 0},
      {1, 9, 5, 8},
      {2, 10, 5, 9},  // goes to the later 9
  });
  EXPECT_NE(cap.text().find("warning 4834 - id: 9 previously used in table, overwriting\n"), std::string::npos);
  GVnode* first = l.made[0];
  GVnode* second = l.made[2];
  // The second 9 finds 8 present and attaches at once, taking over the map entry. The first 9 is
  // still on the waiting list as a node of its own, so it too ends up under 8, which then has two
  // children.
  EXPECT_EQ(gvMapNodeByStoredId(d, 9), second);
  EXPECT_EQ(l.made[3]->parent, second);
  EXPECT_EQ(first->parent, l.made[1]);  // the earlier row is still resolved as itself
  EXPECT_EQ(l.made[1]->child_count, 2);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(IdMapTest, OnlyTheFirstSixWaitingRowsPostLines) {
  Loader l = loader();
  std::vector<Row> rows;
  for (int i = 0; i < 10; i++) rows.push_back({1, 100 + i, 5, 500 + i});
  int nodes = d->map.nodeCount;
  vt::TermCapture cap;
  l.load(rows);
  std::string t = cap.text();
  // The limit is on messages, not on work: all ten parents (500 to 509) are missing and all ten
  // nodes are deleted, as the node count below shows.
  EXPECT_EQ(countOf(t, "warn 4836"), 6);
  EXPECT_EQ(countOf(t, "orphan node id: "), 5);  // the terminal notes the first five while reading
  EXPECT_EQ(d->map.nodeCount, nodes);
}

TEST_F(IdMapTest, RowsThatWouldCloseALoopAreDeleted) {
  Loader l = loader();
  int nodes = d->map.nodeCount;
  vt::TermCapture cap;
  // Row 11 hangs under the waiting 10, so attaching 10 to 11 would close a ring; 10 is deleted and
  // takes 11 with it. Row 12 names itself, the shortest loop.
  l.load({{1, 10, 5, 11}, {1, 11, 5, 10}, {1, 12, 5, 12}, {0, 8, 5, 0}, {1, 13, 5, 8}});
  std::string t = cap.text();
  EXPECT_NE(t.find("warn 4841 - orphan id: 10  parent_id: 11"), std::string::npos) << t;
  EXPECT_NE(t.find("warn 4841 - orphan id: 12  parent_id: 12"), std::string::npos) << t;
  EXPECT_EQ(d->map.nodeCount, nodes + 2);  // 8 and 13 stay
  EXPECT_EQ(gvMapNodeByStoredId(d, 11), nullptr);
  EXPECT_EQ(sceneProblems(d), "");
  frame();  // and nothing walks in circles
}

TEST_F(IdMapTest, OutOfRangeIdsMakeNoNode) {
  Loader l = loader();
  int nodes = d->map.nodeCount;
  vt::TermCapture cap;
  gvMapSortClear(d);
  // The first three rows have a bad id of their own and make nothing. Row 40 has a good id but an
  // impossible parent, so it is made, waits, and is deleted by the orphan pass.
  l.rows({{0, 0, 5, 0}, {0, kGVnodeMax, 5, 0}, {0, -5, 5, 0}, {1, 40, 5, 2000000000}});
  EXPECT_EQ(l.made[0], nullptr);
  EXPECT_EQ(l.made[1], nullptr);
  EXPECT_EQ(l.made[2], nullptr);
  EXPECT_EQ(d->map.nodeCount, nodes + 1);
  std::string t = cap.text();
  EXPECT_EQ(countOf(t, "err 4833 - id: "), 3);
  EXPECT_NE(t.find("err 4834 - id: 2000000000 out of range, gvMapSortAdd()\n"), std::string::npos);
  gvMapResolveOrphans(d);
  EXPECT_NE(cap.text().find("warn 4836 - orphan id: 40  missing parent_id: 2000000000"), std::string::npos);
  EXPECT_EQ(d->map.nodeCount, nodes);
  // Direct calls are checked as well.
  gvMapSortAdd(d->map.roots[2], d, kGVnodeMax + 1, 0);
  EXPECT_EQ(gvMapNodeByStoredId(d, kGVnodeMax + 1), nullptr);
  EXPECT_EQ(gvMapNodeByStoredId(d, -1), nullptr);
}

TEST_F(IdMapTest, CameraRowsReuseTheStandardCamerasAndUnknownRootTypesAreRefused) {
  Loader l = loader();
  vt::TermCapture cap;
  // Stored id 4 is left out so that 5 shows how the match works: by id and not by row order, which
  // puts 3 in child[0] and 5 in child[2].
  l.load({{0, 2, 1, 0}, {1, 3, 1, 2}, {1, 5, 1, 2}, {1, 6, 1, 2}, {1, 40, 1, 77}, {0, 50, 7, 0}});
  GVnode* camRoot = d->map.roots[1];
  EXPECT_EQ(l.made[0], camRoot);
  EXPECT_EQ(l.made[1], camRoot->child[0]);
  EXPECT_EQ(l.made[2], camRoot->child[2]);
  // Three standard cameras plus 6 and 40. Camera 40 names a missing parent, 77, yet it goes under
  // the camera root and is not deleted as an orphan.
  ASSERT_EQ(camRoot->child_count, 5);  // stored 6 had no standard slot; 40 is a new child too
  EXPECT_EQ(l.made[3], camRoot->child[3]);
  EXPECT_EQ(l.made[4], camRoot->child[4]);
  EXPECT_EQ(l.made[5], nullptr);
  EXPECT_NE(cap.text().find("err 4840 - id: 50 type: 7 unknown\n"), std::string::npos);
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(IdMapTest, AReversedDeepChainResolvesInLinearTime) {
  const int n = 60000;
  std::vector<Row> rows;
  // The deepest row comes first: id 60100 under 60099, down to 101 under 100. Each parent is read
  // after its child, and the root comes last of all.
  for (int k = n; k >= 1; k--) rows.push_back({k, 100 + k, 5, 99 + k});
  rows.push_back({0, 100, 5, 0});
  Loader l = loader();
  vt::TermCapture cap;
  auto t0 = std::chrono::steady_clock::now();
  l.load(rows);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  GVnode* bottom = gvMapNodeByStoredId(d, 100 + n);
  ASSERT_NE(bottom, nullptr);
  // Walking up or renumbering a branch again for each row would cost about n * n / 2 = 1.8 billion
  // steps, and recursion would go 60000 calls deep.
  EXPECT_EQ(bottom->branch_level, n);
  EXPECT_EQ(gvRootIndex(d, bottom), 4);
  EXPECT_EQ(sceneProblems(d), "");
  EXPECT_LT(s, 5.0);  // quadratic work would take minutes here; this is no timing target
}

TEST_F(SceneTest, RecordTagsAreKeyedByTableAndRecord) {
  GVrecordTag* a = gvNewTag();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size, 384);
  EXPECT_EQ(a->record_id, 0);
  EXPECT_EQ(a->title[0], '\0');
  a->table_id = 7;
  a->record_id = 1234567890123LL;
  EXPECT_TRUE(gvAddTag(d, a));
  GVrecordTag* b = gvNewTag();
  b->table_id = 8;
  // The record id is the same as a's on purpose: only the table id tells the two tags apart, so
  // both must stay in the list.
  b->record_id = 1234567890123LL;
  EXPECT_TRUE(gvAddTag(d, b));
  EXPECT_EQ(d->map.recordTagCount, 2);
  GVrecordTag* again = gvNewTag();
  again->table_id = 7;
  again->record_id = 1234567890123LL;
  snprintf(again->title, sizeof again->title, "%s", "newer");
  // A successful add hands the tag over to the map. From here on, a is freed and must not be read.
  EXPECT_TRUE(gvAddTag(d, again));  // replaces and frees a
  EXPECT_EQ(d->map.recordTagCount, 2);
  EXPECT_EQ(d->map.recordTags[0], again);
  // The plain list and the sorted list point at the same tags, so a replacement has to update both
  // or one would keep the freed pointer.
  EXPECT_EQ(d->map.sortTags[0], again);
  EXPECT_EQ(gvFindTag(d, 7, 1234567890123LL), again);
  EXPECT_EQ(gvFindTag(d, 8, 1234567890123LL), b);
  EXPECT_EQ(gvFindTag(d, 9, 1), nullptr);

  int saved = d->map.recordTagCount;
  // The count is faked to reach the limit without making that many tags.
  d->map.recordTagCount = kGVtagMax - 1;
  GVrecordTag* extra = gvNewTag();
  vt::TermCapture cap;
  EXPECT_FALSE(gvAddTag(d, extra));
  EXPECT_NE(cap.text().find("error 4834 - kGVtagMax exceeded"), std::string::npos);
  // The real count must be back before gvTagListClear, or the clear would run over slots that were
  // never filled.
  d->map.recordTagCount = saved;
  // A refused tag still belongs to the caller, who has to free it.
  gvFreeTag(extra);
  gvTagListClear(d);
  EXPECT_EQ(d->map.recordTagCount, 0);
  EXPECT_EQ(gvFindTag(d, 8, 1234567890123LL), nullptr);
}

// A written tag is cut to its title: a load's million tags keep what their titles need, and
// the cut tag reads, lists and frees as a whole one does.
TEST_F(IdMapTest, AFittedTagKeepsItsTitleKeyAndDescriptionInASmallerBlock) {
  for (const std::string& title : {std::string(), std::string("Station 12, rain"), std::string(333, 'x')}) {
    SCOPED_TRACE(title.size());
    GVrecordTag* t = gvNewTag();
    ASSERT_NE(t, nullptr);
    t->table_id = 3;
    t->record_id = 5000000000LL + (int64_t)title.size();
    memcpy(t->title, title.data(), title.size());
    t->titleLength = (int)title.size() + 1;
    t->description = strdup("a description");
    t = gvTagFit(t);
    ASSERT_NE(t, nullptr);
    EXPECT_LE(malloc_usable_size(t), offsetof(GVrecordTag, title) + title.size() + 1 + 32);
    EXPECT_EQ(std::string(t->title), title);
    EXPECT_EQ(t->size, 384);
    EXPECT_STREQ(t->description, "a description");
    ASSERT_TRUE(gvAddTag(d, t));
    GVrecordTag* found = gvFindTag(d, 3, t->record_id);
    ASSERT_EQ(found, t);
    EXPECT_EQ(std::string(found->title), title);
  }
  gvTagListClear(d);  // frees them: the sanitizer builds see any overrun of the cut blocks
}
