// The command dispatcher: routing by code, the selection rule and the main-thread hand-over.
//
// [SECTION] Modifiers
// [SECTION] The command table
// [SECTION] Routing
// [SECTION] Selection rule
#include <cstdio>
#include <strings.h>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "ctrl/commands.h"
#include "ctrl/ctrl_internal.h"
#include "ctrl/keyboard.h"
#include "scene/scene.h"
#include "scene/walk.h"

// [SECTION] Modifiers

bool gvCmdShift(GVdata* data) { return (gvData(data)->ctrl.cmdMods & kGVmodShift) != 0; }
// These tests read cmdMods, set by gvCtrlCommandMods, and not the live keyboard, so a handler sees
// the modifiers its command was given. The bits combine: 5 is Shift (1) with Alt (4), and Ctrl (2)
// then reads false.
bool gvCmdAlt(GVdata* data) { return (gvData(data)->ctrl.cmdMods & kGVmodAlt) != 0; }
bool gvCmdCtrl(GVdata* data) { return (gvData(data)->ctrl.cmdMods & kGVmodCtrl) != 0; }

// Collects the letters of the nonzero flags in X, Y, Z order, so {1, 0, 1} gives "axes: XZ". The
// zero-filled buffer ends the string after the last letter, and snprintf cuts the text to outSize
// bytes, terminator included.
void gvAxesText(const int axes[3], char* out, int outSize) {
  char letters[4] = {};
  int n = 0;
  if (axes[0]) letters[n++] = 'X';
  if (axes[1]) letters[n++] = 'Y';
  if (axes[2]) letters[n++] = 'Z';
  snprintf(out, (size_t)outSize, "axes: %s", n ? letters : "None");
}

// [SECTION] The command table

