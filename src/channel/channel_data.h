// Channel store: recorded tracks and the maps that stream them into node properties.
#pragma once

#include <atomic>

struct GVchannels {  // (run)
  std::atomic<int> readIndex{0};
  std::atomic<int> writeIndex{0};
  int playing = 0;
};
