// Framing a big scene: the box of the data roots, taken in stretches side by side, is exactly the
// box one walk over every tree gives, whatever the filters, the stretch edges or the bad values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/forkjoin.h"
#include "render/fit.h"
#include "scene/node.h"
#include "scene/tree.h"
#include "scene_test_util.h"

namespace {
// The reference: every root the frame takes, one tree at a time, as before the stretches.
bool treeHasSelected(const GVnode* n) {
  if (n->selected) return true;
  for (int i = 0; i < n->child_count; i++)
    if (n->child[i] && n->child[i]->parent == n && treeHasSelected(n->child[i])) return true;
  return false;
}

int referenceBox(GVdata* d, int firstId, bool selectedOnly, GVbox* box) {
  GVmap& m = d->map;
  int counted = 0;
  for (int i = kGVrootFirstData; i < m.nodeRootCount; i++) {
    GVnode* r = m.roots[i];
    if (!r || r->id < firstId || r->type == kGVnodeTypeLink || r->type == kGVnodeTypeCamera) continue;
    if (selectedOnly && !treeHasSelected(r)) continue;
    gvTreeBox(d, r, box);
    counted++;
  }
  return counted;
}
}  // namespace

class FitScene : public SceneTest {};

TEST_F(FitScene, ManyRootsGiveTheBoxOfOneWalk) {
  startScene();
  GVnode* grid = d->map.roots[kGVrootGrid];
  ASSERT_NE(grid, nullptr);
  grid->scale[0] = 2.0f;  // the roots stand on the grid's scale
  grid->scale[1] = 0.5f;
  // More roots than the parallel threshold, with the extremes at the first and the last root
  // (the stretches' outer edges), trees, a rod, unreadable positions and selections among them.
  const int roots = kGVparallelNodesMin + 4099;
  unsigned seed = 12345u;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (float)((seed >> 8) % 20001) / 10.0f - 1000.0f;
  };
  std::vector<GVnode*> made, cubeChildren;
  for (int k = 0; k < roots; k++) {
    GVnode* r = pin();
    ASSERT_NE(r, nullptr);
    r->translate[0] = next();
    r->translate[1] = next();
    r->translate[2] = next() * 0.01f;
    if (k % 997 == 5) {  // a small tree: the walk's share
      GVnode* c = pin(r);
      ASSERT_NE(c, nullptr);
      c->translate[2] = 40.0f;
      if (k % 2) c->selected = 1;
    }
    if (k % 499 == 11) {  // a chain: its points placed down the tree
      GVnode* at = r;
      for (int depth = 0; depth < 3; depth++) {
        at = pin(at);
        ASSERT_NE(at, nullptr);
        at->translate[0] = 20.0f * (float)(depth + 1);
        at->rotate[2] = 30.0f;
        if (depth == 2 && k % 2) at->selected = 1;
      }
    }
    if (k % 1303 == 13) {  // a cube's children without a face: placed as the drawing would
      r->topo = kGVtopoCube;
      for (int c = 0; c < 2; c++) {
        GVnode* ch = pin(r);
        ASSERT_NE(ch, nullptr);
        ch->facet = 0;
        ch->translate[0] = 3.0f;
        cubeChildren.push_back(ch);
      }
    }
    if (k % 1500 == 7) r->translate[0] = NAN;
    if (k % 701 == 3) r->selected = 1;
    if (k == 4321) r->topo = kGVtopoRod;
    made.push_back(r);
  }
  made.front()->translate[0] = -5000.0f;
  made.front()->translate[1] = -4000.0f;
  made.back()->translate[0] = 6000.0f;
  made.back()->translate[1] = 7000.0f;
  made.back()->translate[2] = 30.0f;
  struct Case {
    int firstId;
    bool selectedOnly;
  } cases[] = {{0, false}, {made[roots / 3]->id, false}, {0, true}, {made.back()->id, false},
               {made.back()->id + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "firstId " << c.firstId << " selected " << c.selectedOnly);
    GVbox want, got;
    int wantCount = referenceBox(d, c.firstId, c.selectedOnly, &want);
    int gotCount = gvRootsBox(d, c.firstId, c.selectedOnly, &got);
    EXPECT_EQ(gotCount, wantCount);
    ASSERT_EQ(got.any, want.any);
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(got.lo[k], want.lo[k]) << k;
      EXPECT_EQ(got.hi[k], want.hi[k]) << k;
    }
  }
  // The outer edges are in: the first root's corner and the last root's, on the grid's scale.
  GVbox all;
  gvRootsBox(d, 0, false, &all);
  EXPECT_EQ(all.lo[0], -10000.0f);
  EXPECT_EQ(all.hi[1], 3500.0f);
  for (const GVnode* c : cubeChildren) EXPECT_EQ(c->facet, 0) << "measuring leaves the face unchosen";
  EXPECT_EQ(sceneProblems(d), "");
}
