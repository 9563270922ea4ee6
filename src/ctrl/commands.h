// Command codes and the one dispatcher every input source ends in (keys, mouse tools, the
// console, OSC). gvCtrlCommand runs on the main thread; other threads post with
// gvCtrlCommandPost, which hands the command to the main-thread queue.
#pragma once

#include "ctrl/ctrl_data.h"

struct GVdata;
struct GVnode;

// [SECTION] The command table
// One entry per command code, sorted by code: the family handler that runs it, the name the
// console and OSC show, and what it may change of the nodes the update pass gathers. Routing
// comes from it; a code without an entry is refused ("err 6244").

enum GVcmdFamily : int {
  kGVcmdFamilyApp,       // gvCmdApp, once
  kGVcmdFamilyView,      // gvCmdView, once
  kGVcmdFamilyNode,      // gvCmdNode, once
  kGVcmdFamilyDemo,      // gvCmdDemo, once
  kGVcmdFamilyNavigate,  // gvCmdNavigate, per node under the selection rule
  kGVcmdFamilyProperty,  // gvCmdProperty, per node under the selection rule
};

// Whether the next update pass must walk every tree after the command (gvUpdateTouch). Only
// a command that cannot change which nodes are gathered, or what is copied from them, skips it:
// the camera's rates and the view are read afresh every frame.
enum GVcmdTouch : unsigned char {
  kGVcmdTouchScene,  // may change nodes (rates, limits, colour, channels, selection, trees): touches
  kGVcmdTouchView,   // view settings, the tool, the console, messages: no node changes
  kGVcmdTouchRates,  // a per-node rate command: touches for every node it runs on but a camera
  kGVcmdTouchSteer,  // in camera pick mode steers the current camera (no touch), else as Scene
};

struct GVcmdEntry {
  int code;
  GVcmdFamily family;
  const char* name;      // "HudLevel": the code's constant without its kGVcmd prefix
  GVcmdTouch touch = kGVcmdTouchScene;
};

const GVcmdEntry* gvCmdFind(int code);  // the code's entry, or null
const char* gvCmdName(int code);        // the code's name, or null
// The code of a name, compared without case; the kGVcmd prefix may be given. 0 when none.
int gvCmdByName(const char* name);
int gvCmdCount();                       // entries in the table
const GVcmdEntry* gvCmdAt(int index);   // entry 0..gvCmdCount()-1 in code order, or null
const char* gvCmdFamilyName(GVcmdFamily family);  // "app", "view", "node", "demo", "navigate", "property"
// True when running code now (the pick mode decides for the steering codes) must be followed by
// a full update pass; per-node rate commands answer false here and touch node by node.
bool gvCmdTouches(const GVcmdEntry& entry, const GVdata* data);

// [SECTION] Dispatch

// The one entry point, main thread only; a call from another thread is handed to the
// main-thread queue (without modifiers: such callers should use gvCtrlCommandPost).
// Refused with "err 6238" until start-up has finished its subsystem stage, and with "err 6244"
// for a code that is not in the command table.
void gvCtrlCommand(int code, GVdata* data);
// The same with the modifiers (kGVmod... bits) given instead of those held on the keyboard.
void gvCtrlCommandMods(int code, int mods, GVdata* data);
// Any thread: queues the command for the start of the next frame. False when the queue is full.
bool gvCtrlCommandPost(GVdata* data, int code, int mods);

// A per-node command on one node (which is the active node).
void gvApplyToNode(int code, GVnode* node, GVdata* data);
// A per-node command over a subtree under the selection rule; an explicit walk, children first.
void gvApplyToTree(int code, GVnode* node, GVdata* data);

// Family handlers.
void gvCmdApp(int code, GVdata* data);
void gvCmdView(int code, GVdata* data);
void gvCmdNode(int code, GVdata* data);
void gvCmdProperty(int code, GVnode* node, GVdata* data);
void gvCmdNavigate(int code, GVnode* node, GVdata* data);
void gvCmdDemo(int code, GVdata* data);

// Modifiers of the command being run.
bool gvCmdShift(GVdata* data);
bool gvCmdAlt(GVdata* data);
bool gvCmdCtrl(GVdata* data);

// The axis flags as posted: "axes: XYZ" ... "axes: None".
void gvAxesText(const int axes[3], char* out, int outSize);
