// [SECTION] Releasing nodes
// [SECTION] Re-choosing the map's pointers
// [SECTION] Remove and delete
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "scene/idmap.h"
#include "scene/scene_internal.h"
#include "scene/tree.h"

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

// Releases every descendant of top, deepest first. Children are taken from the end of each
// array (no shifting) and unlinked unconditionally, so a child that would refuse a delete
// cannot leave a freed parent behind it.
static void gvReleaseChildren(GVdata* data, GVnode* top, GVgone& g) {
  std::vector<GVnode*> stack;
  stack.push_back(top);
  top->size = kGVreleasing;
  while (!stack.empty()) {
    GVnode* n = stack.back();
    if (n->child_count <= 0) {
      stack.pop_back();
      if (n != top) gvReleaseOne(data, n, g);
      continue;
    }
    GVnode* c = n->child[--n->child_count];
    n->child[n->child_count] = nullptr;
    if (!c || c->size == kGVreleasing) continue;  // empty slot, or a damaged tree's loop
    gvPostMsgf(data, kGVmsgLevelStatus, "Delete Child id: %d   parent id: %d", c->id, n->id);
    if (c->type == kGVnodeTypeLink) {
      gvLinkUnlink(data, c, n);
      gvChildRemove(n, c);  // a second entry, if n were both ends
      gvReleaseOne(data, c, g);
      continue;
    }
    gvPostMsgf(data, kGVmsgLevelStatus, "id: %d   childCount: %d", c->id, c->child_count);
    c->size = kGVreleasing;
    stack.push_back(c);
  }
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
    gvPostMsgf(data, kGVmsgLevelWarning, "err 8553 - HUD id: %d  hudType: %d Locked - Delete Disabled", node->id, node->hudType);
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
