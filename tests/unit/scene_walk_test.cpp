// The one tree walk: which slots it meets (links once, from end A, or from both ends when asked),
// its order, pruning and stopping, the walk that takes slots as it goes (the release), the guard against a damaged tree that loops, deep chains without recursion, and a
// stack that stops allocating once grown.
#include <string>
#include <vector>

#include "render/fit.h"
#include "scene/idmap.h"
#include "scene/walk.h"
#include "scene_test_util.h"

namespace {

struct Trace {
  std::string pre, post;
};

// Names are the nodes' ids relative to the first data node, so cases read as small trees.
class SceneWalk : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    startScene();
  }
  std::string name(const GVnode* n) const { return n->type == kGVnodeTypeLink ? "L" : std::to_string(n->id - base); }
  GVwalkEnd walk(GVnode* top, unsigned flags, Trace* t, const GVnode* prune = nullptr, const GVnode* stop = nullptr) {
    return gvWalk(stack, top, flags,
                  [&](GVnode* n, GVnode* holder) {
                    if (n == stop) return kGVwalkStop;
                    if (n == prune) return kGVwalkPrune;
                    t->pre += name(n) + (holder ? "<" + name(holder) : std::string()) + " ";
                    return kGVwalkEnter;
                  },
                  [&](GVnode* n, GVnode*) { t->post += name(n) + " "; });
  }
  int base = 0;
  GVwalkStack stack;
};

}  // namespace

// Case trees: r with children a (leaf) and b, b with child c; a link from a to another root e.
TEST_F(SceneWalk, ATableOfTreesIsWalkedUnderOneRule) {
  base = d->map.nodeIdCounter;
  GVnode* r = pin();           // 1
  GVnode* a = pin(r);          // 2
  GVnode* b = pin(r);          // 3
  GVnode* c = pin(b);          // 4
  GVnode* e = pin();           // 5
  GVnode* link = gvNodeLink(d, e, a);  // end A is a, end B is e
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->parent, a);
  struct Case {
    const char* what;
    GVnode* top;
    unsigned flags;
    GVnode* prune;
    GVnode* stop;
    GVwalkEnd end;
    const char* pre;
    const char* post;
  } cases[] = {
      {"null top", nullptr, 0, nullptr, nullptr, kGVwalkDone, "", ""},
      {"whole tree, link from end A", r, 0, nullptr, nullptr, kGVwalkDone, "1 2<1 L<2 3<1 4<3 ", "L 2 4 3 1 "},
      {"links left out", r, kGVwalkNoLinks, nullptr, nullptr, kGVwalkDone, "1 2<1 3<1 4<3 ", "2 4 3 1 "},
      {"end B does not meet the link", e, 0, nullptr, nullptr, kGVwalkDone, "5 ", "5 "},
      {"link ends: end B meets it too", e, kGVwalkLinkEnds, nullptr, nullptr, kGVwalkDone, "5 L<5 ", "L 5 "},
      {"link ends: end A as before", r, kGVwalkLinkEnds, nullptr, nullptr, kGVwalkDone, "1 2<1 L<2 3<1 4<3 ", "L 2 4 3 1 "},
      {"no links beats link ends", e, kGVwalkLinkEnds | kGVwalkNoLinks, nullptr, nullptr, kGVwalkDone, "5 ", "5 "},
      {"a link on top is a leaf", link, 0, nullptr, nullptr, kGVwalkDone, "L ", "L "},
      {"a leaf on top", c, 0, nullptr, nullptr, kGVwalkDone, "4 ", "4 "},
      {"pruned subtree", r, 0, b, nullptr, kGVwalkDone, "1 2<1 L<2 ", "L 2 1 "},
      {"pruned top", r, 0, r, nullptr, kGVwalkDone, "", ""},
      {"stopped", r, 0, nullptr, c, kGVwalkStopped, "1 2<1 L<2 3<1 ", "L 2 "},
  };
  for (const Case& k : cases) {
    Trace t;
    EXPECT_EQ(walk(k.top, k.flags, &t, k.prune, k.stop), k.end) << k.what;
    EXPECT_EQ(t.pre, k.pre) << k.what;
    EXPECT_EQ(t.post, k.post) << k.what;
  }
  // An empty slot is passed over.
  GVnode* held = r->child[0];
  r->child[0] = nullptr;
  Trace t;
  EXPECT_EQ(walk(r, 0, &t), kGVwalkDone);
  EXPECT_EQ(t.pre, "1 3<1 4<3 ");
  r->child[0] = held;
  EXPECT_TRUE(gvWalkMeets(a, link, 0));
  EXPECT_FALSE(gvWalkMeets(e, link, 0));
  EXPECT_FALSE(gvWalkMeets(a, link, kGVwalkNoLinks));
  EXPECT_FALSE(gvWalkMeets(a, nullptr, 0));
  EXPECT_TRUE(gvWalkMeets(e, link, kGVwalkLinkEnds));
  EXPECT_FALSE(gvWalkMeets(e, link, kGVwalkLinkEnds | kGVwalkNoLinks));
  // A count without an array is a leaf: nothing is read below it.
  GVnode** kids = b->child;
  b->child = nullptr;
  EXPECT_TRUE(gvWalkIsLeaf(b));
  Trace u;
  EXPECT_EQ(walk(r, 0, &u), kGVwalkDone);
  EXPECT_EQ(u.pre, "1 2<1 L<2 3<1 ");
  EXPECT_EQ(u.post, "L 2 3 1 ");
  b->child = kids;
}

