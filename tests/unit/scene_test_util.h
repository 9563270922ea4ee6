// Shared by the scene tests: a record whose scene is released at the end, and a checker of
// the tree invariants that every scene operation must keep.
#pragma once

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "record_fixture.h"
#include "scene/scene.h"
#include "test_support.h"

// Sets up a scene on the record fixture, steps it frame by frame and checks it for damage. A test
// builds nodes with the helpers, changes them through the scene calls, then expects sceneProblems
// to return an empty string. The checker gathers the nodes registered by id, walks down from the
// roots, and compares the two sets, so a node missing from either side is reported. It only reads
// the scene, so it can run between any two steps.
class SceneTest : public RecordTest {
 protected:
  void TearDown() override {
    gvSceneFree(d);
    RecordTest::TearDown();
  }
  // The start-up layout: null node, camera tree, main grid, HUD root.
  void startScene() {
    gvDefaultScene(d);
    gvHudRootNew(d);
  }
  GVnode* pin(GVnode* parent = nullptr) { return gvNodeNew(parent, d, kGVnodeTypePin); }
  // One displayed frame as far as the scene sees it.
  void frame() {
    // Delete lines are capped at three per frame through this count; without the reset, later
    // frames would stay silent once the cap was reached.
    d->io.deleteMsgCount = 0;
    d->io.cmdNodeCount = 0;
    gvUpdateNodes(d);
  }
  // An id outside 1 to kGVnodeMax - 1 gives null, the same answer as for a deleted node.
  GVnode* byId(int id) { return id > 0 && id < kGVnodeMax ? d->map.nodeById[id] : nullptr; }
  vt::TermCapture quiet;  // scene lines stay out of the test log; tests capture their own
};

inline int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  // The search resumes one character after each match began, so overlapping matches count: "aa"
  // occurs twice in "aaa".
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) n++;
  return n;
}

// Empty when the scene is sound; otherwise the first problems found.
inline std::string sceneProblems(GVdata* d) {
  std::ostringstream out;
  GVmap& m = d->map;
  int problems = 0;
  auto bad = [&](const std::string& s) {
    if (problems++ < 10) out << s << "\n";
  };
  std::set<const GVnode*> live;
  for (int id = 1; id <= m.nodeIdCounter && id < kGVnodeMax; id++) {
    GVnode* n = m.nodeById[id];
    if (!n) continue;
    if (n->id != id) bad("nodeById[" + std::to_string(id) + "] holds id " + std::to_string(n->id));
    live.insert(n);
  }
  if ((int)live.size() != m.nodeCount)
    bad("nodeCount " + std::to_string(m.nodeCount) + " but " + std::to_string(live.size()) + " by id");

  std::set<const GVnode*> reached;
  for (int r = 0; r < m.nodeRootCount; r++) {
    GVnode* root = m.roots[r];
    if (!root) { bad("empty root slot " + std::to_string(r)); continue; }
    if (root->parent) bad("root " + std::to_string(root->id) + " has a parent");
    if (root->branch_level != 0) bad("root " + std::to_string(root->id) + " level " + std::to_string(root->branch_level));
    // An explicit stack instead of recursion, so a chain of 100,000 nodes cannot exhaust the call
    // stack.
    std::vector<GVnode*> stack{root};
    while (!stack.empty()) {
      GVnode* n = stack.back();
      stack.pop_back();
      if (!live.count(n)) { bad("reached a node not in nodeById"); continue; }
      // A node seen before is not expanded again, which also ends the walk when the tree contains
      // a loop.
      if (!reached.insert(n).second) { bad("node " + std::to_string(n->id) + " reached twice"); continue; }
      if (n->type == kGVnodeTypeLink) continue;
      for (int i = 0; i < n->child_count; i++) {
        GVnode* c = n->child[i];
        if (!c) { bad("null child slot in " + std::to_string(n->id)); continue; }
        // Looked up by address before c is read, so a stale pointer is reported rather than
        // followed.
        if (!live.count(c)) { bad("child of " + std::to_string(n->id) + " is not live"); continue; }
        if (c->type == kGVnodeTypeLink) {
          GVnode* a = c->parent;
          GVnode* b = c->child[0];
          if (a != n && b != n) bad("link " + std::to_string(c->id) + " held by a node that is no end");
          // A link sits in the child arrays of both ends; pushing it from each would report it as
          // reached twice.
          if (c->parent != n) continue;  // counted from end A
          if (!b || !live.count(b)) { bad("link " + std::to_string(c->id) + " without far end"); continue; }
          bool inB = false;
          for (int k = 0; k < b->child_count; k++) inB |= b->child[k] == c;
          if (!inB) bad("link " + std::to_string(c->id) + " missing from its far end");
          if (c->branch_level != n->branch_level + 1) bad("link " + std::to_string(c->id) + " level");
          stack.push_back(c);
          continue;
        }
        if (c->parent != n) bad("child " + std::to_string(c->id) + " does not point back to " + std::to_string(n->id));
        if (c->branch_level != n->branch_level + 1)
          bad("child " + std::to_string(c->id) + " level " + std::to_string(c->branch_level) + " under " +
              std::to_string(n->branch_level));
        stack.push_back(c);
      }
    }
  }
  // Only live nodes enter reached, so the subtraction cannot wrap below zero.
  if (reached.size() != live.size())
    bad(std::to_string(live.size() - reached.size()) + " live nodes are in no tree");
  const GVnode* ptrs[] = {m.active, m.prevActive, m.currentCam, m.currentGrid, m.currentPin, m.linkA};
  const char* names[] = {"active", "prevActive", "currentCam", "currentGrid", "currentPin", "linkA"};
  for (int i = 0; i < 6; i++)
    if (ptrs[i] && !live.count(ptrs[i])) bad(std::string(names[i]) + " dangles");
  return out.str();
}
