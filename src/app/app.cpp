// [SECTION] Start-up stages 1 and 2, the per-frame update, shutdown and the program's main.
// The window stage and the display callback are in window.cpp (the only freeglut code here);
// the hooks are wired in wire.cpp.
#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel/channel.h"
#include "console/cmdline_settings.h"
#include "console/console.h"
#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "core/record.h"
#include "core/stats.h"
#include "ctrl/ctrl.h"
#include "db/db.h"
#include "io/io.h"
#include "net/osc.h"
#include "render/render.h"
#include "scene/map.h"
#include "scene/node.h"
#include "scene/scene.h"
#include "viz/fileviz.h"
#include "viz/viz.h"

// Defaults that the user changes with "-u" and the repo setting.
static const char* const kGVdefaultUrl = "http://127.0.0.1/vesk/query.php?record_id=";
static const char* const kGVdefaultRepo = "octocat/Hello-World";

int gvPaceSleepMs(double elapsed, double targetPeriod) {
  if (!(elapsed < targetPeriod)) return 0;  // late (or NaN): no catching up
  double ms = (targetPeriod - elapsed) * 1000.0;
  return ms > 0.0 ? (int)ms : 0;
}

float gvFlySpeedFrom(const char* text) {
  if (!text || !*text) return 0.0f;
  char* end = nullptr;
  double v = strtod(text, &end);
  if (end == text || *end || !(v > -1000.0 && v < 1000.0)) {
    gvTermPrintf("warn 4233 - VESK_FLY is not a speed: %.32s\n", text);
    return 0.0f;
  }
  return (float)v;
}

// VESK_FLY: once the first frames have run and no load is in progress, the current camera flies
// forward at a steady rate (a fly-over for the whole-program benchmark).
static void gvFlyStep(GVdata* data) {
  GVtiming& t = data->io.timing;
  if (t.flySpeed == 0.0f || t.flyStarted || t.frameCount < 2 || gvLoadsInProgress(data) > 0) return;
  GVnode* cam = data->map.currentCam;
  if (!cam || cam->type != kGVnodeTypeCamera) return;
  if (GVnodeRare* x = gvNodeRareFor(cam)) x->proximity[0] = 0.0f;  // no orbit: the rate moves the camera itself
  cam->translate_rate[1] = t.flySpeed;
  t.flyStarted = true;
}

long long gvBatchFrame(const GVdata* data) {
  const GVtiming& t = data->io.timing;
  return t.frameCount - t.frameBase;
}

double gvTimeoutFrom(const char* text) {
  if (!text || !*text) return 0.0;
  char* end = nullptr;
  double v = strtod(text, &end);
  if (end == text || *end || !(v > 0.0 && v < 1e9)) {
    gvTermPrintf("warn 4235 - VESK_TIMEOUT is not a number of seconds: %.32s\n", text);
    return 0.0;
  }
  return v;
}

bool gvTimeoutPassed(const GVdata* data) {
  const GVtiming& t = data->io.timing;
  return t.timeout > 0.0 && gvosGetTime() - t.startTime > t.timeout;
}

long long gvFrameLimitFrom(const char* text) {
  return gvEnvCount(text, "VESK_FRAMES", 4217, "a frame count");
}

// The folders below the application directory that files, images and models are read from and
// saved into; made when missing so that a program copied elsewhere can still save.
void gvRuntimeTreeInit(GVdata* data) {
  static const char* const kDirs[] = {"usr/csv", "usr/images", "usr/global/images", "usr/global/models",
                                      "usr/gitviz/images"};
  const char* app = data->io.files.appPath;
  if (!*app) return;
  for (const char* dir : kDirs) {
    char path[kGVmaxPath];
    int n = snprintf(path, sizeof path, "%s%s", app, dir);
    if (n < 0 || n >= (int)sizeof path || !gvosMakeDirs(path))
      gvTermPrintf("warn 4219 - cannot make folder: %.200s%s\n", app, dir);
  }
}

// The run's clock settings from the environment; every other timing field starts at its
// initialiser (GVtiming in core/data.h).
static void gvTimingSettings(GVdata* data) {
  GVtiming& t = data->io.timing;
  t.frameLimit = gvFrameLimitFrom(getenv("VESK_FRAMES"));
  t.timeout = gvTimeoutFrom(getenv("VESK_TIMEOUT"));
  gvStatsStart(data);
  t.flySpeed = gvFlySpeedFrom(getenv("VESK_FLY"));
}

GVdata* gvAppInit(int argc, char** argv) {
  if (argc > 1) gvHelpCheck(argv);

  gvTermPrintf("%s v%d.%d.%d\n", kGVappName, kGVversionMajor, kGVversionMinor, kGVversionPatch);
  gvTermWrite("Starting...\n\n");
  gvTermPrintf("kGVnodeMax: %d\n", kGVnodeMax);

  GVdata* data = gvRecordNew();
  if (!data) {
    gvTermWrite("err 4213 - malloc failed cannot run app \n");
    return nullptr;
  }
  gvDataRef = data;
  gvMainThreadMark();

  // Scene storage and the default scene.
  gvMsgQueueClear(data);
  if (gvMapInit(data) != 0) exit(1);
  gvDefaultScene(data);
  gvWireHooks(data);  // after the default scene: its nodes get their tags from the HUD stage

  // Data defaults, in the order later stages rely on. The record is new: a field whose start
  // value is a constant has it from its initialiser; these are the ones that are not.
  gvTimingSettings(data);
  data->io.argc = argc;
  data->io.argv = argv;
  snprintf(data->io.url, sizeof data->io.url, "%s", kGVdefaultUrl);
  snprintf(data->io.repo, sizeof data->io.repo, "%s", kGVdefaultRepo);
  gvKeyboardDefaults(data);
  gvRenderDefaults(data);
  gvHudInit(data);
  if (gvLinkQueuesInit(data) != 0) exit(1);
  gvChannelsDefaults(data);
  gvOscDefaults(data);
  gvDbDefaults(data);
  gvFilePathsInit(data);
  gvRuntimeTreeInit(data);
  gvosUpdateTime(data);  // first timer tick: startTime and frameTime

  gvCtrlDefaults(data);
  return data;
}

