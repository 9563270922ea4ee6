// [SECTION] Tool names, help lines and texts
// [SECTION] Picking
// [SECTION] Tool clicks
// [SECTION] HUD buttons
// [SECTION] Branches
// [SECTION] Region test
// [SECTION] Drag edit
// The tools act on the node a press picked; most clicks issue a control command with that node
// active, the drag edit and the region test run from the node update every frame.
#include <cmath>
#include <cstdio>
#include <vector>

#include "console/console_data.h"
#include "core/data.h"
#include "core/msg.h"
#include "ctrl/card.h"
#include "ctrl/commands.h"
#include "ctrl/mouse.h"
#include "render/camera.h"
#include "render/card.h"
#include "render/hud.h"
#include "render/matrix.h"
#include "render/pick.h"
#include "render/textbox.h"
#include "scene/node.h"
#include "scene/tree.h"
#include "scene/walk.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Tool names, help lines and texts
// ---------------------------------------------------------------------------------------------

namespace {

// One row per tool. Tools with command numbers are served by the table lookup at the end of
// gvToolClick; a tool with 0 on both sides needs a case in that function's switch, or its clicks
// do nothing, as for None.
struct GVtoolInfo {
  const char* name;
  // Entries left out of an initializer are null, so Select yields two lines and Texture none. Hide
  // fills all three places and has no null; there the bound in gvToolHelp ends the list.
  const char* help[3];  // posted in order when the tool is chosen; null ends the list
  int left, right;      // commands of a click (0: the tool's own action)
};

// Indexed directly by tool number, so the rows must stay in the order of the tool constants. The
// extra row is None at index 0, which makes kGVtoolCount itself a valid index.
const GVtoolInfo kGVtools[kGVtoolCount + 1] = {
    {"None", {}, 0, 0},
    {"Select", {"", "L-click picks object, R-click group, Drag Region"}, 0, 0},
    {"Create",
     {"L-drag or R-drag objects (same as Combo Tool), mouse-drag background for Camera",
      "L-click creates New node, R-click to Delete"},
     0, 0},
    {"Link", {"", "L-click to Select A then Select B, R-click to Cancel (re-select A)"}, 0, 0},
    {"Combo",
     {"L-drag background for Camera Examiner XY, L+R-drag for XZ, R-drag for Fly",
      "L-click Pin select, R-click multiple, L/R/L+R-drag to move, rotate, scale, ratio"},
     0, 0},
    {"Move", {"", "L-drag Move in XY, R-drag for XZ"}, 0, 0},
    {"Rotate", {"", "L-drag Rotate XY, R-drag for Z"}, 0, 0},
    {"Size", {"", "L-drag Scale XYZ axes or R-drag for torus Ratio"}, 0, 0},
    {"Topo", {"", "L-click next Topo type, R-click previous"}, kGVcmdTopoNext, kGVcmdTopoPrev},
    {"Geometry", {"Geometry does not effect Topology", "L-click next Geometry type, R-click previous"},
     kGVcmdGeometryNext, kGVcmdGeometryPrev},
    {"Color", {"", "L-click next Color index, R-click previous"}, kGVcmdColorNext, kGVcmdColorPrev},
    {"Texture", {}, kGVcmdTextureNext, kGVcmdTexturePrev},
    {"Hide",
     {"", "'~' key to Show ALL, '4' Hide ALL at branch level > 1", "L-click Show branches, R-click Hide branches"}, 0,
     0},
    {"Text Tag", {"", "L-click selects tag to edit, R-click hides Tag"}, 0, 0},
    {"Alpha", {"", "L-click reduces Alpha tranparency color, R-click increases opacity"}, kGVcmdAlphaDown,
     kGVcmdAlphaUp},
    {"Channel", {"", "L-click next Channel, R-click previous"}, kGVcmdChannelNext, kGVcmdChannelPrev},
    {"Freeze", {"", "L-click Freezes node, R-click un-Freezes"}, kGVcmdFreeze, kGVcmdFreeze},
    {"Set High", {"", "L-click to Set Upper Limit, R-click clears Setpoint"}, kGVcmdUpperLimit, kGVcmdUpperLimitOff},
    {"Set Low", {"", "L-click to Set Lower Limit, R-click clears Setpoint"}, kGVcmdLowerLimit, kGVcmdLowerLimitOff},
};

// Both ends are included, matching the size of kGVtools. Code that indexes the table with a tool
// number checks it here first.
bool gvToolKnown(int tool) { return tool >= kGVtoolNone && tool <= kGVtoolCount; }

}  // namespace

