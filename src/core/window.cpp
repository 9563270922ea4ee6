// [SECTION] The window stage, freeglut callbacks, the display callback and the full-screen toggle.
// With render/, the only place freeglut is called.
#include <GL/freeglut.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "core/app.h"
#include "core/data.h"
#include "core/msg.h"
#include "core/os.h"
#include "ctrl/ctrl.h"
#include "render/render.h"
#include "scene/scene.h"

static const char* const kGVbanner = "Vesk - interactive 3D data visualization - https://vesk.example.org";

// freeglut expects its error callback not to return, so this one ends the process. The flush comes
// first so that the message is not left behind in a buffer.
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

static void gvWinShowCursor(int show) { glutSetCursor(show ? GLUT_CURSOR_INHERIT : GLUT_CURSOR_NONE); }
// The coordinates count from the top left corner of the current window, not of the screen.
static void gvWinSetCursorPos(int x, int y) { glutWarpPointer(x, y); }

// A globals file read while running moves and sizes the window; applied on the main thread.
static void gvWinPlace(GVdata* data, int x, int y, int w, int h) {
  // Ignored until a window exists, and in full screen, where a move or resize would disturb the
  // full-screen state. A width or height of zero or less moves the window without resizing it.
  if (!data || !data->io.window.windowId || data->io.window.fullscreen) return;
  if (w > 0 && h > 0) glutReshapeWindow(w, h);
  glutPositionWindow(x, y);
}

static void gvIdle() {}  // the display callback keeps the loop going by posting redisplay

static void gvKeyDownCb(unsigned char key, int, int) { gvKeyDown(key); }
static void gvKeyUpCb(unsigned char key, int, int) { gvKeyUp(key); }
static void gvSpecialDownCb(int key, int, int) { gvSpecialDown(key); }
static void gvSpecialUpCb(int key, int, int) { gvSpecialUp(key); }

// Most of these callbacks attach to freeglut's current window, so this must run after
// glutCreateWindow.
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
  // Both handlers go in before glutInit, so that a failure during its start-up, such as a display
  // that cannot be opened, is already reported through them.
  glutInitErrorFunc(gvGlutError);
  glutInitWarningFunc(gvGlutWarning);
  int fakeArgc = 1;
  char name[] = "vesk";
  char* fakeArgv[] = {name, nullptr};
  glutInit(&fakeArgc, fakeArgv);
  // Closing the window then makes glutMainLoop return instead of ending the process, so whatever
  // follows gvRunMainLoop still runs.
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);

  gvPostMsgf(data, kGVmsgLevelStatus, "freeglut ver: %d", glutGet(GLUT_VERSION));

  // Ask before creating anything: requesting a stereo mode that cannot be had aborts on some drivers.
  const unsigned baseMode = GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH;
  glutInitDisplayMode(baseMode | GLUT_STEREO);
  GVwindow& w = data->io.window;
  // The query judges the mode set just above, so stereo has to be requested first; the mode is
  // then set again with only what can be had.
  w.stereo = glutGet(GLUT_DISPLAY_MODE_POSSIBLE) ? 1 : 0;
  gvPostMsg(data, w.stereo ? "OpenGL Stereo 3D: YES" : "OpenGL Stereo 3D: NO", kGVmsgLevelStatus);
  glutInitDisplayMode(baseMode | (w.stereo ? GLUT_STEREO : 0));

  glutInitWindowPosition(w.position_xy[0], w.position_xy[1]);
  glutInitWindowSize(w.window_size_xy[0], w.window_size_xy[1]);
  w.windowId = glutCreateWindow(w.appName);
  glutSetWindow(w.windowId);
  // The window stays hidden while display lists and textures are built. Those need the GL context
  // that glutCreateWindow made, so they cannot move ahead of it.
  glutHideWindow();
  gvosSetCursorHooks(gvWinShowCursor, gvWinSetCursorPos);
  data->io.files.hooks.windowPlace = gvWinPlace;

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

