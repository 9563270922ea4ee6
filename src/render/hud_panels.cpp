// [SECTION] Compass and console layout rules
// [SECTION] Readouts
// [SECTION] Buttons and labels
// [SECTION] Column layout
// What the HUD panels show, computed from the record: texts, colours, font sizes and the
// column height. No GL here, so that every readout is tested without a window.
#include <cstdio>
#include <cstring>

#include "core/data.h"
#include "render/hud.h"
#include "scene/scene.h"

// Fills the HUD's panel column from the state of the active node, the mouse, the console and the
// files. gvUpdateHudPanels looks the item nodes up once through gvHudItem and passes that array to
// gvReadouts and gvButtons, which write through small helpers that skip a null item. Texts and
// readout colours land in an item's tag, while mode and tool button colours land on the node
// itself. Measuring comes last, because the column height is the sum of the box heights for the
// final texts and sizes. The frame rate box is filled by a separate call and is no part of the
// column.
const uint8_t kGVhudActive[4] = {0, 100, 0, 127};
const uint8_t kGVhudNeutral[4] = {127, 127, 127, 127};
const uint8_t kGVhudDisabled[4] = {0, 0, 0, 85};
const uint8_t kGVhudHighlight[4] = {255, 255, 0, 220};

constexpr float kGVhudWideWidth = 160.0f;  // panel width at HUD levels 4 and 5
constexpr float kGVhudColumnTop = 10.0f;

// The one lookup of a HUD item: its slot under the HUD root (the slot is its item type).
GVnode* gvHudItem(GVdata* data, int item) {
  data = gvData(data);
  const GVmap& m = data->map;
  // Root 3 exists only when the root count is at least 4, so the count is tested before the array
  // is indexed.
  if (!m.roots || m.nodeRootCount <= kGVrootHud || item < 0 || item >= kGVhudItemCount) return nullptr;
  GVnode* root = m.roots[kGVrootHud];
  // The child count is tested as well as the item range, so a tree with fewer children than items
  // gives null instead of a read past the end.
  if (!root || root->type != kGVnodeTypeHud || item >= root->child_count || !root->child) return nullptr;
  return root->child[item];
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Compass and console layout rules
// ---------------------------------------------------------------------------------------------

bool gvCompassText(float h, char* out, int outSize) {
  const char* dir;
  // North straddles zero, so it needs two tests: 350 and 10 both read N. The later tests run
  // downwards with strict bounds, which puts a boundary value in the lower sector: 337.5 reads NW,
  // and 67.5 reads NE. The thresholds assume a heading from 0 to 360.
  if (h > 337.5f || h < 22.5f) dir = "N ";
  else if (h > 292.5f) dir = "NW";
  else if (h > 247.5f) dir = "W ";
  else if (h > 202.5f) dir = "SW";
  else if (h > 157.5f) dir = "S ";
  else if (h > 112.5f) dir = "SE";
  else if (h > 67.5f) dir = "E ";
  else if (h > 22.5f) dir = "NE";
  else return false;  // exactly 22.5 (or NaN)
  snprintf(out, (size_t)outSize, "   %6.2f %s   ", h, dir);
  return true;
}

int gvConsoleLineCount(int hudLevel, int consoleMode) {
  // Console mode 4 overrides the HUD level, so even a level that otherwise shows no lines gets 40.
  if (consoleMode == 4) return 40;
  switch (hudLevel) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 40;
    case 4: return 3;
    case 5: return 40;
    default: return 0;
  }
}

