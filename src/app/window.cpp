// [SECTION] The window stage, freeglut callbacks, the display callback and the full-screen toggle.
// With render/, the only place freeglut is called.
#include <GL/freeglut.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "console/console.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "core/stats.h"
#include "ctrl/ctrl.h"
#include "io/io.h"
#include "render/render.h"
#include "scene/scene.h"

static const char* const kGVbanner = "Vesk - interactive 3D data visualization - https://vesk.example.org";

static void gvGlutError(const char* fmt, va_list ap) {
  char text[512];
  vsnprintf(text, sizeof text, fmt, ap);
  gvTermPrintf("err 4215 - freeglut: %s\n", text);
  fflush(stdout);
  exit(1);
}

static void gvGlutWarning(const char* fmt, va_list ap) {
  char text[512];
  vsnprintf(text, sizeof text, fmt, ap);
  gvTermPrintf("warn 4218 - freeglut: %s\n", text);
}

// freeglut may only be called once the window exists; before that the hooks do nothing.
static bool gvWinUp() { return gvDataRef && gvDataRef->io.window.windowId; }

void gvWinShowCursor(int show) {
  if (gvWinUp()) glutSetCursor(show ? GLUT_CURSOR_INHERIT : GLUT_CURSOR_NONE);
}
void gvWinSetCursorPos(int x, int y) {
  if (gvWinUp()) glutWarpPointer(x, y);
}

// A globals file read while running moves and sizes the window; applied on the main thread.
void gvWinPlace(GVdata* data, int x, int y, int w, int h) {
  GV_MAIN_THREAD_ONLY("gvWinPlace");
  if (!data || !data->io.window.windowId || data->io.window.fullscreen) return;
  if (w > 0 && h > 0) glutReshapeWindow(w, h);
  glutPositionWindow(x, y);
}

static void gvIdle() {}  // the display callback keeps the loop going by posting redisplay

// The key handlers touch the update pass where a key becomes a command or a console edit.
static void gvKeyDownCb(unsigned char key, int, int) { gvKeyDown(key); }
static void gvKeyUpCb(unsigned char key, int, int) { gvKeyUp(key); }
static void gvSpecialDownCb(int key, int, int) { gvSpecialDown(key); }
static void gvSpecialUpCb(int key, int, int) { gvSpecialUp(key); }

void gvRegisterCallbacks() {
  glutKeyboardFunc(gvKeyDownCb);
  glutKeyboardUpFunc(gvKeyUpCb);
  glutSpecialFunc(gvSpecialDownCb);
  glutSpecialUpFunc(gvSpecialUpCb);
  glutMouseFunc(gvMouseButton);
  glutMotionFunc(gvMouseDrag);
  glutPassiveMotionFunc(gvMouseMove);
  glutMouseWheelFunc(gvMouseWheel);
  glutDisplayFunc(gvDisplayLoop);
  glutIdleFunc(gvIdle);
  glutReshapeFunc(gvGLResize);
}

