// [SECTION] Placement: the square spiral, rows of children, child-grid orientations
// [SECTION] Node creation
// [SECTION] Attach and link
// [SECTION] Root list
// [SECTION] Active node and root index
// [SECTION] Moving a subtree
#include <cmath>
#include <cstdlib>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "scene/idmap.h"
#include "scene/scene_internal.h"
#include "scene/tree.h"

// [SECTION] Placement: the square spiral, rows of children, child-grid orientations

namespace {

constexpr int kGVspiralSteps = 2401;  // the walk gives up after this many steps
constexpr int kGVspiralHalfI = 24;    // counted lattice points: -24..24 by -12..12
constexpr int kGVspiralHalfJ = 12;
constexpr int kGVspiralCount = (2 * kGVspiralHalfI + 1) * (2 * kGVspiralHalfJ + 1);

// The counted points in walk order, computed once: creation stays constant time.
struct GVspiral {
  signed char i[kGVspiralCount];
  signed char j[kGVspiralCount];
  int count = 0;
  GVspiral() {
    int x = 0, y = 0, dx = 0, dy = -1;
    for (int step = 0; step < kGVspiralSteps && count < kGVspiralCount; step++) {
      if (x >= -kGVspiralHalfI && x <= kGVspiralHalfI && y >= -kGVspiralHalfJ && y <= kGVspiralHalfJ) {
        i[count] = (signed char)x;
        j[count] = (signed char)y;
        count++;
      }
      if (x == y || (x < 0 && x == -y) || (x > 0 && x == 1 - y)) {
        int t = dx;
        dx = -dy;
        dy = t;
      }
      x += dx;
      y += dy;
    }
  }
};

const GVspiral& gvSpiral() {
  static const GVspiral s;
  return s;
}

}  // namespace

void gvSpiralPosition(int k, float sx, float sy, float* x, float* y) {
  const GVspiral& s = gvSpiral();
  float px = 0.0f, py = 0.0f;
  if (k >= 0 && k < s.count) {
    px = (float)s.i[k] * sx;
    py = (float)s.j[k] * sy;
  }
  if (x) *x = px;
  if (y) *y = py;
}

float gvWrap180(float v) {
  // Whole turns at once: "add 360 until inside" is linear in the distance.
  if (!std::isfinite(v)) return v;
  double d = v;
  if (d > 180.0) d -= 360.0 * std::ceil((d - 180.0) / 360.0);
  else if (d < -180.0) d += 360.0 * std::ceil((-180.0 - d) / 360.0);
  return (float)d;
}

// A new pin's place: x, y on its parent's topology; true when it becomes a torus on a ring-like
// parent (topology and geometry 7).
static bool gvPinPlace(GVdata* data, const GVnode* parent, float* px, float* py) {
  GVmap& m = data->map;
  double x = 0.0, y = 0.0;
  bool torus = false;
  if (!parent) {
    float fx, fy;
    gvSpiralPosition(m.nodeRootCount - 5, 7.5f, 7.5f, &fx, &fy);
    x = fx;
    y = fy;
  } else if (parent->topo == kGVtopoGrid) {
    float fx, fy;
    gvSpiralPosition(parent->child_count, 1.0f, 1.0f, &fx, &fy);
    x = fx;
    y = fy;
  } else {
    torus = parent->topo == kGVtopoTorus || parent->topo == kGVtopoPin || parent->topo == kGVtopoRod;
    long long c = parent->child_count;
    x = (double)(c - 1) * -15.0;
    if (c <= 145) {
      y = (double)((c - 1) / 24) * 15.0;
    } else if (c <= 266) {
      x += 15.0;
      y = 75.0 - (double)((c - 2) / 24) * 15.0;
    }
  }
  *px = gvWrap180((float)x);
  *py = gvWrap180((float)y);
  return torus;
}

static void gvPlacePin(GVdata* data, GVnode* n, GVnode* parent) {
  if (gvPinPlace(data, parent, &n->translate[0], &n->translate[1])) {
    n->topo = kGVtopoTorus;
    n->geometry = 7;
  }
}

