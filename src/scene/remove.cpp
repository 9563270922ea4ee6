// [SECTION] Releasing nodes
// [SECTION] Re-choosing the map's pointers
// [SECTION] Remove and delete
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "scene/idmap.h"
#include "scene/node.h"
#include "scene/scene_internal.h"
#include "scene/tree.h"
#include "scene/walk.h"

namespace {

// Which of the map's node pointers pointed into what was just released. They are cleared the
// moment their node goes, so nothing reads a freed node while the rest is released.
struct GVgone {
  bool active = false, prev = false, cam = false, grid = false, pin = false, hud = false, linkA = false;
};

constexpr int kGVreleasing = -420;  // size marker of a node on the release stack

}  // namespace

// [SECTION] Releasing nodes

static void gvNoteGone(GVmap& m, GVgone& g, const GVnode* n) {
  if (m.active == n) { m.active = nullptr; g.active = true; }
  if (m.prevActive == n) { m.prevActive = nullptr; g.prev = true; }
  if (m.currentCam == n) { m.currentCam = nullptr; g.cam = true; }
  if (m.currentGrid == n) { m.currentGrid = nullptr; g.grid = true; }
  if (m.currentPin == n) { m.currentPin = nullptr; g.pin = true; }
  if (m.currentHudItem == n) { m.currentHudItem = nullptr; g.hud = true; }
  if (m.linkA == n) { m.linkA = nullptr; g.linkA = true; }
}

static void gvPostDeleteLine(GVdata* data, const GVnode* n) {
  GVio& io = data->io;
  if (io.deleteMsgCount.load(std::memory_order_relaxed) >= 3) return;
  io.deleteMsgCount.fetch_add(1, std::memory_order_relaxed);
  const GVnode* a = data->map.active;
  gvPostMsgf(data, kGVmsgLevelStatus, "Delete id: %d  Select id: %d", n->id, a ? a->id : 0);
}

// The last steps of a released node, once it is out of every child array.
static void gvReleaseOne(GVdata* data, GVnode* n, GVgone& g) {
  GVmap& m = data->map;
  if (m.hooks.nodeReleased) m.hooks.nodeReleased(n, data);
  if (n->id > 0 && n->id < kGVnodeMax && m.nodeById[n->id] == n) m.nodeById[n->id] = nullptr;
  gvFileIdForget(data, n);
  gvNoteGone(m, g, n);
  gvPostDeleteLine(data, n);
  m.nodeCount--;
  gvNodeFreeParts(n);
  gvNodeFreeStorage(data, n);
}

// Takes a link out of both ends' child arrays (and the root list, for a link without end A).
static void gvLinkUnlink(GVdata* data, GVnode* link, const GVnode* except) {
  GVnode* a = link->parent;
  GVnode* b = link->child[0];
  if (a && a != except) gvChildRemove(a, link);
  if (!a) gvRootUnlink(data, link);
  if (b && b != except) gvChildRemove(b, link);
}

// Releases every descendant of top, deepest first. The walk takes children from the end of
// each array (no shifting) and unlinks them unconditionally, so a child that would refuse a
// delete cannot leave a freed parent behind it. The size marker prunes a node met again (a
// damaged tree's loop): each node is pushed once, so the walk cannot run short of its stack
// but for memory.
static void gvReleaseChildren(GVdata* data, GVnode* top, GVgone& g, bool quiet = false) {
  GVwalkStack stack;
  GVwalkEnd end = gvWalk(
      stack, top, kGVwalkTake | kGVwalkLinkEnds,
      [&](GVnode* c, GVnode* n) {
        if (!n) {
          c->size = kGVreleasing;
          return kGVwalkEnter;
        }
        if (c->size == kGVreleasing) return kGVwalkPrune;
        if (!quiet) gvPostMsgf(data, kGVmsgLevelStatus, "Delete Child id: %d   parent id: %d", c->id, n->id);
        if (c->type == kGVnodeTypeLink) {
          gvLinkUnlink(data, c, n);
          gvChildRemove(n, c);  // a second entry, if n were both ends
          gvReleaseOne(data, c, g);
          return kGVwalkPrune;
        }
        if (!quiet) gvPostMsgf(data, kGVmsgLevelStatus, "id: %d   childCount: %d", c->id, c->child_count);
        c->size = kGVreleasing;
        return kGVwalkEnter;
      },
      [&](GVnode* n, GVnode* holder) {
        if (holder) gvReleaseOne(data, n, g);
      });
  if (end != kGVwalkDone)
    gvPostMsgf(data, kGVmsgLevelError, "err 9425 - releasing below id: %d stopped (%s), some nodes are left unreachable",
               top->id, end == kGVwalkNoMemory ? "out of memory" : "a damaged tree");
  top->child_index = 0;
}

// [SECTION] Re-choosing the map's pointers