// Hands the time since frameTime and the target period to gvPaceSleepMs and sleeps for the
// milliseconds it returns. It runs before gvosUpdateTime, so it still measures against the current
// frame's time.
void gvFramePace(GVdata* data) {
  GVtiming& t = data->io.timing;
  double now = gvosGetTime();
  int ms = gvPaceSleepMs(now - t.frameTime, t.targetPeriod);
  if (ms > 0) gvosSleep(ms / 1000.0);
}

void gvDisplayLoop() {
  GVdata* data = gvData(nullptr);
  if (!data) return;
  gvUpdateFrame(data);
  gvUpdateNodes(data);
  gvFlushMsgQueue(data);
  gvMouseClearMotion(data);
  // The command line is handled once, inside the first displayed frame, when window and GL context
  // are ready. The flag drops only after gvCommandLine has returned.
  if (gvCmdLinePending) {
    gvCommandLine(data, data->io.argc, data->io.argv);
    gvCmdLinePending = false;
  }
  GVwindow& win = data->io.window;
  // frameCount goes up at the end of the frame, so the frame in progress is frameCount + 1: a
  // value of 1 fires on the very first frame, while the count is still 0.
  if (win.screenshotAt > 0 && data->io.timing.frameCount + 1 == win.screenshotAt)
    gvScreenshotRequest(data);  // VESK_SCREENSHOT_AT: the same request as the screenshot command
  if (win.screenshotMode) gvScreenshotFrame(data);
  else gvDrawFrame(data);

  gvFramePace(data);
  // Requests the next pass; with an empty idle callback, the animation would stop without it.
  glutPostRedisplay();
  glutSwapBuffers();
  GVwindow& w = data->io.window;
  // Position is followed only while windowed, so that full screen does not overwrite the place to
  // return to.
  if (!w.fullscreen) {
    w.position_xy[0] = glutGet(GLUT_WINDOW_X);
    w.position_xy[1] = glutGet(GLUT_WINDOW_Y);
  }
  gvosUpdateTime(data);

  GVtiming& t = data->io.timing;
  t.frameCount++;
  // A frameLimit of 0 or less means no limit. Leaving the loop lets glutMainLoop return after this
  // callback.
  if (t.frameLimit > 0 && t.frameCount >= t.frameLimit) glutLeaveMainLoop();
}

void gvRunMainLoop(GVdata* data) {
  (void)data;
  glutMainLoop();
}

void gvToggleFullscreen(GVdata* data) {
  data = gvData(data);
  GVwindow& w = data->io.window;
  if (!w.fullscreen) {
    // Place and size are read before the switch, because afterwards freeglut reports those of the
    // full screen.
    w.position_xy[0] = glutGet(GLUT_WINDOW_X);
    w.position_xy[1] = glutGet(GLUT_WINDOW_Y);
    w.window_size_xy[0] = glutGet(GLUT_WINDOW_WIDTH);
    w.window_size_xy[1] = glutGet(GLUT_WINDOW_HEIGHT);
    gvTermWrite("FullScreen Window\n");
    glutShowWindow();
    glutFullScreen();
    w.fullscreen = 1;
    return;
  }
  w.fullscreen = 0;
  glutReshapeWindow(w.window_size_xy[0], w.window_size_xy[1]);
  glutPositionWindow(w.position_xy[0], w.position_xy[1]);
  // The window manager may count its frame in the position. If 100 was asked for and 108 is
  // reported, dx is -8 and the second request goes to 92. The stored position itself is not
  // changed.
  int ax = glutGet(GLUT_WINDOW_X), ay = glutGet(GLUT_WINDOW_Y);
  int dx = w.position_xy[0] - ax, dy = w.position_xy[1] - ay;
  if (dx || dy) glutPositionWindow(w.position_xy[0] + dx, w.position_xy[1] + dy);  // window frame
  gvPostMsg(data, "Exit FullScreen", kGVmsgLevelStatus);
}