static void gvOrientChildGrid(GVnode* n, int childNumber) {
  float* r = n->rotate;
  float* t = n->translate;
  switch (childNumber) {
    case 1: r[0] += 90; r[1] += 90; r[2] += 180; break;
    case 2: r[0] += 90; r[2] += 180; break;
    case 3: r[0] += 90; r[1] += 90; r[2] += 180; t[0] += 90; break;
    case 4: r[0] += 90; r[1] += 90; r[2] += 180; t[0] -= 90; break;
    case 5: r[0] += 90; r[2] += 180; t[1] += 90; break;
    case 6: r[0] += 90; r[2] += 180; t[1] -= 90; break;
    case 7: t[2] += 90; break;
    case 8: t[2] -= 90; break;
    default: break;
  }
}

// [SECTION] Node creation

bool gvIsNullNode(GVdata* data, const GVnode* node) {
  data = gvData(data);
  return node && data && data->map.roots && node == data->map.roots[kGVrootNull] && !node->parent;
}

// Takes a just-linked node back out when its type initialiser failed.
static void gvNodeUndoNew(GVdata* data, GVnode* n) {
  GVmap& m = data->map;
  if (n->parent) {
    gvChildRemove(n->parent, n);
  } else {
    gvRootUnlink(data, n);
  }
  m.nodeCount--;
  gvNodeFreeParts(n);
  gvNodeFreeStorage(data, n);
}

// What refuses a new node under parent (each with its line), and room in the parent's child
// array. *underNull: the parent is the null node, which holds no children.
static bool gvNodeNewAllowed(GVdata* data, GVnode* parent, bool* underNull) {
  GVmap& m = data->map;
  // Ids are never reused: once the counter would pass the table, nothing more is created.
  if (m.nodeCount >= kGVnodeMax || m.nodeIdCounter >= kGVnodeMax - 1) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4487 - kGVnodeMax hit: %d max", kGVnodeMax);
    return false;
  }
  if (!m.roots || !m.nodeById) {
    gvPostMsg(data, "err 4491 - scene tables missing, node not created", kGVmsgLevelError);
    return false;
  }
  if (!parent && m.nodeRootCount >= kGVnodeRootMax) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4489 - kGVnodeRootMax hit: %d max", kGVnodeRootMax);
    return false;
  }
  // A link's element 0 is its far end: a child appended there would overwrite it.
  if (parent && parent->type == kGVnodeTypeLink) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4493 - link id: %d cannot hold children", parent->id);
    return false;
  }
  *underNull = parent && gvIsNullNode(data, parent);
  if (parent && !*underNull && parent->child_count >= parent->childCapacity && !gvChildGrow(data, parent))
    return false;
  return true;
}

// The new node's id and its place in the root list or under its parent.
static void gvNodeJoin(GVdata* data, GVnode* n, GVnode* parent, bool underNull) {
  GVmap& m = data->map;
  n->id = ++m.nodeIdCounter;
  if (!parent) {
    gvRootAppend(data, n);
  } else {
    n->parent = parent;
    n->branch_level = parent->branch_level + 1;
    if (!underNull) {  // rows waiting for their parent are held by the id map, not the null node
      parent->child[parent->child_count] = n;
      parent->child_index = parent->child_count;
      parent->child_count++;
    }
  }
  m.nodeCount++;
}

static GVnode* gvNodeMake(GVnode* parent, GVdata* data, int type, bool tag);

GVnode* gvNodeNew(GVnode* parent, GVdata* data, int type) {
  GV_MAIN_THREAD_ONLY("gvNodeNew");
  return gvNodeMake(parent, data, type, true);
}

GVnode* gvNodeNewUntagged(GVnode* parent, GVdata* data, int type) {
  GV_MAIN_THREAD_ONLY("gvNodeNewUntagged");
  return gvNodeMake(parent, data, type, false);
}

static GVnode* gvNodeMake(GVnode* parent, GVdata* data, int type, bool tag) {
  data = gvData(data);
  if (!data) return nullptr;
  GVmap& m = data->map;
  bool underNull = false;
  if (!gvNodeNewAllowed(data, parent, &underNull)) return nullptr;

  GVnode* n = gvNodeAlloc(data);
  if (!n) {
    gvPostMsg(data, "err 4491 - malloc failed, node not created", kGVmsgLevelError);
    return nullptr;
  }
  gvInitNode(n);
  n->type = type;
  gvNodeJoin(data, n, parent, underNull);

  switch (type) {
    case kGVnodeTypeCamera: gvInitNodeCamera(n); break;
    case kGVnodeTypeVideo: gvInitNodeVideo(n); break;
    case kGVnodeType3: gvInitNodeType3(n); break;
    case kGVnodeType4: gvInitNodeType4(n); break;
    case kGVnodeTypeHud: gvInitNodeHud(n); break;
    case kGVnodeTypeLink: gvInitNodeLink(n); break;
    case kGVnodeTypeGrid:
      gvInitNodeGrid(n);
      if (parent && !underNull) gvOrientChildGrid(n, parent->child_count);
      break;
    case kGVnodeTypePin:
      if (gvInitNodePin(n) != 0) {
        gvNodeUndoNew(data, n);
        return nullptr;
      }
      gvPlacePin(data, n, parent);
      break;
    default: break;
  }

  n->worldPos[0] = n->translate[0];
  n->worldPos[1] = n->translate[1];
  n->worldPos[2] = n->translate[2] + 5.0f;
  m.nodeById[n->id] = n;
  gvSetTagOffset(n);
  if (tag && m.hooks.setNodeTag) m.hooks.setNodeTag(n, data);
  return n;
}

