// Window, GL and drawing state of the global record (data only; the GL calls live in render/*.cpp).
#pragma once

#include <atomic>

#include "core/constants.h"

struct GVnode;

struct GVwindow {
  char appName[5] = {'V', 'e', 's', 'k', '\0'};  // window title
  int windowId = 0;                    // freeglut window id
  int window_size_xy[2] = {960, 540};  // windowed client size
  int position_xy[2] = {192, 64};      // window position on screen
  int fullscreen = 0;                  // 1 while full screen
  int stereo = 0;                      // 1 when a quad-buffer stereo mode was possible
  int width = 0, height = 0;           // current client size (reshape)
  int shading = 1;
  int normalize = 1;
  int alpha_mode = 1;
  int subsample = 1;
  unsigned listBase = 0;               // display-list block bases
  unsigned listBaseWire = 0;
  int picking = 0;
  int lastPickId = 0;
  int screenshotMode = 0;              // nonzero: the next frame is drawn by the screenshot routine
  float background_rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  int backgroundWhite = 0;
  int axes[3] = {1, 1, 1};             // axis display flags
};

struct GVlinkQueues {
  GVnode** linkQue = nullptr;          // kGVlinkQueMax entries, allocated at start
  GVnode** linkPreQue = nullptr;
  int linkQueCount = 0;
  int linkPreQueCount = 0;
  int highlightSelection = 1;
};

struct GVhud {
  int drawFlags[8] = {1, 1, 1, 1, 1, 1, 1, 1};
};

struct GVtextures {
  std::atomic<bool> pending{false};    // textures waiting to be uploaded on the GL thread
};

struct GVmodels {
  std::atomic<bool> pending{false};    // models waiting to be compiled on the GL thread
};
