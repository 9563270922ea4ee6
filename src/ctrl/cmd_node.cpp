// Node navigation and selection: new and delete, stepping through siblings and roots, child
// and parent, the camera, grid and glyph modes, select-all and clear-all, highlight, axes and
// the tool cycle.
//
// [SECTION] Helpers
// [SECTION] New and delete
// [SECTION] Siblings, roots, child and parent
// [SECTION] Camera, grid and glyph modes
// [SECTION] Selection of everything
// [SECTION] The handler
#include "core/data.h"
#include "core/msg.h"
#include "ctrl/commands.h"
#include "ctrl/ctrl_internal.h"
#include "ctrl/mouse.h"
#include "render/camera.h"
#include "scene/scene.h"

// Caps the count of shifted presses that gvCmdStep squares: 46340 squared is 2147395600, while
// 46341 squared would pass the largest 32-bit int, 2147483647.
constexpr int kGVstepRepeatMax = 46340;  // its square still fits an int

// [SECTION] Helpers

int gvChildPosition(const GVnode* parent, const GVnode* child) {
  // Null on either side gives the same -1 as a child that is not in the list, so gvNextSibling can
  // hand in the null parent of a root without a check of its own.
  if (!parent || !child) return -1;
  for (int i = 0; i < parent->child_count; i++)
    if (parent->child[i] == child) return i;
  return -1;
}

// Shared last step of the navigation commands. A null node is ignored, so callers may pass an
// empty child slot or a missing current camera straight in. The tool text is refreshed after the
// active node has changed, and the camera target is set for every type but a camera.
void gvCmdMakeActive(GVnode* node, GVdata* data) {
  if (!node) return;
  gvSetActiveNode(node, data);
  gvCtrlToolText(data);
  if (node->type != kGVnodeTypeCamera) gvSetCameraTarget(data);
}

// The child navigation moves to; a link's element 0 is its far end, not a child.
static GVnode* gvCurrentChild(const GVnode* n) {
  if (!n || n->type == kGVnodeTypeLink) return nullptr;
  // The index is a remembered position that may no longer fit the child list, so it is checked
  // before use. The slot it names can itself be null, and callers treat that like having no child.
  int i = n->child_index;
  if (i < 0 || i >= n->child_count) return nullptr;
  return n->child[i];
}

// The second modulo brings a negative remainder back into range: -1 with a count of 5 gives -1,
// then 4, then 4. The count must not be zero, so callers return early on a node without children.
static int gvWrapIndex(int i, int count) { return ((i % count) + count) % count; }

// Takes a long long because an index plus a squared step can pass the range of int; the value is
// narrowed after it has been brought between lo and hi.
static int gvClampIndex(long long i, int lo, int hi) { return (int)(i < lo ? lo : i > hi ? hi : i); }

// [SECTION] New and delete

GVnode* gvNewRootGlyph(GVdata* data) {
  // A root glyph is a root pin with one child pin. It is built as a unit: the caller gets both
  // nodes or null, and has to make the root active itself.
  GVnode* root = gvNodeNew(nullptr, data, kGVnodeTypePin);
  if (!root) return nullptr;
  if (!gvNodeNew(root, data, kGVnodeTypePin)) {
    // Without its child the root would be left behind as half a glyph, so it is taken out again
    // before the failure is reported.
    gvNodeRemove(true, root, data);
    return nullptr;
  }
  return root;
}

static void gvPostNewNode(GVdata* data, const char* prefix, const GVnode* n) {
  // Levels are shown counting from 1, so a root with branch_level 0 reads as level 1.
  gvPostMsgf(data, kGVmsgLevelStatus, "%sid: %-7d level: %d", prefix, n->id, n->branch_level + 1);
}

static const char* gvNewPrefix(int type) {
  switch (type) {
    case kGVnodeTypeCamera: return "New camera ";
    case kGVnodeTypeGrid: return "New grid ";
    default: return "New pin ";
  }
}

