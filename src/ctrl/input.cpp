// Mouse state and the control area's defaults. The mouse handlers keep the pointer position;
// the tools build on this. The keyboard is in keyboard.cpp.
#include "core/data.h"
#include "ctrl/ctrl.h"

void gvMouseInit(GVdata* data) {
  GVmouse& m = data->io.mouse;
  m.x = m.y = 0;
  m.dx = m.dy = 0.0f;
}

static void gvMouseAt(int x, int y) {
  GVdata* data = gvData(nullptr);
  if (!data) return;
  data->io.mouse.x = x;
  data->io.mouse.y = y;
}

void gvMouseButton(int button, int state, int x, int y) {
  (void)button;
  (void)state;
  gvMouseAt(x, y);
}
void gvMouseDrag(int x, int y) { gvMouseAt(x, y); }
void gvMouseMove(int x, int y) { gvMouseAt(x, y); }
void gvMouseWheel(int wheel, int direction, int x, int y) {
  (void)wheel;
  (void)direction;
  gvMouseAt(x, y);
}

void gvMouseSmoothUpdate(GVdata* data) { (void)data; }  // smoothing ring -> averaged motion

void gvMouseClearMotion(GVdata* data) {
  data->io.mouse.dx = 0.0f;
  data->io.mouse.dy = 0.0f;
}

void gvCtrlDefaults(GVdata* data) {
  GVctrl& c = data->ctrl;
  c.navSlow = 0.05f;
  c.navFast = 0.5f;
  c.cmdSink = 0;
  c.consoleOnly = true;  // start-up messages go to the terminal only
  // The file code leaves full screen around its dialog through the one command path.
  data->io.files.hooks.command = [](GVdata* d, int code) { gvCtrlCommand(code, d); };
}