static void gvRechoose(GVdata* data, const GVgone& g, const GVnode* removed, GVnode* oldParent, int rootIdx,
                       bool selectNeighbour) {
  GVmap& m = data->map;
  GVnode** roots = m.roots;
  if (g.cam) {
    GVnode* c = m.nodeRootCount > kGVrootCamera ? roots[kGVrootCamera] : nullptr;
    m.currentCam = c && c->type == kGVnodeTypeCamera ? c : nullptr;
  }
  if (g.grid) {
    GVnode* c = m.nodeRootCount > kGVrootGrid ? roots[kGVrootGrid] : nullptr;
    m.currentGrid = c && c->type == kGVnodeTypeGrid ? c : nullptr;
  }
  if (g.pin) m.currentPinRootIndex = 0;

  // Links are no one's neighbour: deleting one only moves the active node if it was the link.
  bool choose = g.active || (selectNeighbour && (removed->type != kGVnodeTypeLink || rootIdx >= 0));
  if (!choose) return;
  GVnode* keepPrev = m.prevActive;
  GVnode* pick = nullptr;
  if (rootIdx >= 0) {
    if (rootIdx < kGVrootFirstData) {
      pick = m.currentCam;
    } else if (m.nodeRootCount <= kGVrootFirstData) {
      m.currentPin = nullptr;
      m.currentPinRootIndex = 0;
      pick = m.currentCam;
    } else {
      int i = rootIdx < m.nodeRootCount ? rootIdx : m.nodeRootCount - 1;
      pick = roots[i];
    }
  } else if (oldParent && !gvIsNullNode(data, oldParent)) {
    if (oldParent->child_count > 0) {
      int i = oldParent->child_index;
      pick = (i >= 0 && i < oldParent->child_count) ? oldParent->child[i] : nullptr;
      if (!pick) {
        gvPostMsg(data, "err 9422 - gvNodeRemove child is NULL", kGVmsgLevelError);
        pick = oldParent;
      }
    } else {
      pick = oldParent;
    }
  } else if (g.active) {
    pick = m.currentCam;
  } else {
    return;  // a row waiting under the null node has no neighbour to hand over to
  }
  if (pick) gvSetActiveNode(pick, data);
  if (!m.active && m.currentCam) gvSetActiveNode(m.currentCam, data);  // the pick had no usable type
  if (g.active) m.prevActive = keepPrev;  // the removed node cannot be remembered
}

// [SECTION] Remove and delete

static bool gvIsLockedRoot(GVdata* data, const GVnode* node) {
  GVmap& m = data->map;
  if (node->parent) return false;
  for (int i = 0; i < kGVrootFirstData && i < m.nodeRootCount; i++)
    if (m.roots[i] == node) return true;
  return false;
}

void gvNodeRemoveImpl(GVdata* data, GVnode* node, bool release, bool selectNeighbour, bool force) {
  GV_MAIN_THREAD_ONLY("gvNodeRemove");
  data = gvData(data);
  if (!data) return;
  GVmap& m = data->map;
  m.updateRescan = true;  // unlinked nodes leave the update list
  if (!node) {
    gvPostMsg(data, "err 8552 - gvNodeRemove, NULL node", kGVmsgLevelError);
    return;
  }
  if (!force && gvIsLockedRoot(data, node)) {
    gvPostMsgf(data, kGVmsgLevelWarning, "Root id: %d  type: %d Locked - Delete Disabled", node->id, node->type);
    return;
  }
  if (!force && node->type == kGVnodeTypeHud) {
    gvPostMsgf(data, kGVmsgLevelWarning, "err 8553 - HUD id: %d  hudType: %d Locked - Delete Disabled", node->id, gvNodeRareOf(node).hudType);
    return;
  }

  GVgone g;
  bool link = node->type == kGVnodeTypeLink;
  if (release && !link) {
    gvPostMsgf(data, kGVmsgLevelStatus, "id: %d   childCount: %d", node->id, node->child_count);
    gvReleaseChildren(data, node, g);
  }

  GVnode* oldParent = node->parent;
  int rootIdx = -1;
  if (link) {
    rootIdx = oldParent ? -1 : gvRootListIndex(data, node);
    gvLinkUnlink(data, node, nullptr);
  } else if (!oldParent) {
    rootIdx = gvRootUnlink(data, node);
    if (rootIdx < 0 && node->branch_level > 0)
      gvPostMsgf(data, kGVmsgLevelError, "err 3464 - id: %d level: %d parent is NULL\n", node->id, node->branch_level);
  } else {
    gvChildRemove(oldParent, node);  // not found for a row still waiting under the null node
  }

  if (release) gvNoteGone(m, g, node);
  gvRechoose(data, g, node, oldParent, rootIdx, selectNeighbour);
  if (release) {
    gvReleaseOne(data, node, g);
  } else {
    gvPostDeleteLine(data, node);
  }
}

void gvNodeRemove(bool release, GVnode* node, GVdata* data) {
  // Removing a root always re-chooses the active node, as deleting the active tree does.
  gvNodeRemoveImpl(data, node, release, node && !node->parent && node->type != kGVnodeTypeLink, false);
}

