// Record launcher settings of the global record (run lifetime).
#pragma once

struct GVlaunch {
  char launcher[64] = "xdg-open";      // the desktop's default-handler launcher, found on PATH
  char webHost[128] = "https://github.com";  // issue pages of GitViz nodes: host/owner/name/issues/N
  // 1: a tag naming an executable may start it; -1 until read from VESK_LAUNCH_EXECUTABLES=1.
  int allowExecutables = -1;
};
