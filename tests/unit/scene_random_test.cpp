// Many random create, link, delete, move and update steps; after each one the node-by-id table
// must point back at every node, every child's level must be its parent's plus one and no map
// pointer may dangle. Run under the sanitizers in CI, where a freed node read anywhere fails.
#include <random>

#include "scene_test_util.h"

namespace {

std::vector<GVnode*> liveNodes(GVdata* d) {
  std::vector<GVnode*> out;
  for (int id = 1; id <= d->map.nodeIdCounter; id++)
    if (d->map.nodeById[id]) out.push_back(d->map.nodeById[id]);
  return out;
}

}  // namespace

class SceneRandom : public SceneTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(SceneRandom, TreesStaySoundThroughRandomOperations) {
  startScene();
  std::mt19937 rng(GetParam());
  auto pick = [&](const std::vector<GVnode*>& v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
  vt::TermCapture cap;  // thousands of delete lines
  const int steps = 2500;
  for (int step = 0; step < steps; step++) {
    std::vector<GVnode*> live = liveNodes(d);
    GVnode* x = pick(live);
    GVnode* y = pick(live);
    bool xIsHolder = x->type != kGVnodeTypeLink && !gvIsNullNode(d, x);
    int op = std::uniform_int_distribution<int>(0, 99)(rng);
    std::string what;
    if (op < 12) {
      what = "new root";
      gvNodeNew(nullptr, d, op < 2 ? kGVnodeTypeGrid : kGVnodeTypePin);
    } else if (op < 40) {
      what = "new child";
      if (xIsHolder) gvNodeNew(x, d, op < 34 ? kGVnodeTypePin : (op < 37 ? kGVnodeTypeGrid : kGVnodeTypeCamera));
    } else if (op < 50) {
      what = "link";
      if (!gvIsNullNode(d, x) && !gvIsNullNode(d, y)) gvNodeLink(d, y, x);
    } else if (op < 62) {
      what = "delete";
      gvNodeDelete(d, x);
    } else if (op < 67) {
      what = "remove";
      gvNodeRemove(true, x, d);
    } else if (op < 82) {
      what = "reparent";
      gvNodeReparent(d, x, op < 80 ? y : nullptr);
    } else if (op < 90) {
      what = "activate";
      gvSetActiveNode(x, d);
    } else if (op < 92) {
      what = "link tool";
      d->map.linkA = x;
    } else {
      what = "frame";
      x->translate_rate[0] = 200.0f;  // crosses every wrap
      x->rotate_rate[1] = 170.0f;
      frame();
    }
    std::string problems = sceneProblems(d);
    ASSERT_EQ(problems, "") << "step " << step << " (" << what << ")";
    if (step % 200 == 0) cap.clear();
  }
  EXPECT_GT(d->map.nodeCount, 7);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SceneRandom, ::testing::Values(1u, 2u, 3u, 20240601u));
