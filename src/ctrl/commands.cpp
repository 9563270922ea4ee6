// The command dispatcher: routing by code, the selection rule and the main-thread hand-over.
//
// [SECTION] Modifiers
// [SECTION] Routing
// [SECTION] Selection rule
#include <cstdio>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "ctrl/commands.h"
#include "ctrl/ctrl_internal.h"
#include "ctrl/keyboard.h"
#include "scene/scene.h"

// [SECTION] Modifiers

bool gvCmdShift(GVdata* data) { return (gvData(data)->ctrl.cmdMods & kGVmodShift) != 0; }
bool gvCmdAlt(GVdata* data) { return (gvData(data)->ctrl.cmdMods & kGVmodAlt) != 0; }
bool gvCmdCtrl(GVdata* data) { return (gvData(data)->ctrl.cmdMods & kGVmodCtrl) != 0; }

void gvAxesText(const int axes[3], char* out, int outSize) {
  char letters[4] = {};
  int n = 0;
  if (axes[0]) letters[n++] = 'X';
  if (axes[1]) letters[n++] = 'Y';
  if (axes[2]) letters[n++] = 'Z';
  snprintf(out, (size_t)outSize, "axes: %s", n ? letters : "None");
}

// [SECTION] Routing

static bool gvIsAppCode(int code) { return (code >= 1 && code <= 16) || code == 18 || code == 19 || code == 21 || code == 22; }

static bool gvIsViewCode(int code) {
  switch (code) {
    case kGVcmdConsole: case kGVcmdHudLevel: case 4306: case kGVcmdBackground: case kGVcmdChannelPause:
    case kGVcmdNormalize: case kGVcmdShadeModel: case kGVcmdAlphaMode: case kGVcmdFullscreen:
    case kGVcmdSubsample:
      return true;
    default:
      return false;
  }
}

static bool gvIsNodeCode(int code) {
  return (code >= 4244 && code <= 4255) || code == 4257 || (code >= 4259 && code <= 4263) ||
         (code >= 4265 && code <= 4270) || code == kGVcmdAxes || code == kGVcmdToolNext || code == kGVcmdToolPrev;
}

void gvApplyToDataTrees(int code, GVdata* data) {
  GVmap& m = data->map;
  GVnode* before = m.active;
  GVnode* prevBefore = m.prevActive;
  for (int i = kGVrootFirstData; i < m.nodeRootCount; i++) gvApplyToTree(code, m.roots[i], data);
  data->io.cmdNodeCount = 0;
  // The walk moved the active node field from node to node; the command itself changes
  // neither the active node nor the one remembered before it.
  if (before) gvSetActiveNode(before, data);
  m.active = before;
  m.prevActive = prevBefore;
}

// A per-node command: over every data tree when the selection is in play, else on the active node.
static void gvPerNode(int code, GVdata* data) {
  GVmap& m = data->map;
  GVnode* a = m.active;
  bool onSelection =
      (a && a->selected && m.activeRootIndex >= kGVrootFirstData) || data->io.mouse.tool == kGVtoolSelect;
  if (onSelection) gvApplyToDataTrees(code, data);
  else gvApplyToNode(code, a, data);
}

static void gvCtrlRoute(int code, GVdata* data) {
  if (gvIsAppCode(code)) gvCmdApp(code, data);
  else if (gvIsViewCode(code)) gvCmdView(code, data);
  else if (gvIsNodeCode(code)) gvCmdNode(code, data);
  else if (code >= kGVcmdDemoGlyph && code <= kGVcmdDemoLast) gvCmdDemo(code, data);
  else gvPerNode(code, data);
}

void gvCtrlCommandMods(int code, int mods, GVdata* data) {
  data = gvData(data);
  if (!data || !gvCtrlReady) {
    gvTermWrite("err 6238 -  gvCtrlCommand called before initialized\n");
    return;
  }
  if (!gvIsMainThread()) {
    gvCtrlCommandPost(data, code, mods);
    return;
  }
  GVctrl& c = data->ctrl;
  // Commands issued by a command (demos, clear-all) run with the modifiers of the outer one.
  int savedMods = c.cmdMods;
  if (c.cmdDepth == 0) c.cmdMods = mods;
  c.cmdDepth++;
  gvCtrlRoute(code, data);
  c.cmdDepth--;
  c.cmdMods = savedMods;
}

