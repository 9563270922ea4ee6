// The console record: the line ring the message flush writes into, its mode and display level.
#pragma once

#include <atomic>

#include "core/constants.h"

struct GVconsole {  // (run)
  // Panel geometry and colours, drawn by the HUD.
  float screenXY[2] = {5.0f, 5.0f};    // panel's lower-left corner, pixels from the window's lower left
  unsigned char textColor[4] = {255, 255, 255, 180};
  unsigned char boxColor[4] = {0, 0, 0, 64};
  float boxWidth = 734.0f;             // pixels
  float boxHeight = 53.0f;
  int level = 0;                       // hud_level: how many log lines the panel shows (0..5)
  std::atomic<int> mode{0};            // 0 off, 1 command, 2 tag edit, 4 menu; read by posting threads
  int lineCount = kGVconsoleLines;
  int lineWidth = kGVconsoleLineWidth;
  int selectAll = 0;                   // 1: the whole input line is selected (drawn highlighted)
  int cursorRow = 0, cursorCol = 0;    // cursor marker: row 0 the newest line, column 1 after the prompt
  unsigned char inputActive = 0;       // 1 while an input line is edited (the cursor is drawn)
  int lineIndex = 0;                   // newest line of the ring
  char lines[kGVconsoleLines][kGVconsoleLineWidth + 1] = {};
};