const char* gvToolName(int tool) { return gvToolKnown(tool) ? kGVtools[tool].name : "Other"; }

const char* gvPickModeName(int pickMode) {
  switch (pickMode) {
    case kGVpickCamera: return "Camera";
    case kGVpickGrid: return "Grid";
    case kGVpickPin: return "Pin";
    default: return "None";
  }
}

// The caller provides room for three pointers. Those at or beyond the returned count are not
// written and must not be read.
int gvToolHelp(int tool, const char* lines[3]) {
  int n = 0;
  if (!gvToolKnown(tool)) return 0;
  for (int i = 0; i < 3 && kGVtools[tool].help[i]; i++) lines[n++] = kGVtools[tool].help[i];
  return n;
}

// Padding keeps the panel text at one width: "tool: " takes 6 characters and the name field 9, so
// "Combo" gets four trailing spaces. A tool name longer than 9 characters would break the fixed
// width.
void gvToolText(int tool, char* out, int outSize) { snprintf(out, (size_t)outSize, "tool: %-9s", gvToolName(tool)); }

// Posts the help without checking whether the tool changed; gvCtrlToolText is the entry that makes
// that check.
void gvSetToolText(GVnode* hudNode, GVdata* data) {
  data = gvData(data);
  int tool = data->io.mouse.tool;
  // Recording the tool here as well means that a direct call, such as the one from gvHudButton,
  // keeps the next gvCtrlToolText from posting the same help again.
  data->io.mouse.toolAnnounced = tool;
  const char* lines[3];
  int n = gvToolHelp(tool, lines);
  for (int i = 0; i < n; i++) gvPostMsg(data, lines[i], kGVmsgLevelStatus);
  char text[32];
  // The message line takes the bare name; the padded form written into the same buffer below is
  // for the panel only.
  snprintf(text, sizeof text, "tool: %s", gvToolName(tool));
  gvPostMsg(data, text, kGVmsgLevelStatus);
  GVnode* item = hudNode ? hudNode : gvHudItem(data, kGVhudItemTool);
  if (item && item->tag) {
    gvToolText(tool, text, sizeof text);
    gvSetTextBox(item->tag, text);
  }
}

// The HUD tool line follows the tool; its help lines are posted only when the tool really changed,
// so that navigating from node to node does not repeat them.
void gvCtrlToolText(GVdata* data) {
  data = gvData(data);
  GVmouse& m = data->io.mouse;
  if (m.tool == m.toolAnnounced) return;
  m.toolAnnounced = m.tool;
  gvSetToolText(nullptr, data);
}

void gvSetModeText(GVnode* hudNode, GVdata* data) {
  (void)hudNode;  // the HUD pass rewrites the mode panel every frame
  data = gvData(data);
  switch (data->io.mouse.pick_mode) {
    case kGVpickCamera:
      gvPostMsg(data, "Camera mode allows navigating without effecting objects", kGVmsgLevelStatus);
      gvPostMsg(data, "'N' key will create New sub-object Cameras", kGVmsgLevelStatus);
      break;
    case kGVpickGrid:
      gvPostMsg(data, "the Grid currently only responds to keyboard commands", kGVmsgLevelStatus);
      gvPostMsg(data, "pressing 'Z' or Shift+Z will expand or compact entire scene height", kGVmsgLevelStatus);
      break;
    case kGVpickPin:
      gvPostMsg(data, "use either the mouse or keyboard to create, delete or modify objects", kGVmsgLevelStatus);
      gvPostMsg(data, "all 'tool' types effect Pin objects", kGVmsgLevelStatus);
      break;
    default: break;
  }
  // Posted after the hints for every mode. A value outside the three known modes gets no hints,
  // just "mode: None".
  gvPostMsgf(data, kGVmsgLevelStatus, "mode: %s", gvPickModeName(data->io.mouse.pick_mode));
}