void gvNodeDelete(GVdata* data, GVnode* node) {
  data = gvData(data);
  if (!data) return;
  data->map.linkA = nullptr;
  gvNodeRemoveImpl(data, node, true, true, false);
}

// Many trees at once, as one delete each: every listed node's subtree is released the same way,
// but each parent's child array and the root list are compacted once instead of once per node,
// so a table of a million root pins goes in one pass. No line per node.
int gvNodesDelete(GVdata* data, GVnode* const* nodes, size_t count) {
  GV_MAIN_THREAD_ONLY("gvNodesDelete");
  data = gvData(data);
  if (!data || !nodes || count == 0) return 0;
  GVmap& m = data->map;
  m.updateRescan = true;
  int last = m.nodeIdCounter < kGVnodeMax ? m.nodeIdCounter : kGVnodeMax - 1;
  std::vector<unsigned char> listed((size_t)last + 1, 0);
  auto marked = [&](const GVnode* n) { return n && n->id > 0 && n->id <= last && listed[(size_t)n->id]; };
  int refused = 0;
  for (size_t i = 0; i < count; i++) {
    GVnode* n = nodes[i];
    if (!n || n->id <= 0 || n->id > last || m.nodeById[n->id] != n) continue;
    if (gvIsLockedRoot(data, n) || n->type == kGVnodeTypeHud) {
      refused++;
      continue;
    }
    listed[(size_t)n->id] = 1;
  }
  if (refused) gvPostMsgf(data, kGVmsgLevelWarning, "%d locked nodes kept - Delete Disabled", refused);
  // The tops: listed nodes with no listed node above them (the rest go with their top).
  std::vector<GVnode*> tops;
  for (size_t i = 0; i < count; i++) {
    GVnode* n = nodes[i];
    if (!marked(n) || n->size == kGVreleasing) continue;
    bool inside = false;
    int steps = 0;
    for (const GVnode* p = n->parent; p && !inside && steps <= kGVnodeMax; p = p->parent, steps++) inside = marked(p);
    if (inside) continue;
    n->size = kGVreleasing;  // listed twice: taken once
    tops.push_back(n);
  }
  for (GVnode* t : tops) t->size = kGVnodeSizeMarker;
  if (tops.empty()) return 0;

  // Out of the trees that stay: links from both ends, other tops from their parents' arrays (each
  // array compacted once) and from the root list (compacted once).
  GVnode* firstParent = nullptr;
  int firstRoot = -1;
  bool roots = false;
  std::vector<GVnode*> parents;
  for (GVnode* t : tops) {
    if (t->type == kGVnodeTypeLink) {
      gvLinkUnlink(data, t, nullptr);
    } else if (!t->parent) {
      roots = true;
    } else if (t->parent->size != kGVreleasing) {
      t->parent->size = kGVreleasing;  // a mark only: the parent stays
      parents.push_back(t->parent);
    }
  }
  for (GVnode* p : parents) {
    p->size = kGVnodeSizeMarker;
    if (!firstParent) firstParent = p;
    int w = 0, oldIndex = p->child_index, newIndex = 0;
    for (int i = 0; i < p->child_count; i++) {
      GVnode* c = p->child[i];
      if (c && c->parent == p && c->type != kGVnodeTypeLink && marked(c)) continue;
      if (i <= oldIndex) newIndex = w;
      p->child[w++] = c;
    }
    for (int i = w; i < p->child_count; i++) p->child[i] = nullptr;
    p->child_count = w;
    p->child_index = w > 0 ? std::min(newIndex, w - 1) : 0;
  }
  if (roots) {
    int w = 0, activeShift = 0, pinShift = 0;
    for (int i = 0; i < m.nodeRootCount; i++) {
      GVnode* r = m.roots[i];
      if (r && !r->parent && r->type != kGVnodeTypeLink && marked(r)) {
        if (firstRoot < 0) firstRoot = w;
        if (i < m.activeRootIndex) activeShift++;
        if (i < m.currentPinRootIndex) pinShift++;
        continue;
      }
      if (r) r->rootIndex = w;
      m.roots[w++] = r;
    }
    for (int i = w; i < m.nodeRootCount; i++) m.roots[i] = nullptr;
    m.nodeRootCount = w;
    m.activeRootIndex -= activeShift;
    m.currentPinRootIndex -= pinShift;
  }

  int before = m.nodeCount;
  GVgone g;
  for (GVnode* t : tops) {
    if (t->type != kGVnodeTypeLink) gvReleaseChildren(data, t, g, true);
    gvNoteGone(m, g, t);
  }
  gvRechoose(data, g, tops[0], firstRoot >= 0 ? nullptr : firstParent, firstRoot, false);
  for (GVnode* t : tops) gvReleaseOne(data, t, g);
  return before - m.nodeCount;
}
