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

const uint8_t kGVhudActive[4] = {0, 100, 0, 127};
const uint8_t kGVhudNeutral[4] = {127, 127, 127, 127};
const uint8_t kGVhudDisabled[4] = {0, 0, 0, 85};
const uint8_t kGVhudHighlight[4] = {255, 255, 0, 220};

// Tool codes the panels name (the mouse tools).
enum : int {
  kGVhudToolSelect = 1,
  kGVhudToolCreate = 2,
  kGVhudToolCombo = 4,
  kGVhudToolMove = 5,
  kGVhudToolRotate = 6,
  kGVhudToolSize = 7,
};
enum : int { kGVhudPickCamera = 1, kGVhudPickGrid = 2, kGVhudPickPin = 3 };

constexpr float kGVhudWideWidth = 160.0f;  // panel width at HUD levels 4 and 5
constexpr float kGVhudColumnTop = 10.0f;

// ---------------------------------------------------------------------------------------------
// [SECTION] Compass and console layout rules
// ---------------------------------------------------------------------------------------------

bool gvCompassText(float h, char* out, int outSize) {
  const char* dir;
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
  return (int)(columnHeight + boxHeight) > windowHeight ? 160.0f : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Readouts
// ---------------------------------------------------------------------------------------------

static void gvPanelText(GVnode* item, const char* text) {
  if (!item || !item->tag) return;
  if (strncmp(item->tag->text, text, kGVtextBoxMax) != 0) gvSetTextBox(item->tag, text);
}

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

static bool gvParentIsPinOrRod(const GVnode* a) {
  return a->parent && (a->parent->topo == kGVtopoPin || a->parent->topo == kGVtopoRod);
}

// Active when `on`, else disabled.
static const uint8_t* gvOnOff(bool on) { return on ? kGVhudActive : kGVhudDisabled; }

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
  if (mouse.readoutRoll) gvPanelTextf(item[6], "Roll:   %7.2f", a->rotate[2]);
  else gvPanelTextf(item[6], "Tilt:   %7.2f", a->rotate[0]);

  bool scaleRate = a->scale_rate[0] != 0.0f || a->scale_rate[1] != 0.0f || a->scale_rate[2] != 0.0f;
  bool scaling = scaleRate || (tool == kGVhudToolSize && !isCam) ||
                 (!isRoot && right && mouse.pick_mode == kGVhudPickPin &&
                  (tool == kGVhudToolCombo || tool == kGVhudToolCreate));
  if (scaling) {
    gvPanelTextf(item[6], "Ratio:  %7.2f", a->ratio);
    gvPanelBack(item[6], right ? kGVhudActive : kGVhudNeutral);
    static const char* const kScale[3] = {"Scale X:%7.2f", "Scale Y:%7.2f", "Scale Z:%7.2f"};
    for (int i = 0; i < 3; i++) {
      gvPanelTextf(item[7 + i], kScale[i], a->scale[i]);
      gvPanelBack(item[7 + i], !ax[i] ? kGVhudDisabled : right ? kGVhudNeutral : kGVhudActive);
    }
    return;
  }
  gvPanelBack(item[6], kGVhudDisabled);
  if (tool == kGVhudToolRotate && !isCam) {
    gvPanelTextf(item[7], "RotateX:%7.2f", a->rotate[0]);
    gvPanelTextf(item[8], "RotateY:%7.2f", a->rotate[1]);
    gvPanelTextf(item[9], "RotateZ:%7.2f", a->rotate[2]);
    gvPanelBack(item[7], !x ? kGVhudDisabled : right ? kGVhudNeutral : kGVhudActive);
    gvPanelBack(item[8], !y ? kGVhudDisabled : right ? kGVhudNeutral : kGVhudActive);
    if (!z) gvPanelBack(item[9], gvOnOff(right));
    else gvPanelBack(item[9], (right || !x || !y) ? kGVhudActive : kGVhudNeutral);
    return;
  }
  gvPanelTextf(item[7], "Coord X:%7.2f", a->translate[0]);
  gvPanelTextf(item[8], "Coord Y:%7.2f", a->translate[1]);
  gvPanelTextf(item[9], "Coord Z:%7.2f", a->translate[2]);
  if ((tool == kGVhudToolCreate || tool == kGVhudToolCombo || tool == kGVhudToolMove) && !isCam) {
    bool free = !gvParentIsPinOrRod(a);
    gvPanelBack(item[7], gvOnOff(x));
    if (!y) gvPanelBack(item[8], kGVhudDisabled);
    else gvPanelBack(item[8], (!x || free) ? kGVhudActive : kGVhudNeutral);
    if (z) gvPanelBack(item[9], ((!x || !y) && free && (!isRoot || !y)) ? kGVhudActive : kGVhudNeutral);
    else gvPanelBack(item[9], gvOnOff(right && free && !isRoot));
    return;
  }
  for (int i = 0; i < 3; i++) gvPanelBack(item[7 + i], gvOnOff(ax[i] != 0));
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Buttons and labels
// ---------------------------------------------------------------------------------------------

static void gvButtons(GVdata* data, GVnode* const* item) {
  const GVmouse& mouse = data->io.mouse;
  static const uint8_t kCamera[4] = {0, 127, 255, 200};
  static const uint8_t kGrid[4] = {255, 255, 0, 220};
  static const uint8_t kEdit[4] = {255, 0, 0, 200};
  if (mouse.pick_mode == kGVhudPickCamera) {
    gvPanelText(item[10], "mode: Camera   ");
    gvNodeColor(item[10], kCamera);
    gvPanelText(item[11], "tool: Target   ");
  } else if (mouse.pick_mode == kGVhudPickGrid) {
    gvPanelText(item[10], "mode: Grid     ");
    gvNodeColor(item[10], kGrid);
  } else {
    gvPanelText(item[10], "mode: Edit     ");
    gvNodeColor(item[10], kEdit);
  }
  static const char* const kButtons[13] = {"Select Region  ", "Create         ", "Link           ",
                                           "Combo          ", "Move           ", "Rotate         ",
                                           "Size           ", "Topo           ", "Geometry       ",
                                           "Color          ", "Texture        ", "Hide           ",
                                           "Text Tag       "};
  for (int i = 0; i < 13; i++) {  // items 13..25 select tools 1..13
    gvPanelText(item[13 + i], kButtons[i]);
    bool lit = mouse.tool == i + 1 && mouse.pick_mode == kGVhudPickPin;
    gvNodeColor(item[13 + i], lit ? kGVhudHighlight : kGVhudNeutral);
  }
  bool saving = data->io.files.selectedOnly != 0;
  gvPanelText(item[12], saving ? "Saving.....    " : "Save Selected  ");
  if (item[12] && item[12]->tag) item[12]->tag->bgColor[0] = saving ? 255 : 127;
  gvPanelText(item[26], data->io.keyboard.layout == 1 ? "Layout: AZERTY " : "Layout: QWERTY ");
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Column layout
// ---------------------------------------------------------------------------------------------

void gvUpdateHudPanels(GVdata* data) {
  data = gvData(data);
  GVhud& hud = data->io.hud;
  GVnode* item[kGVhudItemCount] = {};
  for (int i = 0; i < kGVhudItemCount; i++) item[i] = gvHudItem(data, i);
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
      gvPanelText(item[5], text);
    } else if (gvCompassText(a->rotate[1], text, sizeof text)) {
      gvPanelText(item[5], text);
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
    gvMeasureTextBox(box);
    if (wide) box->width = kGVhudWideWidth;
    column += box->height;
  }
  hud.columnHeight = column;
}

void gvUpdateFpsBox(GVdata* data) {
  data = gvData(data);
  double dt = data->io.timing.deltaTime;
  double fps = dt != 0.0 ? 1.0 / dt : 0.0;
  char text[kGVtextBoxMax + 1];
  snprintf(text, sizeof text, "FPS:%6.2f", fps);
  gvSetTextBox(&data->io.hud.fps, text);
}