// The taking walk meets children last first and empties each array as it goes; pre may take a
// met child out of other arrays, and prunes what it has met before.
TEST_F(SceneWalk, ATakingWalkEmptiesTheArraysLastChildFirst) {
  base = d->map.nodeIdCounter;
  GVnode* r = pin();     // 1
  GVnode* a = pin(r);    // 2
  GVnode* b = pin(r);    // 3
  GVnode* c = pin(b);    // 4
  GVnode* x = pin(b);    // 5
  std::vector<GVnode*> all = {r, a, b, c, x};
  int slots = r->child_count + b->child_count;
  r->child[r->child_count++] = nullptr;  // an empty slot at the end: taken, never met
  Trace t;
  long long met = 0;
  GVwalkEnd end = gvWalk(stack, r, kGVwalkTake,
                         [&](GVnode* n, GVnode* holder) {
                           if (holder) met++;
                           // The met child is out of its holder's array already.
                           for (int i = 0; holder && i < holder->child_count; i++) EXPECT_NE(holder->child[i], n);
                           t.pre += name(n) + (holder ? "<" + name(holder) : std::string()) + " ";
                           if (n == b) {  // take b's first child out from here: it is never met
                             b->child[0] = b->child[1];
                             b->child[1] = nullptr;
                             b->child_count = 1;
                           }
                           return kGVwalkEnter;
                         },
                         [&](GVnode* n, GVnode*) { t.post += name(n) + " "; });
  EXPECT_EQ(end, kGVwalkDone);
  EXPECT_EQ(t.pre, "1 3<1 5<3 2<1 ");
  EXPECT_EQ(t.post, "5 3 2 1 ");
  EXPECT_EQ(met, slots - 1);
  for (GVnode* n : all) EXPECT_EQ(n->child_count, 0) << name(n);
  EXPECT_EQ(r->child[0], nullptr);
  EXPECT_EQ(r->child[2], nullptr);
  // Put the tree back as it was so the scene stays sound.
  r->child[0] = a, r->child[1] = b, r->child_count = 2;
  b->child[0] = c, b->child[1] = x, b->child_count = 2;
  EXPECT_EQ(sceneProblems(d), "");
}

