// The console record: the line ring the message flush writes into, its mode and display level.
#pragma once

#include <atomic>

#include "core/constants.h"

struct GVconsole {
  int level = 0;                       // hud_level: how many log lines the panel shows (0..5)
  std::atomic<int> mode{0};            // 0 off, 1 command, 2 tag edit, 4 menu; read by posting threads
  int lineCount = kGVconsoleLines;
  int lineWidth = kGVconsoleLineWidth;
  int lineIndex = 0;                   // newest line of the ring
  char lines[kGVconsoleLines][kGVconsoleLineWidth + 1] = {};
};
