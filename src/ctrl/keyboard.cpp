// The freeglut key handlers: modifier tracking, held keys and auto-repeat, and the hand-over of
// each key to the key tables or, while it is open, to the console.
//
// Auto-repeat: freeglut on X11 reports a held key as release+press pairs, other layers as
// repeated presses. A release is therefore applied at the start of the next frame (through the
// main-thread queue) and dropped when the same key is pressed again first; a press of a key
// already held is a repeat. Holding W thus moves steadily and only a real release stops it,
// whether the X server repeats keys or not.
#include "console/console_data.h"
#include "core/data.h"
#include "core/mainq.h"
#include "ctrl/commands.h"
#include "ctrl/ctrl.h"
#include "ctrl/keyboard.h"
#include "render/card.h"
#include "scene/tree.h"

// [SECTION] Modifiers

static void gvKeyFlags(GVkeyboard& kb) {
  kb.shift = (kb.shiftL || kb.shiftR) ? 1 : 0;
  kb.ctrl = (kb.ctrlL || kb.ctrlR) ? 1 : 0;
  kb.alt = (kb.altL || kb.altR) ? 1 : 0;
}

static void gvModifierKey(GVkeyboard& kb, int key, unsigned char held) {
  switch (key) {
    case kGVspecialShiftL: kb.shiftL = held; break;
    case kGVspecialShiftR: kb.shiftR = held; break;
    case kGVspecialCtrlL: kb.ctrlL = held; break;
    case kGVspecialCtrlR: kb.ctrlR = held; break;
    case kGVspecialAltL: kb.altL = held; break;
    case kGVspecialAltR: kb.altR = held; break;
    default: break;
  }
}

int gvKeyMods(GVdata* data) {
  data = gvData(data);
  if (!data) return 0;
  const GVkeyboard& kb = data->io.keyboard;
  return (kb.shift ? kGVmodShift : 0) | (kb.ctrl ? kGVmodCtrl : 0) | (kb.alt ? kGVmodAlt : 0);
}

static bool gvConsoleOpen(GVdata* data) { return data->io.console.mode > 0; }

// Typing and moving the cursor in a console line change no node: the line runs on Enter (the
// executor touches the update pass). A key in tag edit rewrites the node's tag, and Enter and
// Esc also end menus and the file chooser: those touch here.
static void gvConsoleKeyTo(GVdata* data, int key, int type) {
  if (data->io.console.mode == kGVconsoleModeTagEdit || (type == kGVconsoleKeyCharType && (key == 13 || key == 27)))
    gvUpdateTouch(data);
  if (data->ctrl.hooks.consoleKey) data->ctrl.hooks.consoleKey(data, key, type);
}

// [SECTION] Tables

void gvKeyCommand(GVdata* data, int table, int number) {
  data = gvData(data);
  if (!data || number < 0 || number >= kGVkeyNumberMax) return;
  if (gvConsoleOpen(data)) return;  // the handlers have given the key to the console
  // The file dialog has the keys.
  if (table != kGVkeyTableRelease && data->ctrl.hooks.dialogBusy && data->ctrl.hooks.dialogBusy(data)) return;
  const GVkeyboard& kb = data->io.keyboard;
  if (table != kGVkeyTableRelease && number == kGVkeyNumberEsc && gvCardOpen(data)) {
    gvCardClose(data);  // Esc puts an open record card away first
    return;
  }
  int code = table == kGVkeyTableRelease ? kb.release[number] : kb.press[number];
  if (code) gvCtrlCommand(code, data);
}

// [SECTION] Held keys

static void gvKeyPress(GVdata* data, int number) {
  if (number < 0 || number >= kGVkeyNumberMax) return;
  GVkeyboard& kb = data->io.keyboard;
  bool repeat = kb.held[number] != 0;
  kb.releaseSeq[number] = 0;  // a release just before this press was half of an auto-repeat
  if (!repeat) {
    kb.held[number] = 1;
    kb.heldAlt[number] = 0;
    kb.stepRepeat = 0;  // only holding a key accelerates the Shift steps
  }
  kb.heldAlt[number] |= kb.alt ? 2 : 1;
  gvKeyCommand(data, kGVkeyTablePress, number);
}