// The release walks by the taking walk: children go last first, a link from either end is
// unlinked and released once, a link to a tree that stays leaves that tree sound, and a child
// array pointing back up (a damaged tree) releases nothing twice.
TEST_F(SceneWalk, DeletingATreeReleasesEveryNodeOnceInTheReleaseOrder) {
  GVnode* r = pin();
  GVnode* a = pin(r);
  GVnode* b = pin(r);
  GVnode* c = pin(b);
  GVnode* other = pin();
  GVnode* inner = gvNodeLink(d, c, a);      // both ends inside: met from a (end A), then gone
  GVnode* toOther = gvNodeLink(d, other, b);    // end A inside, end B stays
  GVnode* fromOther = gvNodeLink(d, r, other);  // end A stays, end B inside
  ASSERT_TRUE(inner && toOther && fromOther);
  ASSERT_EQ(inner->parent, a);
  ASSERT_EQ(toOther->parent, b);
  ASSERT_EQ(fromOther->parent, other);
  c->child[c->child_count++] = r;  // damaged: pointing back up
  int nodes = d->map.nodeCount;
  auto id = [](const GVnode* n) { return std::to_string(n->id); };
  // Last first; inner is met from its end B (c) and is gone from a when a is met.
  std::string want = "Delete Child id: " + id(fromOther) + "   parent id: " + id(r) + "|" +
                     "Delete Child id: " + id(b) + "   parent id: " + id(r) + "|" +
                     "Delete Child id: " + id(toOther) + "   parent id: " + id(b) + "|" +
                     "Delete Child id: " + id(c) + "   parent id: " + id(b) + "|" +
                     "Delete Child id: " + id(inner) + "   parent id: " + id(c) + "|" +
                     "Delete Child id: " + id(a) + "   parent id: " + id(r) + "|";
  vt::TermCapture cap;
  gvNodeDelete(d, r);
  std::string got;
  const std::string text = cap.text();
  for (size_t at = text.find("Delete Child id: "); at != std::string::npos; at = text.find("Delete Child id: ", at + 1))
    got += text.substr(at, text.find('\n', at) - at) + "|";
  EXPECT_EQ(got, want) << text;
  EXPECT_EQ(d->map.nodeCount, nodes - 7);
  EXPECT_EQ(other->child_count, 0);
  EXPECT_EQ(text.find("err 9425"), std::string::npos) << text;
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(SceneWalk, AChildArrayPointingBackUpStopsTheWalkAsALoop) {
  GVnode* r = pin();
  GVnode* c = pin(r);
  c->child[c->child_count++] = r;
  long long met = 0, left = 0;
  GVwalkEnd end = gvWalk(stack, r, 0,
                         [&](GVnode*, GVnode*) {
                           met++;
                           return kGVwalkEnter;
                         },
                         [&](GVnode*, GVnode*) { left++; });
  c->child[--c->child_count] = nullptr;
  EXPECT_EQ(end, kGVwalkLoop);
  EXPECT_LE(met, 2LL * kGVnodeMax + 1);
  EXPECT_EQ(left, 0);  // nothing below a loop finishes
  EXPECT_EQ(sceneProblems(d), "");
}

TEST_F(SceneWalk, AChainOfAHundredThousandIsWalkedWithoutRecursionAndTheStackIsReused) {
  constexpr int kDepth = 100000;
  GVnode* top = pin();
  GVnode* n = top;
  for (int i = 0; i < kDepth && n; i++) n = gvNodeNew(n, d, kGVnodeTypePin);
  ASSERT_NE(n, nullptr);
  GVnode* deepest = n;
  for (int round = 0; round < 2; round++) {
    GVwalkFrame* frames = stack.frames;
    int max = stack.max;
    long long count = 0;
    GVnode* first = nullptr;
    GVnode* last = nullptr;
    EXPECT_EQ(gvWalkPost(stack, top, 0,
                         [&](GVnode* x, GVnode*) {
                           if (!first) first = x;
                           last = x;
                           count++;
                         }),
              kGVwalkDone);
    EXPECT_EQ(count, kDepth + 1);
    EXPECT_EQ(first, deepest);
    EXPECT_EQ(last, top);
    EXPECT_GE(stack.max, kDepth);  // the leaf is never pushed
    if (round == 1) {
      EXPECT_EQ(stack.frames, frames) << "a second walk of the same depth must not allocate";
      EXPECT_EQ(stack.max, max);
    }
  }
}

// The former hand-written walks keep what they showed: the update pass moves every node of a
// deep chain and reports a loop by its number; traversal and branch levels reach the bottom.
TEST_F(SceneWalk, TheUpdatePassTraversalAndBranchLevelsWalkDeepChainsAndStopAtLoops) {
  constexpr int kDepth = 100000;
  GVnode* top = pin();
  GVnode* n = top;
  for (int i = 0; i < kDepth && n; i++) n = gvNodeNew(n, d, kGVnodeTypePin);
  ASSERT_NE(n, nullptr);
  GVnode* deepest = n;
  GVnode* middle = top;
  for (int i = 0; i < kDepth / 2; i++) middle = middle->child[0];
  deepest->translate_rate[2] = 1;
  middle->translate_rate[2] = 1;
  float z0 = deepest->translate[2], zm = middle->translate[2];
  frame();
  EXPECT_FLOAT_EQ(deepest->translate[2], z0 + 1);
  EXPECT_FLOAT_EQ(middle->translate[2], zm + 1);

  static int visits;
  visits = 0;
  gvTraverseSubtree(top, [](GVnode*, void*) { visits++; }, nullptr);
  EXPECT_EQ(visits, kDepth + 1);
  gvSetBranchLevels(top);
  EXPECT_EQ(deepest->branch_level, kDepth);

  GVnode* c = top->child[0];
  c->child[c->child_count++] = top;  // a child array pointing back up
  vt::TermCapture cap;
  gvUpdateTouch(d);
  frame();
  c->child[--c->child_count] = nullptr;
  EXPECT_NE(cap.text().find("err 2561 - node tree loop below id: " + std::to_string(top->id) + ", update stopped"),
            std::string::npos)
      << cap.text();
}

// Framing the selection finds a selected node however deep it lies (it once gave up below 64
// levels), and boxes a deep chain without recursion.
TEST_F(SceneWalk, FramingTheSelectionFindsDeepSelectedNodes) {
  GVnode* top = pin();
  GVnode* n = top;
  for (int i = 0; i < 100000 && n; i++) n = gvNodeNew(n, d, kGVnodeTypePin);
  ASSERT_NE(n, nullptr);
  GVbox box;
  EXPECT_EQ(gvRootsBox(d, top->id, true, &box), 0);
  GVnode* deep = top;
  for (int i = 0; i < 100; i++) deep = deep->child[0];
  deep->selected = 1;
  EXPECT_EQ(gvRootsBox(d, top->id, true, &box), 1);
  EXPECT_TRUE(box.any);
}
