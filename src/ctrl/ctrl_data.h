// Input state: keyboard, mouse and the control area's tools and navigation steps.
#pragma once

#include <atomic>

#include "core/constants.h"

struct GVnode;

struct GVkeyboard {
  int layout = 0;                      // 0 QWERTY, 1 AZERTY
  int keyMap[kGVkeyMapMax] = {};       // key number -> command code
};

struct GVmouse {
  int tool = 0;
  int cam_mode = 0;
  int pick_mode = 0;
  int x = 0, y = 0;                    // pointer position in the window
  float dx = 0.0f, dy = 0.0f;          // averaged motion, applied once per frame
};

struct GVctrl {
  void* tools[kGVtoolMax] = {};        // tool records; entry 0 the selection region
  float navSlow = 0.05f;               // navigation step
  float navFast = 0.5f;                // with Shift held
  std::atomic<bool> consoleOnly{true}; // true until the window is shown: messages go to the terminal only
  int cmdSink = 0;                     // globals item that receives OSC commands
};