static constexpr GVcmdEntry kGVcmdTable[] = {
    {kGVcmdFileOpenDialog, kGVcmdFamilyApp, "FileOpenDialog"},
    {kGVcmdFileLoadDialog, kGVcmdFamilyApp, "FileLoadDialog"},
    {kGVcmdFileSaveDialog, kGVcmdFamilyApp, "FileSaveDialog"},
    {kGVcmdSaveTimestamped, kGVcmdFamilyApp, "SaveTimestamped"},
    {kGVcmdSaveDialog, kGVcmdFamilyApp, "SaveDialog"},
    {kGVcmdChannelMap, kGVcmdFamilyApp, "ChannelMap"},
    {kGVcmdFileSaveDialog2, kGVcmdFamilyApp, "FileSaveDialog2"},
    {kGVcmdScreenshot, kGVcmdFamilyApp, "Screenshot", kGVcmdTouchView},
    {kGVcmdSet1, kGVcmdFamilyApp, "Set1"},
    {kGVcmdSet2, kGVcmdFamilyApp, "Set2"},
    {kGVcmdSet3, kGVcmdFamilyApp, "Set3"},
    {kGVcmdSelectAllHint, kGVcmdFamilyApp, "SelectAllHint", kGVcmdTouchView},
    {kGVcmdFileViz, kGVcmdFamilyApp, "FileViz"},
    {kGVcmdGitViz, kGVcmdFamilyApp, "GitViz"},
    {kGVcmdWebViz, kGVcmdFamilyApp, "WebViz", kGVcmdTouchView},
    {kGVcmdOpenRecord, kGVcmdFamilyApp, "OpenRecord"},
    {kGVcmdSpare18, kGVcmdFamilyApp, "Spare18", kGVcmdTouchView},
    {kGVcmdSpare19, kGVcmdFamilyApp, "Spare19", kGVcmdTouchView},
    {kGVcmdConsole, kGVcmdFamilyView, "Console", kGVcmdTouchView},
    {kGVcmdDatabase, kGVcmdFamilyApp, "Database"},
    {kGVcmdDatabaseUpdate, kGVcmdFamilyApp, "DatabaseUpdate"},
    {kGVcmdHudLevel, kGVcmdFamilyView, "HudLevel", kGVcmdTouchView},
    {kGVcmdTagMode, kGVcmdFamilyProperty, "TagMode"},
    {kGVcmdNew, kGVcmdFamilyNode, "New"},
    {kGVcmdDelete, kGVcmdFamilyNode, "Delete"},
    {kGVcmdNext, kGVcmdFamilyNode, "Next", kGVcmdTouchSteer},
    {kGVcmdNextUp, kGVcmdFamilyNode, "NextUp", kGVcmdTouchSteer},
    {kGVcmdPrev, kGVcmdFamilyNode, "Prev", kGVcmdTouchSteer},
    {kGVcmdPrevUp, kGVcmdFamilyNode, "PrevUp", kGVcmdTouchSteer},
    {kGVcmdChild, kGVcmdFamilyNode, "Child", kGVcmdTouchSteer},
    {kGVcmdChildUp, kGVcmdFamilyNode, "ChildUp", kGVcmdTouchSteer},
    {kGVcmdParent, kGVcmdFamilyNode, "Parent", kGVcmdTouchSteer},
    {kGVcmdParentUp, kGVcmdFamilyNode, "ParentUp", kGVcmdTouchSteer},
    {kGVcmdCamera, kGVcmdFamilyNode, "Camera"},
    {kGVcmdGrid, kGVcmdFamilyNode, "Grid"},
    {kGVcmdGlyph, kGVcmdFamilyNode, "Glyph"},
    {kGVcmdSelect, kGVcmdFamilyNode, "Select"},
    {kGVcmdDeselect, kGVcmdFamilyNode, "Deselect"},
    {kGVcmdSelectToggle, kGVcmdFamilyNode, "SelectToggle"},
    {kGVcmdSelectAll, kGVcmdFamilyNode, "SelectAll"},
    {kGVcmdClearAll, kGVcmdFamilyNode, "ClearAll"},
    {kGVcmdSpare4265, kGVcmdFamilyNode, "Spare4265", kGVcmdTouchView},
    {kGVcmdSpare4266, kGVcmdFamilyNode, "Spare4266", kGVcmdTouchView},
    {kGVcmdSpare4267, kGVcmdFamilyNode, "Spare4267", kGVcmdTouchView},
    {kGVcmdSpare4268, kGVcmdFamilyNode, "Spare4268", kGVcmdTouchView},
    {kGVcmdSpare4269, kGVcmdFamilyNode, "Spare4269", kGVcmdTouchView},
    {kGVcmdHighlight, kGVcmdFamilyNode, "Highlight", kGVcmdTouchView},
    {kGVcmdDemoGlyph, kGVcmdFamilyDemo, "DemoGlyph"},
    {kGVcmdDemoLattice, kGVcmdFamilyDemo, "DemoLattice"},
    {kGVcmdDemoSpin, kGVcmdFamilyDemo, "DemoSpin"},
    {kGVcmdDemoPin, kGVcmdFamilyDemo, "DemoPin"},
    {kGVcmdDemoCamera, kGVcmdFamilyDemo, "DemoCamera"},
    {kGVcmdDemoCamera2, kGVcmdFamilyDemo, "DemoCamera2"},
    {kGVcmdDemoCamera3, kGVcmdFamilyDemo, "DemoCamera3"},
    {kGVcmdDemoCamera4, kGVcmdFamilyDemo, "DemoCamera4"},
    {kGVcmdAxes, kGVcmdFamilyNode, "Axes", kGVcmdTouchView},
    {kGVcmdMoveXPos, kGVcmdFamilyNavigate, "MoveXPos", kGVcmdTouchRates},
    {kGVcmdMoveXPosStop, kGVcmdFamilyNavigate, "MoveXPosStop", kGVcmdTouchRates},
    {kGVcmdMoveXNeg, kGVcmdFamilyNavigate, "MoveXNeg", kGVcmdTouchRates},
    {kGVcmdMoveXNegStop, kGVcmdFamilyNavigate, "MoveXNegStop", kGVcmdTouchRates},
    {kGVcmdMoveYPos, kGVcmdFamilyNavigate, "MoveYPos", kGVcmdTouchRates},
    {kGVcmdMoveYPosStop, kGVcmdFamilyNavigate, "MoveYPosStop", kGVcmdTouchRates},
    {kGVcmdMoveYNeg, kGVcmdFamilyNavigate, "MoveYNeg", kGVcmdTouchRates},
    {kGVcmdMoveYNegStop, kGVcmdFamilyNavigate, "MoveYNegStop", kGVcmdTouchRates},
    {kGVcmdMoveZPos, kGVcmdFamilyNavigate, "MoveZPos", kGVcmdTouchRates},
    {kGVcmdMoveZPosStop, kGVcmdFamilyNavigate, "MoveZPosStop", kGVcmdTouchRates},
    {kGVcmdMoveZNeg, kGVcmdFamilyNavigate, "MoveZNeg", kGVcmdTouchRates},
    {kGVcmdMoveZNegStop, kGVcmdFamilyNavigate, "MoveZNegStop", kGVcmdTouchRates},
    {kGVcmdTurnYNeg, kGVcmdFamilyNavigate, "TurnYNeg", kGVcmdTouchRates},
    {kGVcmdTurnYNegStop, kGVcmdFamilyNavigate, "TurnYNegStop", kGVcmdTouchRates},
    {kGVcmdTurnYPos, kGVcmdFamilyNavigate, "TurnYPos", kGVcmdTouchRates},
    {kGVcmdTurnYPosStop, kGVcmdFamilyNavigate, "TurnYPosStop", kGVcmdTouchRates},
    {kGVcmdTurnXPos, kGVcmdFamilyNavigate, "TurnXPos", kGVcmdTouchRates},
    {kGVcmdTurnXPosStop, kGVcmdFamilyNavigate, "TurnXPosStop", kGVcmdTouchRates},
    {kGVcmdTurnXNeg, kGVcmdFamilyNavigate, "TurnXNeg", kGVcmdTouchRates},
    {kGVcmdTurnXNegStop, kGVcmdFamilyNavigate, "TurnXNegStop", kGVcmdTouchRates},
    {kGVcmdTurnZNeg, kGVcmdFamilyNavigate, "TurnZNeg", kGVcmdTouchRates},
    {kGVcmdTurnZNegStop, kGVcmdFamilyNavigate, "TurnZNegStop", kGVcmdTouchRates},
    {kGVcmdTurnZPos, kGVcmdFamilyNavigate, "TurnZPos", kGVcmdTouchRates},
    {kGVcmdTurnZPosStop, kGVcmdFamilyNavigate, "TurnZPosStop", kGVcmdTouchRates},
    {kGVcmdScaleRate, kGVcmdFamilyNavigate, "ScaleRate", kGVcmdTouchRates},
    {kGVcmdScaleRateStop, kGVcmdFamilyNavigate, "ScaleRateStop", kGVcmdTouchRates},
    {kGVcmdSpare4306, kGVcmdFamilyView, "Spare4306", kGVcmdTouchView},
    {kGVcmdBackground, kGVcmdFamilyView, "Background", kGVcmdTouchView},
    {kGVcmdChannelPrev, kGVcmdFamilyProperty, "ChannelPrev"},
    {kGVcmdChannelNext, kGVcmdFamilyProperty, "ChannelNext"},
    {kGVcmdChannelPause, kGVcmdFamilyView, "ChannelPause", kGVcmdTouchView},
    {kGVcmdNormalize, kGVcmdFamilyView, "Normalize", kGVcmdTouchView},
    {kGVcmdShadeModel, kGVcmdFamilyView, "ShadeModel", kGVcmdTouchView},
    {kGVcmdAlphaMode, kGVcmdFamilyView, "AlphaMode", kGVcmdTouchView},
    {kGVcmdColorNext, kGVcmdFamilyProperty, "ColorNext"},
    {kGVcmdColorPrev, kGVcmdFamilyProperty, "ColorPrev"},
    {kGVcmdAlphaUp, kGVcmdFamilyProperty, "AlphaUp"},
    {kGVcmdAlphaDown, kGVcmdFamilyProperty, "AlphaDown"},
    {kGVcmdTextureNext, kGVcmdFamilyProperty, "TextureNext"},
    {kGVcmdTexturePrev, kGVcmdFamilyProperty, "TexturePrev"},
    {kGVcmdFreeze, kGVcmdFamilyProperty, "Freeze"},
    {kGVcmdHide, kGVcmdFamilyProperty, "Hide"},
    {kGVcmdClearLimits, kGVcmdFamilyProperty, "ClearLimits"},
    {kGVcmdSpare4331, kGVcmdFamilyProperty, "Spare4331"},
    {kGVcmdSpare4332, kGVcmdFamilyProperty, "Spare4332"},
    {kGVcmdPointSize, kGVcmdFamilyProperty, "PointSize"},
    {kGVcmdLineWidth, kGVcmdFamilyProperty, "LineWidth"},
    {kGVcmdSegments, kGVcmdFamilyProperty, "Segments"},
    {kGVcmdShader, kGVcmdFamilyProperty, "Shader"},
    {kGVcmdGeometryNext, kGVcmdFamilyProperty, "GeometryNext"},
    {kGVcmdGeometryPrev, kGVcmdFamilyProperty, "GeometryPrev"},
    {kGVcmdTopoNext, kGVcmdFamilyProperty, "TopoNext"},
    {kGVcmdTopoPrev, kGVcmdFamilyProperty, "TopoPrev"},
    {kGVcmdSpare4341, kGVcmdFamilyProperty, "Spare4341"},
    {kGVcmdLowerLimit, kGVcmdFamilyProperty, "LowerLimit"},
    {kGVcmdLowerLimitOff, kGVcmdFamilyProperty, "LowerLimitOff"},
    {kGVcmdUpperLimit, kGVcmdFamilyProperty, "UpperLimit"},
    {kGVcmdUpperLimitOff, kGVcmdFamilyProperty, "UpperLimitOff"},
    {kGVcmdFullscreen, kGVcmdFamilyView, "Fullscreen", kGVcmdTouchView},
    {kGVcmdRatio, kGVcmdFamilyProperty, "Ratio"},
    {kGVcmdToolNext, kGVcmdFamilyNode, "ToolNext", kGVcmdTouchView},
    {kGVcmdToolPrev, kGVcmdFamilyNode, "ToolPrev", kGVcmdTouchView},
    {kGVcmdSubsample, kGVcmdFamilyView, "Subsample", kGVcmdTouchView},
    {kGVcmdFit, kGVcmdFamilyView, "Fit"},  // the camera glides: what depends on its distance follows
    {kGVcmdFitSelection, kGVcmdFamilyView, "FitSelection"},
    {kGVcmdDataAxes, kGVcmdFamilyView, "DataAxes", kGVcmdTouchView},
};
constexpr int kGVcmdTableCount = (int)(sizeof kGVcmdTable / sizeof kGVcmdTable[0]);