bool gvWindowInit(GVdata* data) {
  // freeglut comes up here, after the help/version check, so that those work without a display;
  // it never sees the program's own arguments.
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
    gvTermWrite("err 4214 - no display: DISPLAY is not set (run under X or xvfb-run)\n");
    return false;
  }
  glutInitErrorFunc(gvGlutError);
  glutInitWarningFunc(gvGlutWarning);
  int fakeArgc = 1;
  char name[] = "vesk";
  char* fakeArgv[] = {name, nullptr};
  glutInit(&fakeArgc, fakeArgv);
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);

  gvPostMsgf(data, kGVmsgLevelStatus, "freeglut ver: %d", glutGet(GLUT_VERSION));

  // Ask before creating anything: requesting a stereo mode that cannot be had aborts on some drivers.
  const unsigned baseMode = GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH;
  glutInitDisplayMode(baseMode | GLUT_STEREO);
  GVwindow& w = data->io.window;
  w.stereo = glutGet(GLUT_DISPLAY_MODE_POSSIBLE) ? 1 : 0;
  gvPostMsg(data, w.stereo ? "OpenGL Stereo 3D: YES" : "OpenGL Stereo 3D: NO", kGVmsgLevelStatus);
  glutInitDisplayMode(baseMode | (w.stereo ? GLUT_STEREO : 0));

  // The settings may come from a file: fitted to the screen before the window is made, and to
  // the GL viewport limit once there is a context to ask.
  w.screen_wh[0] = glutGet(GLUT_SCREEN_WIDTH);
  w.screen_wh[1] = glutGet(GLUT_SCREEN_HEIGHT);
  gvFitWindowGlobals(data);
  glutInitWindowPosition(w.position_xy[0], w.position_xy[1]);
  glutInitWindowSize(w.window_size_xy[0], w.window_size_xy[1]);
  w.windowId = glutCreateWindow(w.appName);
  glutSetWindow(w.windowId);
  glutHideWindow();
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  w.maxViewport[0] = dims[0];
  w.maxViewport[1] = dims[1];
  if (gvFitWindowGlobals(data)) {
    glutReshapeWindow(w.window_size_xy[0], w.window_size_xy[1]);
    glutPositionWindow(w.position_xy[0], w.position_xy[1]);
  }
  for (int k = 0; k < 2; k++) {
    w.restore_xy[k] = w.position_xy[k];
    w.restore_wh[k] = w.window_size_xy[k];
  }

  gvRegisterCallbacks();

  w.picking = 0;
  gvBuildDisplayLists(data);
  gvTexturesInit(data);

  glutShowWindow();
  if (w.fullscreen) {
    gvPostMsg(data, "FullScreen Window", kGVmsgLevelStatus);
    glutFullScreen();
  }

  data->ctrl.consoleOnly = false;  // from here on messages reach the console too
  gvPostMsg(data, kGVbanner, kGVmsgLevelStatus);
  gvPostMsg(data, "System Ready...", kGVmsgLevelStatus);
  gvPostMsg(data, data->map.hintText, kGVmsgLevelStatus);
  return true;
}

void gvFramePace(GVdata* data) {
  GVtiming& t = data->io.timing;
  double now = gvosGetTime();
  int ms = gvPaceSleepMs(now - t.frameTime, t.targetPeriod);
  t.paceSeconds = 0.0;
  if (ms > 0) {
    gvosSleep(ms / 1000.0);
    t.paceSeconds = gvosGetTime() - now;
  }
}

