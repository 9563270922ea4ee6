// The message queue: lines posted during a frame, moved into the console ring by the next flush.
#pragma once

#include <mutex>

#include "core/constants.h"

struct GVmsgQueue {  // (run)
  int index = 0;                       // last used slot; slots run from 1, slot 0 is never written
  char slots[kGVmsgQueMax][kGVmsgLengthMax] = {};
  std::mutex lock;                     // posting is serialised: loaders and listeners post too
};