static GVnode* gvNodeLinkBuilt(GVnode* parent, GVdata* data, GVnode* n, bool place, bool tag);

GVnode* gvNodeNewBuilt(GVnode* parent, GVdata* data, GVnode* n) {
  GV_MAIN_THREAD_ONLY("gvNodeNewBuilt");
  return gvNodeLinkBuilt(parent, data, n, false, true);
}

GVnode* gvNodeNewBuiltPlaced(GVnode* parent, GVdata* data, GVnode* n) {
  GV_MAIN_THREAD_ONLY("gvNodeNewBuiltPlaced");
  return gvNodeLinkBuilt(parent, data, n, true, true);
}

GVnode* gvNodeNewBuiltUntagged(GVnode* parent, GVdata* data, GVnode* n) {
  GV_MAIN_THREAD_ONLY("gvNodeNewBuiltUntagged");
  return gvNodeLinkBuilt(parent, data, n, true, false);
}

static GVnode* gvNodeLinkBuilt(GVnode* parent, GVdata* data, GVnode* n, bool place, bool tag) {
  data = gvData(data);
  if (!data) return nullptr;
  GVmap& m = data->map;
  bool underNull = false;
  if (!gvNodeNewAllowed(data, parent, &underNull)) return nullptr;
  if (!n) {  // its storage failed off this thread: the same refusal as here
    gvPostMsg(data, "err 4491 - malloc failed, node not created", kGVmsgLevelError);
    return nullptr;
  }
  m.updateRescan = true;  // a new node may move from its first frame on
  gvNodeJoin(data, n, parent, underNull);
  static_cast<GVpin*>(n->data)->id = n->id;
  // What a new pin's place decides where its row does not: the position it is drawn at before
  // its first frame, and the shape of one whose model is not loaded.
  if (place) {
    gvPlacePin(data, n, parent);
    n->worldPos[0] = n->translate[0];
    n->worldPos[1] = n->translate[1];
    n->worldPos[2] = n->translate[2] + 5.0f;
    gvSetTagOffset(n);
  } else {
    float x, y;
    bool torus = gvPinPlace(data, parent, &x, &y);
    if (torus && n->extGeometryId >= kGVgeometryModelFirst) n->geometry = 7;
    n->worldPos[0] = x;
    n->worldPos[1] = y;
    n->worldPos[2] = 5.0f;
  }
  m.nodeById[n->id] = n;
  // The tag is made as for a node just created, before its row's fields were there (the blank
  // box a loader made is filled the same way); no tag where no one makes them, nor where the
  // caller makes it.
  if (!tag || !m.hooks.setNodeTag) {
    free(n->tag);
    n->tag = nullptr;
  } else {
    int64_t recordId = n->record_id;
    int tableId = n->table_id, tagMode = n->tag_mode;
    n->record_id = 0;
    n->table_id = 0;
    n->tag_mode = 0;
    m.hooks.setNodeTag(n, data);
    n->record_id = recordId;
    n->table_id = tableId;
    n->tag_mode = tagMode;
  }
  return n;
}

// [SECTION] Attach and link

bool gvInSubtree(const GVnode* node, const GVnode* top) {
  if (!node || !top) return false;
  // Bounded: a damaged parent chain must not hang the caller.
  for (int steps = 0; node && steps <= kGVnodeMax; steps++, node = node->parent)
    if (node == top) return true;
  return false;
}

