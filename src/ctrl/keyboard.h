// The keyboard: key numbers, the press and release tables, modifier tracking and the freeglut
// key handlers (declared in ctrl/ctrl.h for the window code).
#pragma once

struct GVdata;

constexpr int kGVkeyKindChar = 1;     // a character key (glutKeyboardFunc)
constexpr int kGVkeyKindSpecial = 2;  // a special key (glutSpecialFunc)

constexpr int kGVkeyTablePress = 0;
constexpr int kGVkeyTableRelease = 1;

// freeglut's modifier keys, reported as special keys.
constexpr int kGVspecialShiftL = 112;
constexpr int kGVspecialShiftR = 113;
constexpr int kGVspecialCtrlL = 114;
constexpr int kGVspecialCtrlR = 115;
constexpr int kGVspecialAltL = 116;
constexpr int kGVspecialAltR = 117;

// Key number of a character (kind 1) or special key (kind 2), or -1 for a key without one.
int gvKeyNumber(int kind, int key);
// Looks the number up in the press or release table and issues its command; -1 and unbound
// numbers do nothing, and with the console open nothing is issued.
void gvKeyCommand(GVdata* data, int table, int number);
// Start-up defaults: modifiers clear, repeat count 0, layout 0, both tables filled.
void gvInitKeyboard(GVdata* data);
// Modifier bits (kGVmod...) held now.
int gvKeyMods(GVdata* data);
// A key release handed over for the next frame: stops the key's motion unless the key was
// pressed again since (its ticket moved on).
void gvKeyReleaseApply(GVdata* data, int number, unsigned ticket);