// Compares each row with the one before it at compile time. The >= also rejects equal codes, so a
// row added out of order or twice stops the build; gvCmdFind could miss rows in an unsorted table.
static constexpr bool gvCmdTableSorted() {
  for (int i = 1; i < kGVcmdTableCount; i++)
    if (kGVcmdTable[i - 1].code >= kGVcmdTable[i].code) return false;
  return true;
}
static_assert(gvCmdTableSorted(), "the command table is sorted by code, each code once");

// Binary search over the sorted table, null when the code has no row. Code 17, in the gap between
// 16 and 18, probes 4284, 4250, 15, 4242, 19, 16 and 18; then lo passes hi and the loop ends. The
// pointer leads into the static table, so it stays valid and must not be freed.
const GVcmdEntry* gvCmdFind(int code) {
  int lo = 0, hi = kGVcmdTableCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = kGVcmdTable[mid].code;
    if (c == code) return &kGVcmdTable[mid];
    if (c < code) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

const char* gvCmdName(int code) {
  const GVcmdEntry* e = gvCmdFind(code);
  return e ? e->name : nullptr;
}

// Scans row by row, because the table is ordered by code and not by name. 0 can mean "none" since
// no row uses it. "kgvcmdhudlevel" loses its first 6 characters and matches HudLevel, giving 4242.
int gvCmdByName(const char* name) {
  if (!name) return 0;
  if (strncasecmp(name, "kGVcmd", 6) == 0) name += 6;
  for (const GVcmdEntry& e : kGVcmdTable)
    if (strcasecmp(e.name, name) == 0) return e.code;
  return 0;
}

int gvCmdCount() { return kGVcmdTableCount; }

const GVcmdEntry* gvCmdAt(int index) { return index >= 0 && index < kGVcmdTableCount ? &kGVcmdTable[index] : nullptr; }

// The names stand in the order of the GVcmdFamily values, which index them directly. A family
// added at the end of the enum needs its name here and the upper bound moved; a value outside the
// range gives "none".
const char* gvCmdFamilyName(GVcmdFamily family) {
  static const char* const kNames[] = {"app", "view", "node", "demo", "navigate", "property"};
  return family >= kGVcmdFamilyApp && family <= kGVcmdFamilyProperty ? kNames[family] : "none";
}

// The default branch covers kGVcmdTouchScene, so a row that names no touch class gets the full
// update pass.
bool gvCmdTouches(const GVcmdEntry& e, const GVdata* data) {
  switch (e.touch) {
    case kGVcmdTouchView:
    case kGVcmdTouchRates: return false;
    case kGVcmdTouchSteer: return data->io.mouse.pick_mode != kGVpickCamera;  // see gvCmdNode
    default: return true;
  }
}

// [SECTION] Routing

void gvApplyToDataTrees(int code, GVdata* data) {
  GVmap& m = data->map;
  GVnode* before = m.active;
  GVnode* prevBefore = m.prevActive;
  // Roots below kGVrootFirstData are not walked, so a selection command leaves them alone.
  for (int i = kGVrootFirstData; i < m.nodeRootCount; i++) gvApplyToTree(code, m.roots[i], data);
  // gvApplyAtNode counts nodes across all the trees of one command, so the count is cleared only
  // after the last tree.
  data->io.cmdNodeCount = 0;
  // The walk moved the active node field from node to node; the command itself changes
  // neither the active node nor the one remembered before it.
  if (before) gvSetActiveNode(before, data);
  // Written last, so these saved values win over whatever the walk and gvSetActiveNode left in the
  // two fields. When no node was active before, this clears the one the walk set.
  m.active = before;
  m.prevActive = prevBefore;
}

// A per-node command: over every data tree when the selection is in play, else on the active node.
static void gvPerNode(int code, GVdata* data) {
  GVmap& m = data->map;
  GVnode* a = m.active;
  // A selected active node in a data tree stands for the whole selection; one in an earlier root
  // is edited alone. The Select tool forces the walk even with no active node. Otherwise a null
  // active node goes on to gvApplyToNode, which reports err 6239.
  bool onSelection =
      (a && a->selected && m.activeRootIndex >= kGVrootFirstData) || data->io.mouse.tool == kGVtoolSelect;
  if (onSelection) gvApplyToDataTrees(code, data);
  else gvApplyToNode(code, a, data);
}

// Navigate and property commands share one path: gvPerNode picks the nodes, and gvApplyToNode
// reads the family again to choose the handler. The other families are called once, with no node
// passed.
static void gvCtrlRoute(const GVcmdEntry& e, GVdata* data) {
  switch (e.family) {
    case kGVcmdFamilyApp: gvCmdApp(e.code, data); break;
    case kGVcmdFamilyView: gvCmdView(e.code, data); break;
    case kGVcmdFamilyNode: gvCmdNode(e.code, data); break;
    case kGVcmdFamilyDemo: gvCmdDemo(e.code, data); break;
    case kGVcmdFamilyNavigate:
    case kGVcmdFamilyProperty: gvPerNode(e.code, data); break;
  }
}

// Checks start-up and the code before changing any state, then sets the modifiers, requests an
// update if needed and routes. Both early returns come before cmdDepth is raised, so the depth
// stays balanced.
void gvCtrlCommandMods(int code, int mods, GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvCtrlCommandMods");  // other threads post (gvCtrlCommandPost)
  data = gvData(data);
  if (!data || !data->ctrl.ready) {
    // Goes to the terminal because data may be null here, which leaves no place to post a message.
    gvTermWrite("err 6238 -  gvCtrlCommand called before initialized\n");
    return;
  }
  const GVcmdEntry* entry = gvCmdFind(code);
  if (!entry) {
    gvPostMsgf(data, kGVmsgLevelError, "err 6244 - unknown command code: %d", code);
    return;
  }
  GVctrl& c = data->ctrl;
  // Commands issued by a command (demos, clear-all) run with the modifiers of the outer one.
  int savedMods = c.cmdMods;
  // Only the outermost command sets the modifiers. If one run with Shift (1) issues another with
  // 0, the inner call finds cmdDepth at 1 and leaves cmdMods at 1.
  if (c.cmdDepth == 0) c.cmdMods = mods;
  c.cmdDepth++;
  if (gvCmdTouches(*entry, data)) gvUpdateTouch(data);
  gvCtrlRoute(*entry, data);
  c.cmdDepth--;
  // Puts back the value found on entry; after an inner command, the outer handler can still read
  // its own modifiers.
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

// Checks neither the code nor the ready flag, so true means the command was queued, not that it
// will be accepted.
bool gvCtrlCommandPost(GVdata* data, int code, int mods) {
  data = gvData(data);
  if (!data) return false;
  return gvPostCommand(data, code, mods);
}

// [SECTION] Selection rule

void gvApplyToNode(int code, GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!node) {
    gvPostMsgf(data, kGVmsgLevelError, "err 6239 - command %d: no active node", code);
    return;
  }
  const GVcmdEntry* e = gvCmdFind(code);
  // Every camera is updated from its own rates each frame, wherever it sits; the rates of any
  // other node decide whether it is gathered at all.
  if (!e || e->touch != kGVcmdTouchRates || node->type != kGVnodeTypeCamera) gvUpdateTouch(data);
  if (!e) return;
  // Select, Deselect and SelectToggle (4259 to 4261) belong to the node family but also run per
  // node. gvCmdNode takes no node, so the one meant must already be active. Any other code runs no
  // handler here.
  if (e->family == kGVcmdFamilyNavigate) gvCmdNavigate(code, node, data);
  else if (e->family == kGVcmdFamilyProperty) gvCmdProperty(code, node, data);
  else if (code >= kGVcmdSelect && code <= kGVcmdSelectToggle) gvCmdNode(code, data);
}

// What the selection rule does at one node once its children are done.
static void gvApplyAtNode(int code, GVnode* node, GVdata* data) {
  data->io.cmdNodeCount++;
  int tool = data->io.mouse.tool;
  // With the Text Tag or Hide tool, the tool decides what happens and the command's own handler is
  // not run. Both branches come before the selected test, so they act on every node the walk
  // reaches, selected or not.
  if (tool == kGVtoolTextTag) {
    if (code == kGVcmdDeselect) {
      node->tag_mode = 0;
    } else {
      node->tag_mode++;
      // Stepping cycles 1 to 6, since 7 goes back to 1; only Deselect gives 0.
      if (node->tag_mode >= 7) node->tag_mode = 1;
    }
    if (data->map.hooks.setNodeTag) data->map.hooks.setNodeTag(node, data);
    return;
  }
  if (tool == kGVtoolHide) {
    // Deselect sets the flag at branch_level 2 and up, so level 3 gives 1 and level 1 gives 0. Any
    // other code clears it.
    node->hide = (code == kGVcmdDeselect && node->branch_level >= 2) ? 1 : 0;
    return;
  }
  // Select and Deselect reach unselected nodes too, so they can change a whole tree. Other codes,
  // SelectToggle included, run only on nodes already selected.
  if (node->selected || code == kGVcmdSelect || code == kGVcmdDeselect) {
    // Must come before the call, since gvCmdNode is given no node. gvApplyToDataTrees restores the
    // field afterwards; gvApplyToTree on its own does not.
    data->map.active = node;
    gvApplyToNode(code, node, data);
  }
}

void gvApplyToTree(int code, GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!data || !node) return;
  // The walk uses the stack in data->ctrl.walk, so code run at a node that walks a tree itself
  // needs a different stack, as branchWalk is for the branch tool.
  GVwalkEnd end = gvWalkPost(data->ctrl.walk, node, 0, [&](GVnode* n, GVnode*) { gvApplyAtNode(code, n, data); });
  if (end == kGVwalkLoop)
    gvPostMsgf(data, kGVmsgLevelError, "err 6241 - tree below id: %d loops back, command %d stopped", node->id, code);
  else if (end == kGVwalkNoMemory)
    gvPostMsgf(data, kGVmsgLevelError, "err 6242 - out of memory, command %d stopped", code);
}