static void gvCmdNew(GVdata* data) {
  GVmap& m = data->map;
  bool shift = gvCmdShift(data);
  GVnode* a = m.active;
  // With no data root yet, the command starts the first glyph whatever is active, even a camera or
  // a grid.
  if (m.nodeRootCount <= kGVrootFirstData) {
    GVnode* root = gvNewRootGlyph(data);
    if (!root) return;
    gvCmdMakeActive(root, data);
    gvPostNewNode(data, "New pin ", root);
    return;
  }
  if (!a) {
    gvPostMsg(data, "err 6243 - new node: no active node", kGVmsgLevelError);
    return;
  }
  switch (a->type) {
    case kGVnodeTypeCamera:
    case kGVnodeTypeGrid: {
      // At level 1 a plain press adds a sibling under the same parent, while Shift adds a child of
      // the active node. From the root or from a deeper level the new node is a child either way.
      GVnode* parent = (a->branch_level == 1 && !shift && a->parent) ? a->parent : a;
      GVnode* n = gvNodeNew(parent, data, a->type);
      if (!n) return;
      gvCmdMakeActive(n, data);
      gvPostNewNode(data, gvNewPrefix(a->type), n);
      return;
    }
    case kGVnodeTypePin: {
      // The pin grows a child if it is itself a child, if Shift is held, or if it is a root with
      // no children yet. A plain press on a root that already has children starts a separate root
      // glyph instead, and that one becomes active.
      if (a->parent || shift || a->child_count == 0) {
        GVnode* n = gvNodeNew(a, data, kGVnodeTypePin);  // stays in the background
        if (!n) return;
        gvSetCameraTarget(data);
        gvPostNewNode(data, "New pin ", n);
      } else {
        GVnode* root = gvNewRootGlyph(data);
        if (!root) return;
        gvCmdMakeActive(root, data);
        gvPostNewNode(data, "New pin ", root);
      }
      return;
    }
    default:
      // Other node types get no new node; the message just gives the id and level of the active
      // one.
      gvPostNewNode(data, "", a);
      return;
  }
}

static void gvCmdDelete(GVdata* data) {
  GVnode* a = data->map.active;
  if (!a) {
    gvPostMsg(data, "err 8552 - gvNodeRemove, NULL node", kGVmsgLevelError);
    return;
  }
  // The local pointer must not be used after this call. The two refreshes below take only data, so
  // they work from whatever the deletion left active.
  gvNodeDelete(data, a);
  gvCtrlToolText(data);
  gvSetCameraTarget(data);
}

// [SECTION] Siblings, roots, child and parent

static void gvCmdStep(int dir, GVdata* data) {
  GVmap& m = data->map;
  GVkeyboard& kb = data->io.keyboard;
  GVnode* a = m.active;
  if (!a) return;
  bool shift = gvCmdShift(data);
  long long step = 1;
  // Shifted steps accelerate with the square of the press count: 1, 4, 9, 16. From child 0 of 100
  // the active position goes 1, 5, 14, 30 and so on until it is held at 99. One unshifted step
  // resets the count.
  if (shift) {
    if (kb.stepRepeat < kGVstepRepeatMax) kb.stepRepeat++;
    step = (long long)kb.stepRepeat * kb.stepRepeat;
  } else {
    kb.stepRepeat = 0;
  }

  GVnode* target = nullptr;
  if (!a->parent) {
    int r = m.activeRootIndex;
    if (r < kGVrootFirstData) {
      // Roots below the first data root are not stepped through; either direction goes to the
      // root's current child, and nothing changes if it has none.
      target = gvCurrentChild(a);
    } else {
      int last = m.nodeRootCount - 1;
      if (last < kGVrootFirstData) return;
      // A shifted step stops at the first or last data root, whereas the plain step below wraps
      // around between them.
      if (shift) r = gvClampIndex((long long)r + dir * step, kGVrootFirstData, last);
      else r = r + dir > last ? kGVrootFirstData : r + dir < kGVrootFirstData ? last : r + dir;
      target = m.roots[r];
    }
  } else {
    GVnode* p = a->parent;
    int n = p->child_count;
    if (n <= 0) return;
    // Start from where the active node really is: a pick does not move the parent's index.
    int i = gvChildPosition(p, a);
    // If the parent does not list the active node, its remembered index is the best starting point
    // left.
    if (i < 0) i = p->child_index;
    if (shift) i = gvClampIndex((long long)i + dir * step, 0, n - 1);
    else i = gvWrapIndex(i + dir, n);
    // The parent remembers the new position, so going up and then down again returns to this
    // child.
    p->child_index = i;
    target = p->child[i];
  }
  gvCmdMakeActive(target, data);
}

static void gvCmdChildNode(GVdata* data) {
  GVmap& m = data->map;
  GVnode* a = m.active;
  if (!a) return;
  GVnode* c = gvCurrentChild(a);
  if (!c) {
    gvPostMsg(data, "err 3582 - child node is NULL", kGVmsgLevelError);
    return;
  }
  if (gvCmdShift(data)) {
    // Follows each node's remembered child down to the end of the branch. The bound by node count
    // ends the walk even if the links were to form a loop.
    for (int steps = 0; gvCurrentChild(c) && steps <= m.nodeCount; steps++) c = gvCurrentChild(c);
  }
  gvCmdMakeActive(c, data);
}

