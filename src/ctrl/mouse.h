// The mouse: button, motion and wheel handling, click detection, the 18 tools with their texts
// and click actions, the HUD buttons, drag editing and the selection region. The handlers take
// the record and the clock reading so that the whole flow runs headless; the freeglut callbacks
// in ctrl/ctrl.h read the clock and the data reference and call them.
#pragma once

#include <cstdint>

#include "ctrl/ctrl_data.h"

struct GVdata;
struct GVnode;

// freeglut button numbers and states.
constexpr int kGVbuttonLeft = 0;
constexpr int kGVbuttonMiddle = 1;
constexpr int kGVbuttonRight = 2;
constexpr int kGVbuttonPress = 0;
constexpr int kGVbuttonRelease = 1;

constexpr double kGVclickTime = 0.45;  // a release sooner than this after its press is a click
constexpr float kGVclickDrag = 20.0f;  // drag length beyond which a release is no click

// The HUD button column: a Select press in it starts no visible region (window pixels, y down).
constexpr int kGVhudColumnX0 = 6, kGVhudColumnX1 = 149;
constexpr int kGVhudColumnY0 = 21, kGVhudColumnY1 = 379;

// [SECTION] Pure pieces

bool gvIsClick(double pressTime, double now, bool dragged);
// The region rectangle from origin and extent: lo and hi corners on both axes.
void gvRegionRect(const float origin[2], const float extent[2], float lo[2], float hi[2]);
bool gvInHudColumn(int x, int y);
const char* gvToolName(int tool);          // "Combo"; "Other" outside 0..18
const char* gvPickModeName(int pickMode);  // "Pin"; "None" outside 1..3
// The help lines a tool posts when chosen, in order (empty strings included); returns the count.
int gvToolHelp(int tool, const char* lines[3]);
// "tool: Combo    ": the HUD text, padded to 15 characters.
void gvToolText(int tool, char* out, int outSize);

// [SECTION] Handlers (main thread)

void gvMouseButtonAt(GVdata* data, int button, int state, int x, int y, double now);
void gvMouseMotionAt(GVdata* data, int x, int y);
void gvMousePassiveAt(GVdata* data, int x, int y);
void gvMouseWheelAt(GVdata* data, int wheel, int direction);
double gvMouseNow(GVdata* data);  // the injected clock or the OS clock, seconds

// [SECTION] Picking and tools

// Picks at window (x, y), origin bottom left, and applies the current tool to what was hit.
void gvPick(GVdata* data, int x, int y);
// The link tool's first end, or null (also once that node was deleted).
GVnode* gvLinkA(GVdata* data);
void gvToolClick(GVnode* node, GVdata* data);
void gvHudButton(GVdata* data, GVnode* hudNode);
// Posts the tool's help lines and "tool: <name>"; the HUD tool panel (item 11, or hudNode when
// given) takes the padded text.
void gvSetToolText(GVnode* hudNode, GVdata* data);
// The HUD tool line after tool, mode and selection changes: gvSetToolText, whose help lines are
// posted only when the tool really changed.
void gvCtrlToolText(GVdata* data);
void gvSetModeText(GVnode* hudNode, GVdata* data);
void gvPostAxes(GVdata* data);
void gvShowBranch(int hide, GVnode* node, GVdata* data);

// [SECTION] Per-frame hooks of the node update

void gvDragEdit(GVdata* data, GVnode* node);
void gvRegionTest(GVnode* node, GVdata* data);
void gvRegionFrameDone(GVdata* data);  // after the update pass: the region's finished flag drops