void gvPostAxes(GVdata* data) {
  data = gvData(data);
  char text[32];
  gvAxesText(data->io.window.axes, text, sizeof text);
  gvPostMsg(data, text, kGVmsgLevelStatus);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Picking
// ---------------------------------------------------------------------------------------------

GVnode* gvLinkA(GVdata* data) {
  // Resolves the stored id on each call, so callers should ask again and not hold on to the
  // pointer across frames.
  data = gvData(data);
  GVmouse& m = data->io.mouse;
  // Held as an id: a deleted end leaves no dangling pointer, its slot simply reads null.
  GVnode* a = (m.linkAId > 0 && m.linkAId < kGVnodeMax && data->map.nodeById) ? data->map.nodeById[m.linkAId] : nullptr;
  // Forgetting an id that no longer resolves returns the link tool to its first step, and the next
  // click chooses a new end A.
  if (!a) m.linkAId = 0;
  return a;
}

// The link end is held twice, as an id in the mouse state and as a pointer in the map. Setting or
// clearing it through this function changes both together; a null node stores id 0, which gvLinkA
// reads as no end chosen.
static void gvSetLinkA(GVdata* data, GVnode* n) {
  data->io.mouse.linkAId = n ? n->id : 0;
  data->map.linkA = n;
}

static bool gvTagEditing(GVdata* data) { return data->io.console.mode == kGVconsoleModeTagEdit; }
static void gvTagEditEnd(GVdata* data) {
  // Without this test, ending a tag edit would also reset a console that is open in another mode.
  if (!gvTagEditing(data)) return;
  data->io.console.mode = 0;
  data->io.console.inputActive = 0;
}

// A press runs through here in a fixed order: cancel a pending link, read the id under the cursor,
// commit an open tag edit, make the node active, then let the tool act. An id of 0 stands for the
// background.
void gvPick(GVdata* data, int x, int y) {
  data = gvData(data);
  if (!data) return;
  GVmouse& m = data->io.mouse;
  GVmap& map = data->map;
  // Handled before the pick, so the cancelling right-click works anywhere in the window. With no
  // end A chosen, a right-click goes on to the normal pick and can itself select A.
  if (m.rightDown && m.tool == kGVtoolLink && gvLinkA(data)) {
    gvSetLinkA(data, nullptr);
    gvPostMsg(data, "Cancelled, select a new Link A", kGVmsgLevelStatus);
    return;
  }
  // An installed pickRead replaces the render pass, which lets the rest of the flow run without a
  // window.
  int id = m.pickRead ? m.pickRead(data, x, y) : gvPickPass(data, x, y);
  // Ids outside the node table count as background, which also keeps the index into nodeById in
  // range.
  if (id < 0 || id >= kGVnodeMax) id = 0;
  m.pickedId = id;
  data->io.window.lastPickId = id;
  if (id == 0) {
    // Only a press without the right button on empty background asks for a new node, and not in
    // camera mode.
    if (m.tool == kGVtoolCreate && !m.rightDown && m.pick_mode != kGVpickCamera) m.createRequest = true;
    gvCardClose(data);  // a click on the background puts the card away
    return;
  }
  GVnode* n = map.nodeById ? map.nodeById[id] : nullptr;
  if (!n) {  // a stale id, an edge pixel: the background, without a create request
    gvCardClose(data);
    m.pickedId = 0;
    data->io.window.lastPickId = 0;
    return;
  }
  // Must be read before gvSetActiveNode changes map.active. The Text Tag tool uses it to tell a
  // repeated click on the same node from a move to another one.
  m.pickWasActive = map.active == n;
  // The line being edited stays with the node it was typed for.
  if (data->io.console.mode == kGVconsoleModeTagEdit && data->ctrl.hooks.consoleTagCommit)
    data->ctrl.hooks.consoleTagCommit(data);
  // HUD nodes do not become active, so a button press leaves the scene's active node in place for
  // the command it issues.
  if (n->type != kGVnodeTypeHud) {
    gvSetActiveNode(n, data);
    // The summary is left out when the node was already active, and both summary and card are left
    // out during a tag edit.
    if (!m.pickWasActive && !gvTagEditing(data)) gvPostNodeSummary(n, data);
    if (!gvTagEditing(data)) gvCardForNode(data, n);
  }
  // Runs after the node became active, because most tools issue commands that work on the active
  // node.
  gvToolClick(n, data);
  if (data->ctrl.hooks.consolePrompt) data->ctrl.hooks.consolePrompt(data);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Tool clicks
// ---------------------------------------------------------------------------------------------

static void gvLinkClick(GVnode* n, GVdata* data) {
  // The first click stores end A, the second creates the link. Links themselves are refused as
  // ends at either step, and a refusal leaves an already chosen A untouched.
  if (n->type == kGVnodeTypeLink) {
    gvPostMsg(data, "Graph (edge) link ends must be nodes", kGVmsgLevelStatus);
    return;
  }
  GVnode* a = gvLinkA(data);
  if (a) {
    GVnode* link = gvNodeLink(data, n, a);  // refuses a link from a node to itself
    if (!link) return;                      // end A stays chosen: pick another end B
    GVnode* b = link->child ? link->child[0] : nullptr;
    gvPostMsgf(data, kGVmsgLevelStatus, "New Link id: %d from id: %d to id: %d", link->id, link->parent ? link->parent->id : 0,
               b ? b->id : 0);
    // Clearing A after a successful link makes the next click start a fresh pair instead of
    // chaining from the old end.
    gvSetLinkA(data, nullptr);
    return;
  }
  gvSetLinkA(data, n);
  if (n->record_id)
    gvPostMsgf(data, kGVmsgLevelStatus, "Link node A selected id: %d record: %lld - now pick B", n->id, (long long)n->record_id);
  else
    gvPostMsgf(data, kGVmsgLevelStatus, "Link node A selected id: %d - now pick B", n->id);
}

static void gvTagModeStep(GVnode* n) {
  int t = n->tag_mode + 1;
  // Cycles through 1 to 6: mode 6 steps to 7 and wraps to 1. Mode 0, set by a right-click to hide
  // the tag, steps to 1 and so brings the tag back. Negative values also land on 1.
  n->tag_mode = (t <= 0 || t >= 7) ? 1 : t;
}

// HUD nodes are handled first, then camera mode stops everything else, then come the tools with
// their own action, and last the tools that merely issue a command from kGVtools.
void gvToolClick(GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!node || !data) return;
  GVmouse& m = data->io.mouse;
  bool right = m.button == kGVbuttonRight;
  int tool = m.tool;
  if (node->type == kGVnodeTypeHud) {
    // The edit has to end before the button acts, since the button may change the tool or open the
    // console for a new tag edit.
    if (tool == kGVtoolTextTag) gvTagEditEnd(data);
    gvHudButton(data, node);
    return;
  }
  // Placed after the HUD branch so that the buttons keep working in camera mode; otherwise the
  // mode could not be left by clicking.
  if (m.pick_mode == kGVpickCamera) return;
  switch (tool) {
    case kGVtoolCreate:
      // Clicking a node that is already selected keeps the whole selection; clicking an unselected
      // one drops it.
      if (!node->selected) gvCtrlCommand(kGVcmdClearAll, data);
      m.createRequest = true;
      return;
    case kGVtoolLink: gvLinkClick(node, data); return;
    case kGVtoolHide:
      gvShowBranch(right ? 1 : 0, node, data);
      gvPostMsg(data, right ? "Hide Branches" : "Show Branches", kGVmsgLevelStatus);
      return;
    case kGVtoolTextTag:
      if (right) {
        node->tag_mode = 0;
        // Hiding the tag also closes its edit line, so typing does not go on into a tag that is no
        // longer shown.
        gvTagEditEnd(data);
      } else if (!gvTagEditing(data)) {
        // With the tag tool chosen the console opens in tag edit.
        if (data->ctrl.hooks.consoleOpen) data->ctrl.hooks.consoleOpen(data);
        gvTagModeStep(node);
      } else if (m.pickWasActive) {
        // During an edit, a click steps the tag mode only on the node that was already active. A
        // click on another node just moves the edit there and leaves its tag mode alone.
        gvTagModeStep(node);
      }
      return;
    case kGVtoolSelect:
    case kGVtoolCombo:
    case kGVtoolMove:
    case kGVtoolRotate:
    case kGVtoolSize:
      // A right-click toggles one node and leaves the others, which is how a group is built up.
      if (right) {
        node->selected = !node->selected;
      } else {
        // A left press on a selected member keeps the group, so that it can be dragged as a whole.
        // For an unselected node the clear comes first and the flag is set afterwards; the other
        // way round, clearing everything would undo the new selection.
        if (!node->selected) gvCtrlCommand(kGVcmdClearAll, data);
        node->selected = 1;
      }
      return;
    default: break;
  }
  // The range check protects the table index. A code of 0 means there is nothing to issue.
  if (gvToolKnown(tool)) {
    int code = right ? kGVtools[tool].right : kGVtools[tool].left;
    if (code) gvCtrlCommand(code, data);
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] HUD buttons
// ---------------------------------------------------------------------------------------------

static void gvMakeCurrent(GVdata* data, GVnode* n) {
  // If the map has no current node of the wanted kind, the active node stays as it was.
  if (n) gvSetActiveNode(n, data);
}

// Toggles and steps change the mouse, window or keyboard state directly. Cases that affect the
// tool line set refresh, and the text is updated once after the switch, when tool and mode have
// their final values.
void gvHudButton(GVdata* data, GVnode* hudNode) {
  data = gvData(data);
  if (!data || !hudNode) return;
  GVmouse& m = data->io.mouse;
  GVmap& map = data->map;
  int item = gvNodeRareOf(hudNode).hudType;
  bool right = m.button == kGVbuttonRight;
  bool refresh = false;
  switch (item) {
    case kGVhudItemHeading:
      m.headingNumeric = !m.headingNumeric;
      gvPostMsg(data, m.headingNumeric ? "Display Heading" : "Display Compass", kGVmsgLevelStatus);
      break;
    case kGVhudItemTilt:
      m.readoutRoll = !m.readoutRoll;
      gvPostMsg(data, m.readoutRoll ? "Display Ratio" : "Display Tilt", kGVmsgLevelStatus);
      break;
    case kGVhudItemX:
    case kGVhudItemY:
    case kGVhudItemZ: {
      // The X, Y and Z items must be consecutive constants, as their offset from X is the axis
      // index 0, 1 or 2. The reference makes the toggle change the window's own flag, which the
      // drag edit reads.
      int& axis = data->io.window.axes[item - kGVhudItemX];
      axis = !axis;
      gvPostAxes(data);
      break;
    }
    case kGVhudItemMode:
      // Steps from camera through to pin, then back to camera. A value outside that range also
      // restarts at camera.
      m.pick_mode = m.pick_mode >= kGVpickCamera && m.pick_mode < kGVpickPin ? m.pick_mode + 1 : kGVpickCamera;
      if (m.pick_mode == kGVpickCamera) {
        gvMakeCurrent(data, map.currentCam);
        // Camera mode forces the Move tool, and the tool item ignores clicks while that mode
        // lasts.
        m.tool = kGVtoolMove;
      } else if (m.pick_mode == kGVpickGrid) {
        gvMakeCurrent(data, map.currentGrid);
      } else {
        gvMakeCurrent(data, map.currentPin);
      }
      gvSetModeText(nullptr, data);
      refresh = true;
      break;
    case kGVhudItemTool:
      if (m.pick_mode == kGVpickCamera) break;
      // Left steps forward, right steps back. The wrap leaves out None: stepping back from Select
      // (1) gives 0 and becomes the last tool, 18, and stepping forward from 18 gives 19 and
      // becomes Select.
      m.tool += right ? -1 : 1;
      if (m.tool < kGVtoolSelect) m.tool = kGVtoolCount;
      if (m.tool > kGVtoolCount) m.tool = kGVtoolSelect;
      refresh = true;
      break;
    case kGVhudItemSave:
      gvPostMsg(data, "Save Selected Items", kGVmsgLevelStatus);
      gvCtrlCommandMods(kGVcmdSaveTimestamped, kGVmodAlt, data);  // Alt: only the selection
      break;
    case kGVhudItemLayout:
      data->io.keyboard.layout = !data->io.keyboard.layout;
      refresh = true;
      break;
    default:
      if (item >= kGVhudItemRegion && item <= kGVhudItemToolLast) {
        // Tool buttons work on pins, so they leave camera or grid mode. The current pin is made
        // active only on such a change; in pin mode the active node is kept.
        if (m.pick_mode != kGVpickPin) {
          m.pick_mode = kGVpickPin;
          gvMakeCurrent(data, map.currentPin);
        }
        // Maps the button to its tool by offset, the region button being Select and the next one
        // Create. The HUD items from kGVhudItemRegion on must therefore follow the order of the
        // tool constants.
        m.tool = item - kGVhudItemRegion + kGVtoolSelect;
        if (item != kGVhudItemToolLast) refresh = true;
        else if (data->ctrl.hooks.consoleOpen) data->ctrl.hooks.consoleOpen(data);  // the Text Tag tool starts tag editing
      }
      break;
  }
  if (refresh) gvSetToolText(nullptr, data);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Branches
// ---------------------------------------------------------------------------------------------

// The node's own children (a link held in its child array as end B belongs to another tree).
static bool gvOwnChild(const GVnode* parent, const GVnode* c) { return c && c->parent == parent; }

// Hiding works in two stages. The first call hides the descendants and leaves the node visible; a
// second call finds its own children hidden already and hides the node too. A node without
// children is hidden at once. Showing clears the flag on the node and its whole branch.
void gvShowBranch(int hide, GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!node) return;
  // Has to be worked out before the walk, which overwrites the hide flags it is based on.
  bool allHidden = true;
  for (int i = 0; i < node->child_count; i++) {
    GVnode* c = node->child[i];
    if (gvOwnChild(node, c) && !c->hide) allHidden = false;
  }
  // Every descendant; the stack is kept between calls in the record (main thread only).
  gvWalkPre(data->ctrl.branchWalk, node, 0, [&](GVnode* n, GVnode* holder) {
    // The node the walk starts from has no holder and is skipped; its own flag is decided after
    // the walk.
    if (holder) n->hide = hide ? 1 : 0;
    return kGVwalkEnter;
  });
  node->hide = (hide && allHidden) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Region test
// ---------------------------------------------------------------------------------------------

void gvRegionTest(GVnode* node, GVdata* data) {
  // Called for one node at a time. A hidden node, or a region that is missing or hidden, leaves
  // the selection flag as it is.
  data = gvData(data);
  const GVnode* r = data->io.mouse.region;
  if (!node || !r || node->hide || r->hide) return;
  const float* s = node->screenPos;
  // Depth outside 0 to 1 means the node is not between the near and far planes, so its screen
  // position is not used. Written as a negated test, it also rejects NaN.
  if (!(s[2] >= 0.0f && s[2] <= 1.0f)) return;
  // The edges count as inside: with x limits 100 and 200, a node at 200 is selected and one at 201
  // is deselected. Holding Shift keeps nodes outside the rectangle selected, so a region can add
  // to a selection.
  if (s[0] >= r->set_lo[0] && s[0] <= r->set_hi[0] && s[1] >= r->set_lo[1] && s[1] <= r->set_hi[1])
    node->selected = 1;
  else if (!data->io.keyboard.shift)
    node->selected = 0;
}

void gvRegionFrameDone(GVdata* data) {
  data = gvData(data);
  // Dropping the flag any earlier, during the pass, would hide it from nodes updated later in the
  // same frame.
  if (data && data->io.mouse.region) data->io.mouse.region->trigger_hi[0] = 0;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Drag edit
// ---------------------------------------------------------------------------------------------

namespace {

constexpr float kGVdragScaleMin = 0.001f;  // a drag never turns a scale to zero or through it

// Filled once per call by gvDragEdit, so the helpers below depend on nothing but the node, its
// parent and these values.
struct GVdrag {
  float dx, dy;     // smoothed deltas
  // X and Y are 0 outside left-edit mode and Yr is 0 outside right-edit mode. Formulas may
  // therefore add them up without asking which button drives the drag.
  float X, Y, Yr;   // left-drag and right-drag gains applied
  float h, D;       // camera heading (radians) and orbit distance
  bool ax, ay, az;  // axis flags
  bool right;       // right button held
};

float gvClamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// M(k, a, b): a along the screen's right, b towards the viewer.
void gvPlanarMove(GVnode* n, const GVdrag& g, float k, float a, float b) {
  // Turns the screen directions by the camera heading. At heading 0, a adds to x and b subtracts
  // from y; at 90 degrees, a subtracts from y and b subtracts from x.
  float c = cosf(g.h), s = sinf(g.h);
  n->translate[0] += k * (c * a - s * b);
  n->translate[1] += k * (-s * a - c * b);
}

void gvScaleAxes(GVnode* n, const GVdrag& g, float amount) {
  bool on[3] = {g.ax, g.ay, g.az};
  for (int i = 0; i < 3; i++) {
    if (!on[i]) continue;
    // The amount is subtracted, so a positive one shrinks: at a gain of 0.005, a delta of 20 takes
    // a scale of 1.0 to 0.9. Only enabled axes change.
    float v = n->scale[i] - amount;
    n->scale[i] = v < kGVdragScaleMin ? kGVdragScaleMin : v;
  }
}

void gvRatioAdd(GVnode* n, float amount) { n->ratio = gvClamp(n->ratio + amount, 0.01f, 1.0f); }

// Roots and children of grids move in the ground plane, scaled by the orbit distance.
void gvDragPlanar(GVnode* n, const GVdrag& g) {
  // Scaling by the orbit distance keeps the movement in proportion to the view. With D = 10, k is
  // 1 and a dx of 10 moves the node 0.12 units; with D = 0 nothing moves.
  float k = 0.1f * g.D;
  float* t = n->translate;
  if (g.right) {
    t[2] += k * g.Yr;
    return;
  }
  // When x and y are both on, the z flag has no effect. With x and z on, the vertical delta
  // changes the height instead of the depth.
  if (g.ax && g.ay) {
    gvPlanarMove(n, g, k, g.X, g.Y);
  } else if (g.ax) {
    if (g.az) t[2] -= k * g.Y;
    gvPlanarMove(n, g, k, g.X, 0.0f);
  } else if (g.ay) {
    gvPlanarMove(n, g, k, 0.0f, g.Y);
  } else if (g.az) {
    t[2] += k * (g.X - g.Y);
  }
}

// Children on other topologies: their place on the parent by the enabled axes.
void gvDragByAxes(GVnode* n, const GVdrag& g) {
  float* t = n->translate;
  // The gain of 35 replaces the orbit distance here: a dx of 10 gives X = 0.12 in the drag record
  // and a change of 4.2.
  float X = 35.0f * g.X, Y = 35.0f * g.Y;
  // At most two axes follow the mouse, as it has two directions; with all three flags on, x and y
  // win. When z is the only one enabled, both directions feed it.
  if (g.ax && g.ay) {
    t[0] += X;
    t[1] -= Y;
  } else if (g.ax && g.az) {
    t[0] += X;
    t[2] -= Y;
  } else if (g.ax) {
    t[0] += X;
  } else if (g.ay && g.az) {
    t[2] += X;
    t[1] -= Y;
  } else if (g.ay) {
    t[1] -= Y;
  } else if (g.az) {
    t[2] += 35.0f * (g.X - g.Y);
  }
}

bool gvIsPinOrRod(const GVnode* p) { return p && (p->topo == kGVtopoPin || p->topo == kGVtopoRod); }

// The parent decides what the drag means: free movement in the plane for roots and grid children,
// one sliding coordinate along a pin or rod and for links, and the enabled axes on other
// topologies.
void gvDragCombo(GVnode* n, const GVnode* parent, const GVdrag& g) {
  if (!parent || parent->type == kGVnodeTypeGrid) {
    gvDragPlanar(n, g);
  } else if (gvIsPinOrRod(parent) || (parent->topo == kGVtopoDefault && parent->geometry == 16) ||
             n->type == kGVnodeTypeLink) {
    if (!g.right) {
      // One coordinate is moved and held within -180 to 180. At 175 with D = 10 and dy = -50, Y is
      // -1.1 and the sum of 186 stops at 180.
      n->translate[0] = gvClamp(n->translate[0] - g.D * g.Y, -180.0f, 180.0f);
    } else {
      // Uses the raw deltas, since X and Y are 0 during a right-drag edit. One direction scales,
      // the other changes the ratio.
      gvScaleAxes(n, g, 0.005f * g.dy);
      gvRatioAdd(n, 0.001f * g.dx);
    }
  } else if (!g.right) {
    gvDragByAxes(n, g);
  } else {
    gvRatioAdd(n, 0.001f * g.dx);
    gvScaleAxes(n, g, 0.005f * g.dy);
  }
}

void gvDragMove(GVnode* n, const GVnode* parent, const GVdrag& g) {
  if (!parent || parent->type == kGVnodeTypeGrid) {
    gvDragPlanar(n, g);
  } else if (gvIsPinOrRod(parent) || parent->topo == kGVtopoDefault) {
    // Outside left-edit mode Y is 0, so a right-drag leaves a child of these parents where it is.
    n->translate[0] -= g.D * g.Y;
  } else if (g.right) {
    // Either X and Y or Yr is 0 here, so the sum follows whichever drag is active: in a right-drag
    // a dy of -10 gives Yr = 0.22 and raises z by 7.7.
    n->translate[2] += 35.0f * (g.X - g.Y + g.Yr);
  } else {
    gvDragByAxes(n, g);
  }
}

// Angles are in degrees and are not wrapped here, so long drags can pass 360. A dx of 10 turns the
// node by 4.2 degrees. With two axes on, each mouse direction drives one of them.
void gvDragRotate(GVnode* n, const GVdrag& g) {
  float* r = n->rotate;
  float X = 35.0f * g.X, Y = 35.0f * g.Y;
  if (g.right) {
    r[2] += 35.0f * (g.X + g.Y + g.Yr);
  } else if (g.ax && g.ay) {
    r[0] -= Y;
    r[1] += X;
  } else if (g.ax && g.az) {
    r[0] -= Y;
    r[2] += X;
  } else if (g.ax) {
    r[0] -= Y;
  } else if (g.ay && g.az) {
    r[2] -= Y;
    r[1] += X;
  } else if (g.ay) {
    r[1] += X;
  } else if (g.az) {
    r[2] += 35.0f * (g.X + g.Y);
  }
}

void gvDragSize(GVnode* n, const GVdrag& g) {
  // Both directions work together: dx enlarges and dy reduces. A dx of 20 adds 0.02 to the ratio
  // in a right-drag, or 0.1 to each enabled scale in a left-drag.
  if (g.right) gvRatioAdd(n, -0.001f * (g.dy - g.dx));
  else gvScaleAxes(n, g, 0.005f * (g.dy - g.dx));
}

}  // namespace

// Applies the current mouse deltas to the given node, adding to its values on every call. It does
// not look at the node's selected flag, so the caller decides which nodes take part in the drag.
void gvDragEdit(GVdata* data, GVnode* node) {
  data = gvData(data);
  if (!data || !node) return;
  const GVmouse& m = data->io.mouse;
  const GVmap& map = data->map;
  // Nothing is edited while no drag mode is set, or while the active root comes before the first
  // data root.
  if (m.cam_mode == kGVcamModeNone || map.activeRootIndex < kGVrootFirstData) return;
  if (node->type != kGVnodeTypePin && node->type != kGVnodeTypeLink) return;
  int tool = m.tool;
  if (tool != kGVtoolCreate && tool != kGVtoolCombo && tool != kGVtoolMove && tool != kGVtoolRotate &&
      tool != kGVtoolSize)
    return;
  GVdrag g;
  g.dx = m.dx;
  g.dy = m.dy;
  // Setting the gains that do not belong to the current mode to 0 is what lets the helpers combine
  // them freely.
  g.X = m.cam_mode == kGVcamModeLeftEdit ? 0.012f * g.dx : 0.0f;
  g.Y = m.cam_mode == kGVcamModeLeftEdit ? 0.022f * g.dy : 0.0f;
  g.Yr = m.cam_mode == kGVcamModeRightEdit ? -0.022f * g.dy : 0.0f;
  const GVnode* cam = map.currentCam;
  // The heading is stored in degrees, but gvPlanarMove passes it to cosf and sinf, which take
  // radians.
  g.h = cam ? cam->rotate[1] / kGVdegPerRad : 0.0f;
  g.D = gvNodeRareOf(cam).proximity[0];  // 0 without a camera
  const int* axes = data->io.window.axes;
  g.ax = axes[0] != 0;
  g.ay = axes[1] != 0;
  g.az = axes[2] != 0;
  // Taken from the button state, not from cam_mode, so it is also true while both buttons are
  // held.
  g.right = m.rightDown;
  const GVnode* parent = node->parent;
  switch (tool) {
    case kGVtoolCreate:
    case kGVtoolCombo: gvDragCombo(node, parent, g); break;
    case kGVtoolMove: gvDragMove(node, parent, g); break;
    case kGVtoolRotate: gvDragRotate(node, g); break;
    case kGVtoolSize: gvDragSize(node, g); break;
    default: break;
  }
}