static void gvCmdParentNode(GVdata* data) {
  GVmap& m = data->map;
  GVnode* a = m.active;
  if (!a) return;
  bool shift = gvCmdShift(data);
  if (!a->parent) {
    gvPostMsg(data, shift ? "err 3584 - parent node has NULL parent" : "err 3585 - parent node has NULL parent", kGVmsgLevelError);
    return;
  }
  GVnode* p = a->parent;
  if (shift) {
    // Shift climbs to the root of the tree, with the same guard against a loop as in
    // gvCmdChildNode.
    for (int steps = 0; p->parent && steps <= m.nodeCount; steps++) p = p->parent;
  }
  gvCmdMakeActive(p, data);
}

// [SECTION] Camera, grid and glyph modes

// The preset a camera was made with: 0 for the root camera, 1, 2, 3 for its children in order.
static int gvCameraPresetOf(const GVnode* cam) {
  if (!cam->parent) return 0;
  int i = gvChildPosition(cam->parent, cam);
  // Child position 0 maps to preset 1; the parent's remembered index stands in when the camera is
  // not found in the list.
  return (i < 0 ? cam->parent->child_index : i) + 1;
}

// The next sibling of n of the same type, or null after the last one.
static GVnode* gvNextSibling(GVnode* n) {
  GVnode* p = n->parent;
  int i = gvChildPosition(p, n);
  if (i < 0) return nullptr;
  for (int k = i + 1; k < p->child_count; k++) {
    if (p->child[k] && p->child[k]->type == n->type) {
      // Recording the position here keeps later child and sibling navigation in step with the node
      // that is about to become active.
      p->child_index = k;
      return p->child[k];
    }
  }
  return nullptr;
}

// The first child of n of the given type, or null.
static GVnode* gvFirstChildOfType(GVnode* n, int type) {
  for (int k = 0; k < n->child_count; k++) {
    if (n->child[k] && n->child[k]->type == type) {
      n->child_index = k;
      return n->child[k];
    }
  }
  return nullptr;
}

static void gvCmdCameraMode(GVdata* data) {
  GVmap& m = data->map;
  GVmouse& mouse = data->io.mouse;
  bool shift = gvCmdShift(data);
  mouse.tool = kGVtoolMove;
  if (mouse.pick_mode != kGVpickCamera) {
    mouse.pick_mode = kGVpickCamera;
    gvPostMsg(data, "mode: Camera", kGVmsgLevelStatus);
  }
  GVnode* camRoot = m.nodeRootCount > kGVrootCamera ? m.roots[kGVrootCamera] : nullptr;
  GVnode* a = m.active;
  GVnode* target = nullptr;
  const char* prefix = "";
  // Inside the camera tree repeated presses walk the root, its child cameras in order, then the
  // root again: with children A and B that is root, A, B, root. Shift stays on the active camera
  // and resets it to its preset.
  if (a && m.activeRootIndex == kGVrootCamera) {
    if (shift) {
      gvSetCameraPreset(a, gvCameraPresetOf(a));
      prefix = "Reset ";
      target = a;
    } else if (a == camRoot) {
      target = gvFirstChildOfType(a, kGVnodeTypeCamera);
      if (!target) target = camRoot;
    } else if (a->parent) {
      target = gvNextSibling(a);
      if (!target) target = camRoot;
    } else {
      target = camRoot;
      gvPostMsg(data, "Select auxillary root", kGVmsgLevelStatus);
    }
  } else {
    // Coming from another tree, the first press returns to the current camera instead of
    // advancing; with Shift that camera is also reset.
    target = m.currentCam;
    if (!target) {
      target = camRoot;
      gvPostMsg(data, "err 7289 - currentCam is NULL", kGVmsgLevelError);
    }
    if (target && shift) {
      gvSetCameraPreset(target, gvCameraPresetOf(target));
      prefix = "Reset ";
    }
  }
  gvCtrlToolText(data);
  if (!target) return;
  gvCmdMakeActive(target, data);
  gvPostMsgf(data, kGVmsgLevelStatus, "%scamera id: %d", prefix, target->id);
}