void gvCtrlCommand(int code, GVdata* data) {
  data = gvData(data);
  if (data && !gvIsMainThread()) {
    // The keyboard belongs to the main thread: a network command carries no modifiers.
    gvCtrlCommandPost(data, code, 0);
    return;
  }
  gvCtrlCommandMods(code, gvKeyMods(data), data);
}

bool gvCtrlCommandPost(GVdata* data, int code, int mods) {
  data = gvData(data);
  if (!data) return false;
  return gvMainPost(data, [code, mods](GVdata* d) { gvCtrlCommandMods(code, mods, d); });
}

// [SECTION] Selection rule

void gvApplyToNode(int code, GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!node) {
    gvPostMsgf(data, kGVmsgLevelError, "err 6239 - command %d: no active node", code);
    return;
  }
  if (code >= kGVcmdSelect && code <= kGVcmdSelectToggle) {
    gvCmdNode(code, data);
  } else if (code >= kGVcmdMoveXPos && code <= kGVcmdScaleRateStop) {
    gvCmdNavigate(code, node, data);
  } else if (code == kGVcmdTagMode || code == kGVcmdChannelPrev || code == kGVcmdChannelNext ||
             code == kGVcmdColorNext || code == kGVcmdColorPrev || code == kGVcmdAlphaUp ||
             code == kGVcmdAlphaDown || (code >= kGVcmdTextureNext && code <= kGVcmdUpperLimitOff) ||
             code == kGVcmdRatio) {
    gvCmdProperty(code, node, data);
  }
}

// What the selection rule does at one node once its children are done.
static void gvApplyAtNode(int code, GVnode* node, GVdata* data) {
  data->io.cmdNodeCount++;
  int tool = data->io.mouse.tool;
  if (tool == kGVtoolTextTag) {
    if (code == kGVcmdDeselect) {
      node->tag_mode = 0;
    } else {
      node->tag_mode++;
      if (node->tag_mode >= 7) node->tag_mode = 1;
    }
    if (data->map.hooks.setNodeTag) data->map.hooks.setNodeTag(node, data);
    return;
  }
  if (tool == kGVtoolHide) {
    node->hide = (code == kGVcmdDeselect && node->branch_level >= 2) ? 1 : 0;
    return;
  }
  if (node->selected || code == kGVcmdSelect || code == kGVcmdDeselect) {
    data->map.active = node;
    gvApplyToNode(code, node, data);
  }
}

// A link sits in the child arrays of both its ends; it is visited from end A only.
static bool gvSkipChild(const GVnode* parent, const GVnode* child) {
  return !child || (child->type == kGVnodeTypeLink && child->child && child->child[0] == parent);
}

void gvApplyToTree(int code, GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!data || !node) return;
  std::vector<GVcmdWalk>& stack = data->ctrl.walk;
  stack.clear();
  stack.push_back({node, 0});
  // A tree is never deeper than the scene has nodes: deeper means a damaged child array
  // pointing back up, and the walk stops instead of running forever.
  size_t depthMax = (size_t)(data->map.nodeCount > 0 ? data->map.nodeCount : 0) + 1;
  while (!stack.empty()) {
    GVcmdWalk& top = stack.back();
    GVnode* n = top.node;
    if (n->type != kGVnodeTypeLink && top.next < n->child_count) {
      GVnode* child = n->child[top.next++];
      if (gvSkipChild(n, child)) continue;
      if (stack.size() >= depthMax) {
        gvPostMsgf(data, kGVmsgLevelError, "err 6241 - tree below id: %d loops back, command %d stopped", node->id, code);
        stack.clear();
        return;
      }
      stack.push_back({child, 0});
      continue;
    }
    stack.pop_back();
    gvApplyAtNode(code, n, data);
  }
}
