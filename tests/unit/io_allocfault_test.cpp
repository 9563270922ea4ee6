// Allocation failures, one at a time: the fault seam fails the nth counted allocation of a
// node creation, a load or a save, for every n the operation reaches. After each failure the
// scene is sound, what stood before stands, files on disk are as they were, and a numbered
// message said what failed.
#include <unistd.h>

#include "core/helpers.h"
#include "core/msg.h"
#include "io_test_util.h"

namespace {
bool has(const std::string& out, const std::string& s) { return out.find(s) != std::string::npos; }

// Every data root but `keep`, removed (the scene as it was before a load).
void removeRootsBut(GVdata* d, GVnode* keep) {
  vt::TermCapture quiet;
  for (int i = d->map.nodeRootCount - 1; i >= kGVrootFirstData; i--)
    if (d->map.roots[i] != keep) gvNodeRemove(true, d->map.roots[i], d);
}
}  // namespace

class AllocFault : public IoTest {
 protected:
  void TearDown() override {
    gvAllocFailAt(0);
    IoTest::TearDown();
  }
};

TEST_F(AllocFault, TheSeamFailsExactlyTheNthAllocation) {
  gvAllocFailAt(3);
  EXPECT_TRUE(gvAllocArmed());
  void* a = gvTryMalloc(8);
  void* b = gvTryMalloc(8);
  void* c = gvTryMalloc(8);
  void* e = gvTryMalloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(e, nullptr);
  EXPECT_FALSE(gvAllocArmed());
  free(a), free(b), free(e);
  gvAllocFailAt(1);
  vt::TermCapture cap;
  EXPECT_EQ(gvMalloc(d, 16), nullptr);
  EXPECT_TRUE(has(cap.text(), "err 1010 - malloc failed at size: 16")) << cap.text();
}

TEST_F(AllocFault, ANodeThatCannotBeAllocatedLeavesItsParentAsItWas) {
  GVnode* p = pin();
  for (int i = 0; i < kGVchildInline; i++) pin(p);  // the next child grows the child array
  int nodes = d->map.nodeCount;
  int ids = d->map.nodeIdCounter;
  for (int n = 1;; n++) {
    SCOPED_TRACE(n);
    gvAllocFailAt(n);
    vt::TermCapture cap;
    GVnode* made = gvNodeNew(p, d, kGVnodeTypePin);
    if (gvAllocArmed()) {  // nothing left to fail: the node was made
      gvAllocFailAt(0);
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(p->child_count, kGVchildInline + 1);
      break;
    }
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(has(cap.text(), "err 4491 - malloc failed, node not created") ||
                has(cap.text(), "err 4492 - malloc failed, child array"))
        << cap.text();
    EXPECT_EQ(d->map.nodeCount, nodes);
    EXPECT_EQ(d->map.nodeIdCounter, ids);
    EXPECT_EQ(p->child_count, kGVchildInline);
    EXPECT_EQ(sceneProblems(d), "");
    ASSERT_LT(n, 10);
  }
}

// A node table of 40 trees of 8 pins: node storage, child arrays, the row batch and the block
// buffers all allocate.
TEST_F(AllocFault, EachFailedAllocationOfALoadKeepsTheSceneSound) {
  GVnode* keep = pin();
  GVnode* keepChild = pin(keep);
  keep->record_id = 77;
  std::string t = nodeHeader();
  int id = 5000;
  const int kRows = 40 * 8;
  for (int r = 0; r < 40; r++) {
    int root = id;
    RowFields f;
    f.id = id++;
    f.recordId = 1000 + f.id;
    t += nodeRow(f);
    for (int c = 1; c < 8; c++) {
      RowFields k;
      k.id = id++;
      k.parent = root;
      k.level = 1;
      k.recordId = 1000 + k.id;
      t += nodeRow(k);
    }
  }
  writeFile(csv("fault.csv"), t);
  int before = d->map.nodeCount;
  int failures = 0;
  for (int n = 1;; n++) {
    SCOPED_TRACE(n);
    gvAllocFailAt(n);
    std::string out = load(csv("fault.csv"));
    gvFlushMsgQueue(d);
    bool failed = !gvAllocArmed();
    gvAllocFailAt(0);
    EXPECT_EQ(d->map.nodeById[keep->id], keep);
    EXPECT_EQ(keep->child_count, 1);
    EXPECT_EQ(keep->child[0], keepChild);
    EXPECT_EQ(keep->record_id, 77);
    EXPECT_EQ(sceneProblems(d), "");
    if (!failed) {
      EXPECT_EQ(dataNodes(), 2 + kRows);
      break;
    }
    failures++;
    EXPECT_TRUE(has(out, "malloc failed")) << out.substr(0, 3000);
    EXPECT_LT(dataNodes(), 2 + kRows + 1);
    // Whatever arrived sits where its row says: children under their own root, in file order.
    for (int i = kGVrootFirstData; i < d->map.nodeRootCount; i++) {
      GVnode* r = d->map.roots[i];
      if (r == keep) continue;
      long long last = r->record_id;
      for (int c = 0; c < r->child_count; c++) {
        long long rec = r->child[c]->record_id;
        EXPECT_GT(rec, last);
        EXPECT_LT(rec, r->record_id + 8);
        last = rec;
      }
    }
    removeRootsBut(d, keep);
    ASSERT_EQ(d->map.nodeCount, before);
    ASSERT_LT(n, 2000) << "the load never ran out of allocations to fail";
  }
  EXPECT_GE(failures, kRows);  // every node's storage was failed once
}

// Each file of a scene set saved over an older one: whichever allocation fails, the file is the
// older one byte for byte, the failure is reported, and the scene is untouched.
TEST_F(AllocFault, EachFailedAllocationOfASaveLeavesTheFileAsItWas) {
  GVnode* a = pin();
  for (int i = 0; i < 30; i++) pin(a)->record_id = 100 + i;
  ASSERT_GT(gvSaveSceneSet(d, "vesk0003"), 0);
  a->translate[0] = 12.5f;     // a successful save changes the node table
  d->io.window.subsample = 4;  // and the globals
  int nodes = d->map.nodeCount;
  struct Kind {
    int type;
    const char* name;
    const char* changed;  // text a successful save writes, or null when it writes the same
  } kinds[] = {{kGVmapNode, "node", "12.500000"},
               {kGVmapGlobals, "globals", nullptr},
               {kGVmapTag, "tag", nullptr},
               {kGVmapTextures, "textures", nullptr},
               {kGVmapModels, "models", nullptr}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::string file = csv(std::string("vesk0003") + k.name + ".csv");
    std::string old = readFile(file);
    int failures = 0;
    for (int n = 1;; n++) {
      SCOPED_TRACE(n);
      gvAllocFailAt(n);
      vt::TermCapture cap;
      long long bytes = gvSaveMapFile("vesk0003", d, k.type);
      gvFlushMsgQueue(d);
      bool failed = !gvAllocArmed();
      gvAllocFailAt(0);
      EXPECT_EQ(d->map.nodeCount, nodes);
      EXPECT_EQ(a->child_count, 30);
      if (!failed) {
        EXPECT_GT(bytes, 0);
        if (k.changed) {
          EXPECT_NE(readFile(file).find(k.changed), std::string::npos);
        }
        break;
      }
      failures++;
      EXPECT_EQ(readFile(file), old);
      std::string out = cap.text();
      EXPECT_TRUE(has(out, "malloc failed") || has(out, "4214 error")) << out;
      ASSERT_LT(n, 100);
    }
    EXPECT_GE(failures, 1);  // the file's buffer at least
  }
}