static void gvCmdGridMode(GVdata* data) {
  GVmap& m = data->map;
  GVmouse& mouse = data->io.mouse;
  if (mouse.pick_mode != kGVpickGrid) {
    mouse.pick_mode = kGVpickGrid;
    gvPostMsg(data, "mode: Grid", kGVmsgLevelStatus);
    gvCtrlToolText(data);
  }
  GVnode* mainGrid = m.nodeRootCount > kGVrootGrid ? m.roots[kGVrootGrid] : nullptr;
  GVnode* a = m.active;
  GVnode* target = nullptr;
  const char* prefix = "";
  // The same walk as in gvCmdCameraMode, but over the grids and without a Shift variant.
  if (a && m.activeRootIndex == kGVrootGrid) {
    if (a == mainGrid) {
      target = gvFirstChildOfType(a, kGVnodeTypeGrid);
      if (!target) target = mainGrid;
    } else if (a->parent) {
      target = gvNextSibling(a);
      if (!target) target = mainGrid;
    } else {
      target = mainGrid;
      prefix = "Select root ";
    }
  } else {
    // From outside the grid tree the first press goes back to the grid last in use, or to the main
    // grid if there is none.
    target = m.currentGrid ? m.currentGrid : mainGrid;
  }
  if (!target) return;
  gvCmdMakeActive(target, data);
  gvPostMsgf(data, kGVmsgLevelStatus, "%sgrid id: %d", prefix, target->id);
}

static void gvCmdGlyphMode(GVdata* data) {
  GVmap& m = data->map;
  GVmouse& mouse = data->io.mouse;
  int dir = gvCmdShift(data) ? -1 : 1;
  if (mouse.pick_mode != kGVpickPin) {
    mouse.pick_mode = kGVpickPin;
    gvPostMsg(data, "mode: Glyph", kGVmsgLevelStatus);
    gvCtrlToolText(data);
  }
  // There is no glyph to go to without a data root, so the current camera becomes active.
  if (m.nodeRootCount <= kGVrootFirstData) {
    gvCmdMakeActive(m.currentCam, data);
    return;
  }
  GVnode* a = m.active;
  GVnode* target = nullptr;
  if (!a || m.activeRootIndex < kGVrootFirstData) {
    // Coming from a camera or grid tree returns to the current pin without stepping; Shift makes
    // no difference to this first press.
    target = m.currentPin ? m.currentPin : m.roots[kGVrootFirstData];
  } else if (a->parent) {
    GVnode* p = a->parent;
    if (p->child_count <= 0) return;  // a row still waiting for its parent while a table loads
    int i = gvChildPosition(p, a);
    if (i < 0) i = p->child_index;
    // Wraps at both ends: with 4 children, a step back from 0 lands on 3 and a step forward from 3
    // lands on 0.
    i = gvWrapIndex(i + dir, p->child_count);
    p->child_index = i;
    target = p->child[i];
  } else {
    int last = m.nodeRootCount - 1;
    // Only one of the two wraps below can apply, and with a single data root both lead back to
    // that same root.
    int r = m.activeRootIndex + dir;
    if (r > last) r = kGVrootFirstData;
    if (r < kGVrootFirstData) r = last;
    target = m.roots[r];
  }
  gvCmdMakeActive(target, data);
}

// [SECTION] Selection of everything

static void gvHideByLevel(GVnode* n, GVdata* data) {
  if (n->type != kGVnodeTypePin) return;
  int level = data->io.hideLevel;
  // A negative level hides nothing. Level 2 hides pins whose branch_level is 2 or more, and deeper
  // or shallower pins are rewritten on each pass, so a lower level shown before is undone.
  n->hide = (level >= 0 && n->branch_level >= level) ? 1 : 0;
}

static void gvTagOff(GVnode* n, GVdata* data) {
  if (n->type != kGVnodeTypePin) return;
  // The mode is cleared first so that the hook, if one is set, sees the node with its tag already
  // off.
  n->tag_mode = 0;
  if (data->map.hooks.setNodeTag) data->map.hooks.setNodeTag(n, data);
}

static void gvSelectPin(GVnode* n, GVdata* data) {
  (void)data;
  // Selecting everything touches pins alone, while gvDeselect clears the flag on whichever node
  // the traversal reaches.
  if (n->type == kGVnodeTypePin) n->selected = 1;
}

static void gvDeselect(GVnode* n, GVdata* data) {
  (void)data;
  n->selected = 0;
}

static void gvCmdSelectAll(GVdata* data) {
  GVmap& m = data->map;
  int tool = data->io.mouse.tool;
  if (tool == kGVtoolHide) {
    // A reference, because gvHideByLevel reads the stored level during the traversal. The level
    // runs 4, 3, 2, 1, 0, -1 and back to 4, where -1 shows all pins. The message counts levels
    // from 1, so "> 2" matches branch_level 2 and up.
    int& level = data->io.hideLevel;
    level--;
    if (level < -1) level = 4;
    gvTraverse(data, gvHideByLevel);
    gvPostMsgf(data, kGVmsgLevelStatus, "Hide level > %d", level);
  } else if (tool == kGVtoolTextTag) {
    gvTraverse(data, gvTagOff);
    gvPostMsg(data, "Toggle ALL Text Tags", kGVmsgLevelStatus);
  } else {
    // The toggle belongs to the map, not to the nodes: it alternates between selecting and
    // clearing without looking at what is selected now.
    m.selectToggle = !m.selectToggle;
    gvTraverse(data, m.selectToggle ? gvSelectPin : gvDeselect);
    gvPostMsg(data, "Select ALL", kGVmsgLevelStatus);
  }
}

