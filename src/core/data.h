// The global data record: one per process, allocated once at start-up and never moved.
// Three areas in order: the map (scene storage), the io area (what connects the scene to the
// outside) and the control area. Subsystem sub-records are defined in their own folders.
// Every field's comment (or its record's) names its lifetime: run, scene or frame.
#pragma once

#include <atomic>

#include "channel/channel_data.h"
#include "console/console_data.h"
#include "core/constants.h"
#include "core/mainq_data.h"
#include "core/msg_data.h"
#include "ctrl/ctrl_data.h"
#include "db/db_data.h"
#include "io/io_data.h"
#include "net/osc_data.h"
#include "render/render_data.h"
#include "scene/map_data.h"
#include "viz/fileviz_data.h"
#include "viz/launch_data.h"
#include "viz/viz_data.h"

struct GVos;
struct GVframeStats;
struct GVmainQueue;

struct GVtiming {                      // (run) the clock and the frame count
  double frameTime = 0.0;              // clock at the end of the last displayed frame, s
  double startTime = 0.0;              // clock at the first timer tick, s
  double deltaTime = 1.0 / kGVtargetFps;  // between the last two ticks, s
  double targetFps = kGVtargetFps;
  double targetPeriod = 1.0 / kGVtargetFps;
  bool blinkPhase = false;             // true in the first half of every second
  long long frameCount = 0;            // frames displayed since start
  long long frameLimit = 0;            // VESK_FRAMES: leave the loop after this many frames (0: never)
  long long frameBase = 0;             // frames before the command line's load ended: VESK_FRAMES and
                                       //   VESK_SCREENSHOT_AT count from here
  bool cmdLoadWait = false;            // the command line's load is still running: frames not counted
  double timeout = 0.0;                // VESK_TIMEOUT: end the run after this many seconds, exit 1 (0: never)
  bool timedOut = false;               // the run was ended by VESK_TIMEOUT
  double frameStart = 0.0;             // clock when the current frame began, s
  double paceSeconds = 0.0;            // the pacing sleep of the current frame, s
  GVframeStats* stats = nullptr;       // VESK_STATS figures (core/stats.h), or null when off
  float flySpeed = 0.0f;               // VESK_FLY: the camera's forward rate once the first loads end
  bool flyStarted = false;
};

// The io area's own scene field (gvSceneReset assigns a fresh one).
struct GVioScene {
  int hideLevel = -1;                  // -1: off
};

struct GVio : GVioScene {
  int argc = 0;                        // (run)
  char** argv = nullptr;               // (run)
  GVos* (*osNew)() = nullptr;          // (run) OS function set constructor
  void (*osInit)(GVos*) = nullptr;     // (run) and initialiser
  GVos* os = nullptr;                  // (run)
  GVmsgQueue msg;                      // (run)
  GVkeyboard keyboard;                 // (run)
  GVmouse mouse;                       // (run) but for its scene fields (below)
  GVwindow window;                     // (run)
  GVlod lod;                           // (run) cache; its pass record is frame
  GVtextures textures;                 // (run) list; its node sync list is scene
  GVmodels models;                     // (run)
  GVhud hud;                           // (run) but for its tag list (frame)
  GVrenderState render;                // (run) the render passes' state and walk scratch, lifetimes by field
  GVconsole console;                   // (run)
  GVlinkQueues links;                  // (run) arrays; what they hold is scene
  GVchannels channels;                 // (run)
  GVfilePaths files;                   // (run)
  GVdbRegistry db;                     // (run)
  GVgitviz gitviz;                     // (run)
  GVjson json;                         // (run)
  GVhttp http;                         // (run)
  GVfileviz fileviz;                   // (run) the walk in progress; its nodes are scene
  GVlaunch launch;                     // (run)
  GVosc osc;                           // (run)
  GVtiming timing;                     // (run)
  char url[kGVmaxPath] = {};           // (run) record browser URL prefix
  char repo[kGVmaxPath] = {};          // (run) GitHub repository owner/name
  std::atomic<int> deleteMsgCount{0};  // (frame) delete lines posted this frame (at most 3)
  std::atomic<int> cmdNodeCount{0};    // (frame) nodes touched by the command being applied
  GVmainQueue* mainQueue = nullptr;    // (run) worker threads -> main thread
  GVmainHandlers mainHandlers;         // (run) what applies each kind of event there
};

// The scene fields: what gvSceneReset (scene/map.cpp) returns to its start value, and nothing
// else does. Every path that replaces the whole scene calls it. Each area keeps them in a scene
// part of its record, a struct that states every start value once and that the reset assigns
// fresh; the parts are:
//   map:  GVmapScene (the id map's counts, the tag list's counts, nodesReady, tagsReady, the
//         active and current pointers, selectToggle, linkA, the update lists' counts), besides
//         the trees themselves: all nodes but the start-up ones (null node, root camera with its
//         three presets, main grid, HUD tree) with nodeRootCount, nodeCount and the tables'
//         entries (nodeById, fileIdTable, orphan lists, record tags)
//   io:   GVioScene (hideLevel), GVlinkQueuesScene, GVtexturesScene, GVmodelsScene, GVhudScene
//         (the record card), GVconsoleScene (the last find), GVfilesScene (the table key),
//         GVnavScene (framing), GVmouseScene; and mouse.regionNode (the selection region, to
//         the node defaults), console tag edit mode (left, to off), hud.tagCount and hoverNode
//         (frame fields cleared early: they name nodes)
//   ctrl: none (its walk stacks are scratch, its settings are run)
// Selection marks on the kept start-up nodes are cleared too.
struct GVdata {
  GVmap map;
  GVio io;
  GVctrl ctrl;
};

// The process-wide data reference: set once at start-up, before any worker thread exists.
extern GVdata* gvDataRef;

// Every function taking the record accepts null for "the data reference".
inline GVdata* gvData(GVdata* data) { return data ? data : gvDataRef; }