void gvDisplayLoop() {
  GV_MAIN_THREAD_ONLY("gvDisplayLoop");
  GVdata* data = gvData(nullptr);
  if (!data) return;
  data->io.timing.frameStart = gvosGetTime();
  gvUpdateFrame(data);
  gvUpdateNodes(data);
  gvFlushMsgQueue(data);
  gvMouseClearMotion(data);
  GVtiming& tm = data->io.timing;
  if (data->io.console.cmdLinePending) {
    if (data->io.timing.stats) gvStatsSample(data, gvosGetTime());  // what the command line's loads add to
    gvCommandLine(data, data->io.argc, data->io.argv);
    data->io.console.cmdLinePending = false;
    tm.cmdLoadWait = gvLoadsInProgress(data) > 0;
  }
  // A batch render counts its frames from the end of the command line's load, however long the
  // load takes on this machine: the frame budget never cuts a table short.
  if (tm.cmdLoadWait && gvLoadsInProgress(data) <= 0) tm.cmdLoadWait = false;
  if (tm.cmdLoadWait) tm.frameBase = tm.frameCount;
  gvConsoleScriptStep(data);  // VESK_CONSOLE: one line a frame, as if typed
  GVwindow& win = data->io.window;
  if (win.screenshotAt > 0 && !tm.cmdLoadWait && gvBatchFrame(data) + 1 == win.screenshotAt)
    gvScreenshotRequest(data);  // VESK_SCREENSHOT_AT: the same request as the screenshot command
  gvHoverStep(data);
  if (win.screenshotMode) gvScreenshotFrame(data);
  else gvDrawFrame(data);

  gvFramePace(data);
  glutPostRedisplay();
  glutSwapBuffers();
  GVwindow& w = data->io.window;
  if (!w.fullscreen) {
    int x = glutGet(GLUT_WINDOW_X), y = glutGet(GLUT_WINDOW_Y);
    // Just after leaving full screen the window may still stand where full screen had it (the
    // move is applied later, by freeglut and then by a window manager): that is no position.
    if (w.restoreFrames > 0 && x == w.restore_xy[0] && y == w.restore_xy[1]) w.restoreFrames = 0;
    if (w.restoreFrames > 0) {
      w.restoreFrames--;
    } else {
      w.position_xy[0] = x;
      w.position_xy[1] = y;
    }
  }
  gvosUpdateTime(data);

  GVtiming& t = data->io.timing;
  if (t.stats) gvStatsFrame(data, t.frameTime - t.frameStart - t.paceSeconds, t.frameTime);
  t.frameCount++;
  if (t.frameLimit > 0 && !t.cmdLoadWait && gvBatchFrame(data) >= t.frameLimit) glutLeaveMainLoop();
  if (gvTimeoutPassed(data)) {
    gvTermPrintf("err 4236 - VESK_TIMEOUT: the run took more than %g s, ended\n", t.timeout);
    t.timedOut = true;
    glutLeaveMainLoop();
  }
}

void gvRunMainLoop(GVdata* data) {
  (void)data;
  glutMainLoop();
}

// Leaving full screen puts back the client area's size and position from before. The move is
// applied later (freeglut at its next pass, a window manager after that), so the window frame is
// allowed for with its extents measured before entering, not from a position read back at once.
constexpr int kGVrestoreWaitFrames = 60;

void gvToggleFullscreen(GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvToggleFullscreen");
  data = gvData(data);
  GVwindow& w = data->io.window;
  if (!w.windowId) {
    gvPostMsg(data, "warn 4336 - no window to make full screen", kGVmsgLevelWarning);
    return;
  }
  if (!w.fullscreen) {
    if (w.restoreFrames == 0) {  // else the window has not yet left full screen: keep what it had
      w.restore_xy[0] = glutGet(GLUT_WINDOW_X);
      w.restore_xy[1] = glutGet(GLUT_WINDOW_Y);
      w.restore_wh[0] = glutGet(GLUT_WINDOW_WIDTH);
      w.restore_wh[1] = glutGet(GLUT_WINDOW_HEIGHT);
      w.frameLeftTop[0] = glutGet(GLUT_WINDOW_BORDER_WIDTH);
      w.frameLeftTop[1] = glutGet(GLUT_WINDOW_HEADER_HEIGHT);
    }
    w.restoreFrames = 0;
    for (int k = 0; k < 2; k++) {
      w.position_xy[k] = w.restore_xy[k];
      w.window_size_xy[k] = w.restore_wh[k];
    }
    gvTermWrite("FullScreen Window\n");
    glutShowWindow();
    glutFullScreen();
    w.fullscreen = 1;
    return;
  }
  w.fullscreen = 0;
  for (int k = 0; k < 2; k++) {
    w.position_xy[k] = w.restore_xy[k];
    w.window_size_xy[k] = w.restore_wh[k];
  }
  glutReshapeWindow(w.restore_wh[0], w.restore_wh[1]);
  glutPositionWindow(w.restore_xy[0] - w.frameLeftTop[0], w.restore_xy[1] - w.frameLeftTop[1]);
  w.restoreFrames = kGVrestoreWaitFrames;
  gvPostMsg(data, "Exit FullScreen", kGVmsgLevelStatus);
}