static void gvCmdClearAll(GVdata* data) {
  gvApplyToDataTrees(kGVcmdDeselect, data);
  int tool = data->io.mouse.tool;
  if (tool == kGVtoolHide) gvPostMsg(data, "Show ALL Nodes", kGVmsgLevelStatus);
  else if (tool == kGVtoolTextTag) gvPostMsg(data, "Hide ALL Text Tags", kGVmsgLevelStatus);
}

static void gvCmdAxesCycle(GVdata* data) {
  // These flags also choose the axes that the segment, limit and scale rate commands in
  // gvCmdProperty and gvCmdNavigate act on.
  int* ax = data->io.window.axes;
  bool x = ax[0], y = ax[1], z = ax[2];
  // XYZ -> XY -> X -> Y -> Z -> XYZ; a set reached otherwise (HUD buttons) restarts at XYZ.
  if (x && y && z) ax[0] = 1, ax[1] = 1, ax[2] = 0;
  else if (x && y && !z) ax[0] = 1, ax[1] = 0, ax[2] = 0;
  else if (x && !y && !z) ax[0] = 0, ax[1] = 1, ax[2] = 0;
  else if (!x && y && !z) ax[0] = 0, ax[1] = 0, ax[2] = 1;
  else ax[0] = 1, ax[1] = 1, ax[2] = 1;
  char text[32];
  gvAxesText(ax, text, sizeof text);
  gvPostMsg(data, text, kGVmsgLevelStatus);
}

static void gvCmdToolStep(int dir, GVdata* data) {
  int& tool = data->io.mouse.tool;
  tool += dir;
  if (tool < kGVtoolSelect) tool = kGVtoolCount;
  if (tool > kGVtoolCount) tool = kGVtoolSelect;
  gvCtrlToolText(data);
}

// [SECTION] The handler

void gvCmdNode(int code, GVdata* data) {
  data = gvData(data);
  GVmap& m = data->map;
  // In camera pick mode the arrow keys steer the active camera.
  if (data->io.mouse.pick_mode == kGVpickCamera && code >= kGVcmdNext && code <= kGVcmdParentUp) {
    // The offset within the arrow codes is carried over to the turn codes, so both ranges must
    // keep the same order. gvCmdNavigate ignores a null node, and in this mode also any node but
    // the current camera.
    gvCmdNavigate(code - kGVcmdNext + kGVcmdTurnYNeg, m.active, data);
    return;
  }
  switch (code) {
    case kGVcmdNew: gvCmdNew(data); break;
    case kGVcmdDelete: gvCmdDelete(data); break;
    case kGVcmdNext: gvCmdStep(1, data); break;
    case kGVcmdPrev: gvCmdStep(-1, data); break;
    case kGVcmdChild: gvCmdChildNode(data); break;
    case kGVcmdParent: gvCmdParentNode(data); break;
    case kGVcmdCamera: gvCmdCameraMode(data); break;
    case kGVcmdGrid: gvCmdGridMode(data); break;
    case kGVcmdGlyph: gvCmdGlyphMode(data); break;
    case kGVcmdSelect:
      if (m.active) m.active->selected = 1;
      break;
    case kGVcmdDeselect:
      if (m.active) m.active->selected = 0;
      break;
    case kGVcmdSelectToggle:
      if (m.active) m.active->selected = !m.active->selected;
      break;
    case kGVcmdSelectAll: gvCmdSelectAll(data); break;
    case kGVcmdClearAll: gvCmdClearAll(data); break;
    case kGVcmdHighlight: {
      int& h = data->io.window.highlightSelection;
      h = !h;
      gvPostMsg(data, h ? "Highlight Selection: ON" : "Highlight Selection: OFF", kGVmsgLevelStatus);
      break;
    }
    case kGVcmdAxes: gvCmdAxesCycle(data); break;
    case kGVcmdToolNext: gvCmdToolStep(gvCmdShift(data) ? -1 : 1, data); break;
    case kGVcmdToolPrev: gvCmdToolStep(-1, data); break;
    default:  // the arrow releases outside camera pick mode, and the unused codes of the range
      break;
  }
}
