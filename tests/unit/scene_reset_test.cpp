// The scene reset against a freshly started record: every scene field of every area, dirtied,
// comes back to the value a new record has.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/msg.h"
#include "io/tablekey.h"
#include "scene_test_util.h"

namespace {

// Node pointers compare by id: the start-up nodes of two records carry the same ids.
bool same(GVnode* const& a, GVnode* const& b) { return (a ? a->id : -1) == (b ? b->id : -1); }
template <typename T>
bool same(const T& a, const T& b) {
  return a == b;
}

struct SceneField {
  const char* name;
  void (*dirty)(GVdata* d, GVnode* pin);  // a value a scene could leave behind
  bool (*fresh)(const GVdata* after, const GVdata* fresh);
};

#define FIELD(path, value)                                            \
  {#path, [](GVdata* d, GVnode* pin) { (void)pin; d->path = value; }, \
   [](const GVdata* a, const GVdata* b) { return same(a->path, b->path); }}

const SceneField kSceneFields[] = {
    // map
    FIELD(map.orphanCount, 3),
    FIELD(map.linkOrphanCount, 2),
    FIELD(map.rowCount, 40),
    FIELD(map.fileIdMax, 9),
    FIELD(map.nodesReady, true),
    FIELD(map.tagsReady, true),
    FIELD(map.activeRootIndex, 4),
    FIELD(map.prevActive, pin),
    FIELD(map.active, pin),
    FIELD(map.currentCam, pin),
    FIELD(map.currentGrid, pin),
    FIELD(map.currentPin, pin),
    FIELD(map.currentHudItem, pin),
    FIELD(map.currentPinRootIndex, 4),
    FIELD(map.selectToggle, 1),
    FIELD(map.linkA, pin),
    FIELD(map.updateListCount, 2),
    FIELD(map.updateListActive, pin),
    FIELD(map.updateRescan, false),
    FIELD(map.updateHotCount, 2),
    FIELD(map.updateLimitCount, 1),
    FIELD(map.recordTagCount, 2),
    FIELD(map.sortTagCount, 2),
    // io
    FIELD(io.hideLevel, 2),
    FIELD(io.links.linkQueCount, 2),
    FIELD(io.links.linkPreQueCount, 1),
    FIELD(io.links.missingEndReported, std::unordered_set<int>{7}),
    FIELD(io.textures.syncNeeded, 1),
    FIELD(io.textures.nodeSyncList, std::vector<int>{7}),
    FIELD(io.models.geometrySync, 1),
    FIELD(io.models.nodeSyncList, std::vector<int>{7}),
    FIELD(io.hud.cardNode, 7),
    FIELD(io.hud.cardLines, std::vector<std::string>{"Name: x"}),
    FIELD(io.hud.cardChars, 7),
    FIELD(io.hud.tagCount, 1),
    FIELD(io.hud.hoverNode, 7),
    FIELD(io.console.findIds, std::vector<int>{7}),
    FIELD(io.console.findNext, size_t(1)),
    FIELD(io.files.tableKey, std::make_shared<const GVtableKey>()),
    FIELD(io.window.nav.framing, 1),
    FIELD(io.window.nav.frameHold, 1),
    FIELD(io.mouse.createRequest, true),
    FIELD(io.mouse.pickedId, 7),
    FIELD(io.mouse.pickWasActive, true),
    FIELD(io.mouse.linkAId, 7),
    FIELD(io.mouse.regionNode.hide, 0),
    FIELD(io.mouse.regionNode.translate[0], 3.5f),
    FIELD(io.mouse.regionNode.scale[1], 0.0f),
};
#undef FIELD

}  // namespace

class SceneReset : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    startScene();
    // A second record started the same way: what a reset must come back to.
    f = gvRecordNew();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gvMapInit(f), 0);
    f->map.hooks = d->map.hooks;
    gvDefaultScene(f);
    gvHudRootNew(f);
    gvRegionNodeInit(&f->io.mouse.regionNode);
    // The reset makes the main grid current as well; start-up leaves that to the first grid pick.
    f->map.currentGrid = f->map.roots[kGVrootGrid];
    ASSERT_EQ(f->map.nodeIdCounter, d->map.nodeIdCounter);
  }
  void TearDown() override {
    gvSceneFree(f);
    gvRecordFree(f);
    SceneTest::TearDown();
  }
  GVdata* f = nullptr;
};

TEST_F(SceneReset, EverySceneFieldComesBackToAFreshRecordsValue) {
  gvRegionNodeInit(&d->io.mouse.regionNode);
  for (const SceneField& field : kSceneFields) {
    SCOPED_TRACE(field.name);
    GVnode* p = pin();
    ASSERT_NE(p, nullptr);
    field.dirty(d, p);
    ASSERT_FALSE(field.fresh(d, f)) << "the dirty value is the start value: the row tests nothing";
    ASSERT_TRUE(gvSceneReset(d));
    EXPECT_TRUE(field.fresh(d, f));
  }
}

// Tag edit writes the console line into the active node's tag every frame: a reset leaves it.
TEST_F(SceneReset, TagEditIsLeftForTheStartUpState) {
  d->io.console.mode = kGVconsoleModeTagEdit;
  d->io.console.inputActive = 1;
  vt::TermCapture cap;
  ASSERT_TRUE(gvSceneReset(d));
  gvFlushMsgQueue(d);
  EXPECT_EQ(d->io.console.mode.load(), f->io.console.mode.load());
  EXPECT_EQ(d->io.console.inputActive, f->io.console.inputActive);
  EXPECT_NE(cap.text().find("Leave Console\nKeyboard: Game Mode\n"), std::string::npos) << cap.text();
}