void gvKeyReleaseApply(GVdata* data, int number, unsigned ticket) {
  GVkeyboard& kb = data->io.keyboard;
  if (kb.releaseSeq[number] != ticket) return;  // pressed again since: an auto-repeat
  kb.releaseSeq[number] = 0;
  kb.held[number] = 0;
  int seen = kb.heldAlt[number];
  kb.heldAlt[number] = 0;
  int code = kb.release[number];
  if (!code) return;
  // The stop goes out for every way the key was pressed during the hold: with Alt held a move
  // key turns, and letting Alt go first must not leave the turn running.
  int mods = gvKeyMods(data) & ~kGVmodAlt;
  if (seen & 1) gvCtrlCommandMods(code, mods, data);
  if (seen & 2) gvCtrlCommandMods(code, mods | kGVmodAlt, data);
}

static void gvKeyRelease(GVdata* data, int number) {
  if (number < 0 || number >= kGVkeyNumberMax) return;
  GVkeyboard& kb = data->io.keyboard;
  if (!kb.held[number]) return;  // never pressed as far as the key map knows: nothing to stop
  unsigned ticket = ++kb.releaseTicket;
  if (ticket == 0) ticket = ++kb.releaseTicket;
  kb.releaseSeq[number] = ticket;
  if (!gvPostKeyRelease(data, number, ticket))
    gvKeyReleaseApply(data, number, ticket);
}

// With Ctrl held X11 reports letters as control characters (Ctrl+W as 23): the release of a
// letter pressed before Ctrl went down arrives that way.
static int gvCtrlLetterNumber(int key) {
  if (key >= 1 && key <= 26) return gvKeyNumber(kGVkeyKindChar, 'a' + key - 1);
  if (key >= 27 && key <= 29) return gvKeyNumber(kGVkeyKindChar, "[\\]"[key - 27]);
  return -1;
}

// [SECTION] freeglut handlers

void gvKeyDown(unsigned char key) {
  GVdata* data = gvData(nullptr);
  if (!data) return;
  GVkeyboard& kb = data->io.keyboard;
  gvKeyFlags(kb);
  if (gvConsoleOpen(data)) {
    gvConsoleKeyTo(data, key, kGVconsoleKeyCharType);
    return;
  }
  // Ctrl+H, Ctrl+I, Ctrl+M and Ctrl+[ arrive as Backspace, Tab, Enter and Esc: with Ctrl held
  // character keys issue nothing rather than delete a node.
  if (kb.ctrl) return;
  gvKeyPress(data, gvKeyNumber(kGVkeyKindChar, key));
}

void gvKeyUp(unsigned char key) {
  GVdata* data = gvData(nullptr);
  if (!data) return;
  GVkeyboard& kb = data->io.keyboard;
  // Where a layer reports the modifier keys as characters 16 (Shift) and 18 (Alt); on X11 these
  // are Ctrl+P and Ctrl+R, which must leave Shift and Alt alone.
  if (!kb.ctrl && key == 16) kb.shiftL = kb.shiftR = 0;
  if (!kb.ctrl && key == 18) kb.altL = kb.altR = 0;
  gvKeyFlags(kb);
  gvKeyRelease(data, gvKeyNumber(kGVkeyKindChar, key));
  if (kb.ctrl) gvKeyRelease(data, gvCtrlLetterNumber(key));
}

void gvSpecialDown(int key) {
  GVdata* data = gvData(nullptr);
  if (!data) return;
  GVkeyboard& kb = data->io.keyboard;
  gvModifierKey(kb, key, 1);
  gvKeyFlags(kb);
  int number = gvKeyNumber(kGVkeyKindSpecial, key);
  if (gvConsoleOpen(data)) {
    if (number >= kGVkeyNumberLeft && number <= kGVkeyNumberUp) gvConsoleKeyTo(data, number, kGVconsoleKeyNavType);
    return;
  }
  gvKeyPress(data, number);
}

void gvSpecialUp(int key) {
  GVdata* data = gvData(nullptr);
  if (!data) return;
  GVkeyboard& kb = data->io.keyboard;
  gvModifierKey(kb, key, 0);
  gvKeyFlags(kb);
  gvKeyRelease(data, gvKeyNumber(kGVkeyKindSpecial, key));
}

void gvKeyboardDefaults(GVdata* data) { gvInitKeyboard(data); }