float gvConsoleShift(float columnHeight, float boxHeight, int windowHeight) {
  // The sum is cut to a whole pixel before the comparison: 400.5 + 200.4 gives 600, which still
  // fits a window 600 high, so the shift stays 0.
  return (int)(columnHeight + boxHeight) > windowHeight ? 160.0f : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Readouts
// ---------------------------------------------------------------------------------------------

static void gvPanelText(GVnode* item, const char* text) {
  if (!item || !item->tag) return;
  // A text that has not changed leaves the box untouched.
  if (strncmp(item->tag->text, text, kGVtextBoxMax) != 0) gvSetTextBox(item->tag, text);
}

// The format must hold exactly one floating-point conversion, since a single double is passed. A
// longer result is cut to kGVtextBoxMax characters.
static void gvPanelTextf(GVnode* item, const char* format, double value) {
  char text[kGVtextBoxMax + 1];
  snprintf(text, sizeof text, format, value);
  gvPanelText(item, text);
}

static void gvPanelBack(GVnode* item, const uint8_t rgba[4]) {
  if (item && item->tag) memcpy(item->tag->bgColor, rgba, 4);
}

static void gvNodeColor(GVnode* item, const uint8_t rgba[4]) {
  if (item) memcpy(item->color, rgba, 4);
}

// A node without a parent gives false, so a root counts as free in the move readouts.
static bool gvParentIsPinOrRod(const GVnode* a) {
  return a->parent && (a->parent->topo == kGVtopoPin || a->parent->topo == kGVtopoRod);
}

// Active when `on`, else disabled.
static const uint8_t* gvOnOff(bool on) { return on ? kGVhudActive : kGVhudDisabled; }

// Later cases replace earlier ones: scaling takes over the tilt panel and X, Y and Z, then
// rotation, then coordinates. With no active node the panels keep their last texts and colours.
static void gvReadouts(GVdata* data, GVnode* const* item) {
  GVnode* a = data->map.active;
  if (!a) return;
  const GVmouse& mouse = data->io.mouse;
  const int* ax = data->io.window.axes;
  bool x = ax[0] != 0, y = ax[1] != 0, z = ax[2] != 0;
  bool right = mouse.rightDown;
  bool isCam = a == data->map.currentCam;
  bool isRoot = a->parent == nullptr;
  int tool = mouse.tool;
  if (mouse.readoutRoll) gvPanelTextf(item[kGVhudItemTilt], "Roll:   %7.2f", a->rotate[2]);
  else gvPanelTextf(item[kGVhudItemTilt], "Tilt:   %7.2f", a->rotate[0]);

  bool scaleRate = a->scale_rate[0] != 0.0f || a->scale_rate[1] != 0.0f || a->scale_rate[2] != 0.0f;
  // A nonzero scale rate shows the scale readout for any node, the current camera included. The
  // size tool does so except on that camera, and a held right button does so for a non-root node
  // in pin mode with the combo or create tool.
  bool scaling = scaleRate || (tool == kGVtoolSize && !isCam) ||
                 (!isRoot && right && mouse.pick_mode == kGVpickPin &&
                  (tool == kGVtoolCombo || tool == kGVtoolCreate));
  if (scaling) {
    gvPanelTextf(item[kGVhudItemTilt], "Ratio:  %7.2f", a->ratio);
    // The ratio lights up while the right button is held, and the enabled axes below then go
    // neutral, so the colours show which of the two is being driven.
    gvPanelBack(item[kGVhudItemTilt], right ? kGVhudActive : kGVhudNeutral);
    static const char* const kScale[3] = {"Scale X:%7.2f", "Scale Y:%7.2f", "Scale Z:%7.2f"};
    for (int i = 0; i < 3; i++) {
      gvPanelTextf(item[kGVhudItemX + i], kScale[i], a->scale[i]);
      gvPanelBack(item[kGVhudItemX + i], !ax[i] ? kGVhudDisabled : right ? kGVhudNeutral : kGVhudActive);
    }
    return;
  }
  gvPanelBack(item[kGVhudItemTilt], kGVhudDisabled);
  if (tool == kGVtoolRotate && !isCam) {
    gvPanelTextf(item[kGVhudItemX], "RotateX:%7.2f", a->rotate[0]);
    gvPanelTextf(item[kGVhudItemY], "RotateY:%7.2f", a->rotate[1]);
    gvPanelTextf(item[kGVhudItemZ], "RotateZ:%7.2f", a->rotate[2]);
    gvPanelBack(item[kGVhudItemX], !x ? kGVhudDisabled : right ? kGVhudNeutral : kGVhudActive);
    gvPanelBack(item[kGVhudItemY], !y ? kGVhudDisabled : right ? kGVhudNeutral : kGVhudActive);
    if (!z) gvPanelBack(item[kGVhudItemZ], gvOnOff(right));
    else gvPanelBack(item[kGVhudItemZ], (right || !x || !y) ? kGVhudActive : kGVhudNeutral);
    return;
  }
  gvPanelTextf(item[kGVhudItemX], "Coord X:%7.2f", a->translate[0]);
  gvPanelTextf(item[kGVhudItemY], "Coord Y:%7.2f", a->translate[1]);
  gvPanelTextf(item[kGVhudItemZ], "Coord Z:%7.2f", a->translate[2]);
  if ((tool == kGVtoolCreate || tool == kGVtoolCombo || tool == kGVtoolMove) && !isCam) {
    bool free = !gvParentIsPinOrRod(a);
    gvPanelBack(item[kGVhudItemX], gvOnOff(x));
    if (!y) gvPanelBack(item[kGVhudItemY], kGVhudDisabled);
    else gvPanelBack(item[kGVhudItemY], (!x || free) ? kGVhudActive : kGVhudNeutral);
    // With Z on, X or Y must be off and the parent must not be a pin or rod; a root also needs Y
    // off. With only Y and Z on, a free child shows Z active, but a root shows it neutral.
    if (z) gvPanelBack(item[kGVhudItemZ], ((!x || !y) && free && (!isRoot || !y)) ? kGVhudActive : kGVhudNeutral);
    else gvPanelBack(item[kGVhudItemZ], gvOnOff(right && free && !isRoot));
    return;
  }
  // Reached by the current camera and by the remaining tools: each colour simply follows its axis
  // switch.
  for (int i = 0; i < 3; i++) gvPanelBack(item[kGVhudItemX + i], gvOnOff(ax[i] != 0));
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Buttons and labels
// ---------------------------------------------------------------------------------------------

static void gvButtons(GVdata* data, GVnode* const* item) {
  const GVmouse& mouse = data->io.mouse;
  static const uint8_t kCamera[4] = {0, 127, 255, 200};
  static const uint8_t kGrid[4] = {255, 255, 0, 220};
  static const uint8_t kEdit[4] = {255, 0, 0, 200};
  if (mouse.pick_mode == kGVpickCamera) {
    gvPanelText(item[kGVhudItemMode], "mode: Camera   ");
    gvNodeColor(item[kGVhudItemMode], kCamera);
    gvPanelText(item[kGVhudItemTool], "tool: Target   ");
  } else if (mouse.pick_mode == kGVpickGrid) {
    gvPanelText(item[kGVhudItemMode], "mode: Grid     ");
    gvNodeColor(item[kGVhudItemMode], kGrid);
  } else {
    gvPanelText(item[kGVhudItemMode], "mode: Edit     ");
    gvNodeColor(item[kGVhudItemMode], kEdit);
  }
  static const char* const kButtons[13] = {"Select Region  ", "Create         ", "Link           ",
                                           "Combo          ", "Move           ", "Rotate         ",
                                           "Size           ", "Topo           ", "Geometry       ",
                                           "Color          ", "Texture        ", "Hide           ",
                                           "Text Tag       "};
  for (int i = 0; i < 13; i++) {  // items 13..25 select tools 1..13
    gvPanelText(item[kGVhudItemRegion + i], kButtons[i]);
    // Tools count from 1 and the array from 0, so tool 5 lights index 4, "Move". Outside pin mode
    // no button is lit, whatever tool is set.
    bool lit = mouse.tool == i + 1 && mouse.pick_mode == kGVpickPin;
    gvNodeColor(item[kGVhudItemRegion + i], lit ? kGVhudHighlight : kGVhudNeutral);
  }
  bool saving = data->io.files.selectedOnly != 0;
  gvPanelText(item[kGVhudItemSave], saving ? "Saving.....    " : "Save Selected  ");
  // Only the red byte changes; the other three keep the values the box already had.
  if (item[kGVhudItemSave] && item[kGVhudItemSave]->tag) item[kGVhudItemSave]->tag->bgColor[0] = saving ? 255 : 127;
  gvPanelText(item[kGVhudItemLayout], data->io.keyboard.layout == 1 ? "Layout: AZERTY " : "Layout: QWERTY ");
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Column layout
// ---------------------------------------------------------------------------------------------

void gvUpdateHudPanels(GVdata* data) {
  data = gvData(data);
  GVhud& hud = data->io.hud;
  GVnode* item[kGVhudItemCount] = {};
  for (int i = 0; i < kGVhudItemCount; i++) item[i] = gvHudItem(data, i);
  // Only the panels are checked, as the loops below dereference their tags without testing; a
  // missing item before kGVhudPanelFirst does not hide the column.
  for (int i = kGVhudPanelFirst; i < kGVhudItemCount; i++)
    if (!item[i] || !item[i]->tag) {  // a broken HUD tree shows no column rather than part of one
      hud.columnHeight = 0.0f;
      return;
    }
  GVnode* a = data->map.active;
  if (a) {
    char text[kGVtextBoxMax + 1];
    if (data->io.mouse.headingNumeric) {
      snprintf(text, sizeof text, "Heading: %6.2f", a->rotate[1]);
      gvPanelText(item[kGVhudItemHeading], text);
    } else if (gvCompassText(a->rotate[1], text, sizeof text)) {
      gvPanelText(item[kGVhudItemHeading], text);
    }
  }
  gvReadouts(data, item);
  gvButtons(data, item);
  bool wide = data->io.console.level >= 4;
  float column = kGVhudColumnTop;
  for (int i = kGVhudPanelFirst; i < kGVhudItemCount; i++) {
    GVtextBox* box = item[i]->tag;
    int size = wide ? 3 : 1;
    if (box->size != size) box->size = size;
    // Measured after the texts and the font size are set, since both decide the box's extent.
    gvMeasureTextBox(box);
    // Set after measuring so that the fixed width has the last word; the height still comes from
    // the text.
    if (wide) box->width = kGVhudWideWidth;
    // The sum starts at the top margin: three boxes 20 high give 10 + 60 = 70.
    column += box->height;
  }
  hud.columnHeight = column;
}

void gvUpdateFpsBox(GVdata* data) {
  data = gvData(data);
  double dt = data->io.timing.deltaTime;
  // A zero frame time shows 0.00 instead of dividing by zero; 0.016 s shows 62.50.
  double fps = dt != 0.0 ? 1.0 / dt : 0.0;
  char text[kGVtextBoxMax + 1];
  snprintf(text, sizeof text, "FPS:%6.2f", fps);
  gvSetTextBox(&data->io.hud.fps, text);
}