void gvSubsystemsInit(GVdata* data) {
  gvModelsReset(data);
  data->io.osNew = gvosNew;
  data->io.osInit = gvosInit;
  data->io.os = data->io.osNew();
  if (data->io.os) data->io.osInit(data->io.os);
  else gvTermWrite("err 4216 - malloc failed OS function set\n");
  gvGlobalsLoad(data);
  gvCommandLineSettings(data, data->io.argc, data->io.argv);  // over the globals file, before what reads them
  gvChannelsInit(data);
  gvMouseInit(data);
  gvOscStart(data);
  gvDbInit(data);
  gvPostMsg(data, "Init JANNSON", kGVmsgLevelStatus);
  gvJsonInit(data);
  gvPostMsg(data, "Init CURL", kGVmsgLevelStatus);
  gvHttpInit(data);
  gvPostMsg(data, "Init GitHub", kGVmsgLevelStatus);
  gvGitvizInit(data);
  gvTermWrite("\n");
}

void gvDrainFrameEvents(GVdata* data) {
  gvMainDrain(data);  // events handed over by worker threads since the last frame
  if (gvLoadsInProgress(data) <= 0) return;
  // A load is paced by its parsing, not by frames: while the loader keeps handing rows over, the
  // frame goes on applying them up to its budget. The data roots are not drawn meanwhile, so the
  // frame that follows is cheap and the window stays responsive.
  double until = gvosGetTime() + kGVloadBudgetSeconds;
  for (;;) {
    double left = until - gvosGetTime();
    if (left <= 0.0 || gvLoadsInProgress(data) <= 0) break;
    if (!gvMainWait(data, left < kGVloadWaitSeconds ? left : kGVloadWaitSeconds)) break;
    gvMainDrain(data);
  }
}

void gvUpdateFrame(GVdata* data) {
  data->io.cmdNodeCount = 0;
  data->io.deleteMsgCount = 0;
  gvOscFrame(data);  // the frame's allowance of node-making network commands
  gvFileVizFrame(data);  // what the walk handed over that earlier frames had no room for
  gvDrainFrameEvents(data);
  gvFlyStep(data);
  gvMouseSmoothUpdate(data);
  GVtiming& t = data->io.timing;
  t.blinkPhase = (t.frameTime - (double)(long long)t.frameTime) < 0.5;
  if (data->io.console.mode == 2) gvConsoleTagEditRefresh(data);
  gvChannelStep(data);
  gvDbPendingUpdate(data);
  gvGitvizStep(data);
  gvModelsPending(data);
  gvTexturesPending(data);
}

void gvRecordFree(GVdata* data) {
  if (!data) return;
  gvChShutdown(data);  // the track loader posts to the queue that goes below
  gvDbShutdown(data);  // its thread posts to the main-thread queue: stopped before the record goes
  gvSceneFree(data);  // the nodes before the tables that index them
  gvMapFree(data);
  gvLinkQueuesFree(data);
  gvStatsFree(data);
  gvRecordDelete(data);
}

bool gvShutdown(GVdata* data) {
  gvConsoleShutdown(data);  // a file chooser still open is closed; its reader thread ends
  bool stopped = gvFilesShutdown(data);  // loads still running finish or stop before the record goes
  stopped = gvChShutdown(data) && stopped;  // and the track loader
  gvOscStop(data);  // listeners stop before anything they use is released
  if (!gvDbShutdown(data)) stopped = false;  // its thread may still use the hosts
  stopped = gvVizShutdown(data) && stopped;  // a running fetch stops before the record goes
  return stopped;
}

int gvMain(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);  // lines reach a pipe as they are printed
  GVdata* data = gvAppInit(argc, argv);
  if (!data) return 1;
  gvSubsystemsInit(data);
  data->ctrl.ready = true;
  if (!gvWindowInit(data)) {
    if (gvShutdown(data)) gvRecordFree(data);
    return 1;
  }
  gvRunMainLoop(data);
  gvStatsPrint(data);
  int code = data->io.timing.timedOut ? 1 : 0;
  // A thread that could not be stopped may still use the record: it stays, and the process ends.
  if (!gvShutdown(data)) {
    fflush(stdout);
    return code;
  }
  if (gvDataRef == data) {
    gvosFree(data->io.os);
    gvRecordFree(data);
  } else {
    gvTermPrintf("err 8888 - gData: %p != dataRef: %p\n", (void*)data, (void*)gvDataRef);
  }
  fflush(stdout);
  return code;
}
