// File paths and the loader's shared state.
#pragma once

#include <atomic>

#include "core/constants.h"

struct GVfilePaths {
  char appPath[kGVpathMax] = {};       // application directory, separator kept
  char csvPath[kGVpathMax] = {};       // <app>/usr/csv/
  char imagePath[kGVpathMax] = {};     // <app>/usr/images/
  std::atomic<int> loading{0};         // loads in progress (a count: several loaders may run)
  long long csvBytesWritten = 0;       // bytes written by the last node-table save
};
