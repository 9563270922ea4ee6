// The real start-up with a window for the drawing benchmarks (under xvfb-run with Mesa's
// software renderer). Returns the record, or null after saying why.
#pragma once

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "core/data.h"
#include "core/msg.h"
#include "render/render.h"
#include "scene/node_data.h"

inline GVdata* gvBenchWindowStart(const char* name) {
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
    printf("%s needs a display: run it under xvfb-run -a -s \"-screen 0 1280x1024x24\"\n", name);
    return nullptr;
  }
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  unsetenv("VESK_FRAMES");
  static FILE* quiet = fopen("/dev/null", "w");
  gvSetTermSink(quiet);
  static char prog[] = "vesk";
  static char* args[] = {prog, nullptr};
  GVdata* data = gvAppInit(1, args);
  if (!data) return nullptr;
  gvSubsystemsInit(data);
  data->ctrl.ready = true;
  if (!gvWindowInit(data)) return nullptr;
  glutMainLoopEvent();
  return data;
}

// A baseline's frame: everything the frame draws (clear, grid, HUD, its GL state) but the pins,
// so the baseline then draws its own geometry in the frame's own state.
inline void gvBenchFrameWithoutPins(GVdata* data) {
  int roots = data->map.nodeRootCount;
  data->map.nodeRootCount = kGVrootFirstData;  // the scene pass sees no pins (benchmark only)
  gvDrawFrame(data);
  data->map.nodeRootCount = roots;
}