bool gvNodeAttach(GVdata* data, GVnode* node, GVnode* parent) {
  GV_MAIN_THREAD_ONLY("gvNodeAttach");
  data = gvData(data);
  if (!node || !parent) {
    gvPostMsg(data, "err 2827 - Cannot attach NULL node", kGVmsgLevelError);
    return false;
  }
  if (parent->type == kGVnodeTypeLink) {
    gvPostMsgf(data, kGVmsgLevelError, "err 2826 - Cannot attach to link id: %d", parent->id);
    return false;
  }
  // A link's own children are never walked, so only other nodes can close a loop.
  if (node->type != kGVnodeTypeLink && gvInSubtree(parent, node)) {
    gvPostMsgf(data, kGVmsgLevelError, "err 2828 - Cannot attach id: %d below itself (id: %d)", node->id, parent->id);
    return false;
  }
  if (parent->child_count >= parent->childCapacity && !gvChildGrow(data, parent)) return false;
  parent->child[parent->child_count++] = node;
  return true;
}

GVnode* gvNodeLink(GVdata* data, GVnode* endB, GVnode* endA) {
  GV_MAIN_THREAD_ONLY("gvNodeLink");
  data = gvData(data);
  // Both ends are checked first so that a refused link leaves no half-made node behind.
  if (!endA || endA->type == kGVnodeTypeLink) {
    gvPostMsg(data, "err 2838 - Could not create link", kGVmsgLevelError);
    return nullptr;
  }
  if (!endB) {
    gvPostMsg(data, "err 2827 - Cannot attach NULL node", kGVmsgLevelError);
    return nullptr;
  }
  if (endB->type == kGVnodeTypeLink) {
    gvPostMsgf(data, kGVmsgLevelError, "err 2826 - Cannot attach to link id: %d", endB->id);
    return nullptr;
  }
  if (endA == endB) {
    gvPostMsgf(data, kGVmsgLevelError, "err 2839 - Cannot link id: %d to itself", endA->id);
    return nullptr;
  }
  GVnode* link = gvNodeNew(endA, data, kGVnodeTypeLink);
  if (!link) {
    gvPostMsg(data, "err 2838 - Could not create link", kGVmsgLevelError);
    return nullptr;
  }
  if (!gvNodeAttach(data, link, endB)) {
    gvNodeRemoveImpl(data, link, true, false, true);
    return nullptr;
  }
  link->parent = endA;
  link->child[0] = endB;
  return link;
}

// [SECTION] Root list

int gvRootListIndex(GVdata* data, const GVnode* root) {
  GVmap& m = data->map;
  if (!root || !m.roots) return -1;
  int hint = root->rootIndex;
  if (hint >= 0 && hint < m.nodeRootCount && m.roots[hint] == root) return hint;
  for (int i = 0; i < m.nodeRootCount; i++)
    if (m.roots[i] == root) return i;
  return -1;
}

bool gvRootAppend(GVdata* data, GVnode* root) {
  GVmap& m = data->map;
  if (m.nodeRootCount >= kGVnodeRootMax) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4489 - kGVnodeRootMax hit: %d max", kGVnodeRootMax);
    return false;
  }
  root->rootIndex = m.nodeRootCount;
  m.roots[m.nodeRootCount++] = root;
  return true;
}

int gvRootUnlink(GVdata* data, GVnode* root) {
  GVmap& m = data->map;
  int r = gvRootListIndex(data, root);
  if (r < 0) return -1;
  int n = m.nodeRootCount;
  for (int i = r; i + 1 < n; i++) {
    m.roots[i] = m.roots[i + 1];
    if (m.roots[i]) m.roots[i]->rootIndex = i;
  }
  m.nodeRootCount = n - 1;
  m.roots[n - 1] = nullptr;
  if (m.activeRootIndex > r) m.activeRootIndex--;
  if (m.currentPinRootIndex > r) m.currentPinRootIndex--;
  return r;
}

// [SECTION] Active node and root index

int gvRootIndex(GVdata* data, const GVnode* node) {
  data = gvData(data);
  if (!data || !node) return 0;
  const GVnode* top = node;
  for (int steps = 0; top->parent && steps <= kGVnodeMax; steps++) top = top->parent;
  int r = gvRootListIndex(data, top);
  return r < 0 ? 0 : r;
}

