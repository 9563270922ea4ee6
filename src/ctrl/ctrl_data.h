// Input state: keyboard, mouse and the control area's tools and navigation steps.
#pragma once

#include <atomic>
#include <vector>

#include "core/constants.h"

struct GVnode;

constexpr int kGVkeyNumberMax = 256;     // entries of each key table

// Modifier bits carried with a command (keys, mouse, console and network all use them).
constexpr int kGVmodShift = 1;
constexpr int kGVmodCtrl = 2;
constexpr int kGVmodAlt = 4;

struct GVkeyboard {
  unsigned char shiftL = 0, shiftR = 0;  // held state of each modifier key
  unsigned char ctrlL = 0, ctrlR = 0;
  unsigned char altL = 0, altR = 0;
  unsigned char shift = 0;             // either Shift held
  unsigned char ctrl = 0;              // either Ctrl held
  unsigned char alt = 0;               // either Alt held
  int stepRepeat = 0;                  // consecutive Shift-accelerated next/previous steps
  int layout = 0;                      // 0 QWERTY, 1 AZERTY; the HUD label only
  int press[kGVkeyNumberMax] = {};     // key number -> command issued on press (0: none)
  int release[kGVkeyNumberMax] = {};   // key number -> command issued on release (0: none)

  // Held keys, by key number, as the key map saw them. A release is applied at the start of
  // the next frame unless the same key is pressed again first: freeglut on X11 reports an
  // auto-repeat as a release immediately followed by a press, which must not stop a motion.
  unsigned char held[kGVkeyNumberMax] = {};
  unsigned char heldAlt[kGVkeyNumberMax] = {};  // bit 0 pressed without Alt, bit 1 with Alt
  unsigned releaseSeq[kGVkeyNumberMax] = {};    // nonzero: a release is waiting (its ticket)
  unsigned releaseTicket = 0;                   // last ticket handed out
};

struct GVmouse {
  int tool = 0;
  int cam_mode = 0;
  int pick_mode = 0;
  int x = 0, y = 0;                    // pointer position in the window
  float dx = 0.0f, dy = 0.0f;          // averaged motion, applied once per frame
};

// One level of the explicit walk of the selection rule.
struct GVcmdWalk {
  GVnode* node;
  int next;                            // next child slot to visit
};

struct GVctrl {
  void* tools[kGVtoolMax] = {};        // tool records; entry 0 the selection region
  float navSlow = 0.05f;               // navigation step
  float navFast = 0.5f;                // with Shift held
  std::atomic<bool> consoleOnly{true}; // true until the window is shown: messages go to the terminal only
  int cmdSink = 0;                     // globals item that receives OSC commands

  int cmdMods = 0;                     // modifiers of the command being run (kGVmod... bits)
  int cmdDepth = 0;                    // nesting of gvCtrlCommand (commands issuing commands)
  std::vector<GVcmdWalk> walk;         // stack of gvApplyToTree, grown to the deepest tree
};
