// The global data record: one per process, allocated once at start-up and never moved.
// Three areas in order: the map (scene storage), the io area (what connects the scene to the
// outside) and the control area. Subsystem sub-records are defined in their own folders.
#pragma once

#include <atomic>

#include "channel/channel_data.h"
#include "console/console_data.h"
#include "core/constants.h"
#include "core/msg_data.h"
#include "ctrl/ctrl_data.h"
#include "db/db_data.h"
#include "io/io_data.h"
#include "net/osc_data.h"
#include "render/render_data.h"
#include "scene/map_data.h"
#include "viz/viz_data.h"

struct GVos;
struct GVmainQueue;

struct GVtiming {
  double frameTime = 0.0;              // clock at the end of the last displayed frame, s
  double startTime = 0.0;              // clock at the first timer tick, s
  double deltaTime = 1.0 / 60.0;       // between the last two ticks, s
  double targetFps = kGVtargetFps;
  double targetPeriod = 1.0 / kGVtargetFps;
  bool blinkPhase = false;             // true in the first half of every second
  long long frameCount = 0;            // frames displayed since start
  long long frameLimit = 0;            // VESK_FRAMES: leave the loop after this many frames (0: never)
};

struct GVio {
  int argc = 0;
  char** argv = nullptr;
  GVos* (*osNew)() = nullptr;          // OS function set constructor
  void (*osInit)(GVos*) = nullptr;     // and initialiser
  GVos* os = nullptr;
  GVmsgQueue msg;
  GVkeyboard keyboard;
  GVmouse mouse;
  GVwindow window;
  GVtextures textures;
  GVmodels models;
  GVhud hud;
  GVconsole console;
  GVlinkQueues links;
  GVchannels channels;
  GVfilePaths files;
  GVdbRegistry db;
  GVgitviz gitviz;
  GVjson json;
  GVhttp http;
  GVosc osc;
  GVtiming timing;
  char url[kGVmaxPath] = {};           // record browser URL prefix
  char repo[kGVmaxPath] = {};          // GitHub repository owner/name
  int hideLevel = -1;                  // -1: off
  std::atomic<int> deleteMsgCount{0};  // delete lines posted this frame (at most 3)
  std::atomic<int> cmdNodeCount{0};    // nodes touched by the command being applied
  GVmainQueue* mainQueue = nullptr;    // worker threads -> main thread
};

struct GVdata {
  GVmap map;
  GVio io;
  GVctrl ctrl;
};

// The process-wide data reference: set once at start-up, before any worker thread exists.
extern GVdata* gvDataRef;

// Every function taking the record accepts null for "the data reference".
inline GVdata* gvData(GVdata* data) { return data ? data : gvDataRef; }

// Start-up flags outside the record.
extern std::atomic<bool> gvCtrlReady;      // commands are refused until the subsystems are up
extern std::atomic<bool> gvCmdLinePending; // the first frame runs the command-line pass