int gvSetActiveNode(GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!data) return 0;
  GVmap& m = data->map;
  if (!node) node = m.currentCam;
  if (!node) {
    gvPostMsg(data, "Err 6841 - currentCam is NULL", kGVmsgLevelError);
    return 0;
  }
  if (m.active != m.prevActive) m.prevActive = m.active;
  int r = gvRootIndex(data, node);
  switch (node->type) {
    case kGVnodeTypeCamera:
      m.currentCam = node;
      m.active = node;
      break;
    case kGVnodeTypePin:
    case kGVnodeTypeLink:
      m.currentPin = node;
      m.active = node;
      m.currentPinRootIndex = r;
      break;
    case kGVnodeTypeGrid:
      m.currentGrid = node;
      m.active = node;
      break;
    case kGVnodeTypeHud:
      return r;
    default:
      gvPostMsg(data, "Err 6842 - node type unknown", kGVmsgLevelError);
      return r;
  }
  m.activeRootIndex = r;
  return r;
}

// [SECTION] Moving a subtree

static bool gvIsLocked(GVdata* data, const GVnode* node) {
  GVmap& m = data->map;
  if (node->type == kGVnodeTypeHud) return true;
  if (node->parent) return false;
  for (int i = 0; i < kGVrootFirstData && i < m.nodeRootCount; i++)
    if (m.roots[i] == node) return true;
  return false;
}

GVmoveResult gvNodeMove(GVdata* data, GVnode* node, GVnode* parent) {
  GV_MAIN_THREAD_ONLY("gvNodeMove");
  GVmap& m = data->map;
  m.updateRescan = true;  // a new parent topology
  if (gvIsLocked(data, node)) return kGVmoveLocked;
  if (parent && (parent->type == kGVnodeTypeLink || gvIsNullNode(data, parent))) return kGVmoveBadParent;
  if (node->type == kGVnodeTypeLink && (!parent || parent == node->child[0])) return kGVmoveBadParent;

  // One walk up from the new parent finds a loop and tells whether the new place is in a
  // tree of the scene or still waiting under the null node (levels are fixed when it lands).
  const GVnode* top = parent;
  for (int steps = 0; top && steps <= kGVnodeMax; steps++) {
    if (top == node) return kGVmoveLoop;
    if (!top->parent) break;
    top = top->parent;
  }
  bool waiting = top && gvIsNullNode(data, top);
  if (node->parent == parent && (parent || gvRootListIndex(data, node) >= 0)) return kGVmoveDone;

  if (parent) {
    if (parent->child_count >= parent->childCapacity && !gvChildGrow(data, parent)) return kGVmoveNoMemory;
  } else if (m.nodeRootCount >= kGVnodeRootMax) {
    return kGVmoveNoMemory;
  }

  // Out of the old place (a link only leaves end A; it stays in end B's array).
  if (node->parent) gvChildRemove(node->parent, node);
  else gvRootUnlink(data, node);

  if (parent) {
    node->parent = parent;
    parent->child[parent->child_count] = node;
    parent->child_index = parent->child_count;
    parent->child_count++;
  } else {
    node->parent = nullptr;
    gvRootAppend(data, node);
  }
  if (waiting) node->branch_level = parent->branch_level + 1;
  else gvSetBranchLevels(node);

  // The moved subtree may hold the active node or the current pin.
  if (m.active && m.active->type != kGVnodeTypeHud) m.activeRootIndex = gvRootIndex(data, m.active);
  if (m.currentPin) m.currentPinRootIndex = gvRootIndex(data, m.currentPin);
  return kGVmoveDone;
}

bool gvNodeReparent(GVdata* data, GVnode* node, GVnode* parent) {
  data = gvData(data);
  if (!data) return false;
  if (!node) {
    gvPostMsg(data, "err 2829 - Cannot move NULL node", kGVmsgLevelError);
    return false;
  }
  switch (gvNodeMove(data, node, parent)) {
    case kGVmoveDone:
      return true;
    case kGVmoveLocked:
      gvPostMsgf(data, kGVmsgLevelError, "err 2829 - id: %d  type: %d Locked - Move Disabled", node->id, node->type);
      return false;
    case kGVmoveBadParent:
      gvPostMsgf(data, kGVmsgLevelError, "err 2829 - id: %d cannot be moved under id: %d", node->id, parent ? parent->id : 0);
      return false;
    case kGVmoveLoop:
      gvPostMsgf(data, kGVmsgLevelError, "warn 2830 - id: %d under id: %d would close a loop, not moved", node->id,
                 parent ? parent->id : 0);
      return false;
    case kGVmoveNoMemory:
      return false;
  }
  return false;
}
