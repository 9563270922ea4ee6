// Input state: keyboard, mouse and the control area's tools and navigation steps.
#pragma once

#include <atomic>
#include <vector>

#include "core/constants.h"
#include "scene/node.h"

struct GVdata;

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

// The mouse section: button and pointer state, the tool and pick mode, the link tool's first end
// and the selection region. The smoothing ring, fly speed and cursor flag are the camera's share
// (GVnav in render/render_data.h).
struct GVmouse {
  int tool = 4;                        // 0..18, 4 Combo (persistent key "tool")
  int cam_mode = 0;                    // navigation mode (persistent key "cam_mode")
  int pick_mode = 3;                   // 0 none, 1 camera, 2 grid, 3 pin (persistent key "pick_mode")
  int toolAnnounced = 4;               // tool whose help lines were posted last
  int toolAtPress = 4;                 // tool when the button went down (a press may change it)
  int passiveX = 0, passiveY = 0;      // last position reported without a button
  int x = 0, y = 0;                    // position of the last button or motion event (y down)
  float dx = 0.0f, dy = 0.0f;          // smoothed deltas of this frame (gvMouseSmooth)
  bool leftDown = false, rightDown = false;
  bool click = false;                  // the last release was quick and the drag stayed short
  bool dragged = false;                // the drag length passed its limit since the last press
  bool createRequest = false;          // a Create click waits for its release
  int button = 0;                      // button of the last event: 0 left, 1 middle, 2 right
  int pickedId = 0;                    // id read by the last pick (0: background or none)
  bool pickWasActive = false;          // the picked node was the active node before the pick
  int linkAId = 0;                     // first end chosen with the Link tool, by id (0: none)
  double leftPressTime = 0.0, rightPressTime = 0.0;  // clock readings of the last presses, s
  float dragLength = 0.0f;             // sum of squared accumulators since the last reset
  int headingNumeric = 0;              // HUD item 5: 1 numeric heading, 0 compass
  int readoutRoll = 0;                 // HUD item 6: 1 roll, 0 tilt
  GVnode* region = nullptr;            // the selection region (regionNode), once set up
  GVnode regionNode;                   // belongs to no tree and has no id; never copied
  // Seams for headless runs: the clock (null: the OS clock) and the pick pass that turns a window
  // pixel into an id (null: the identity image of render/pick.cpp).
  double (*clock)() = nullptr;
  int (*pickRead)(GVdata* data, int x, int y) = nullptr;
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
