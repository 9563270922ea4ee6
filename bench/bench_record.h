// The headless record the load benchmarks open tables into: wired as the program wires it, the
// start-up scene made, files looked for under one folder.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/app.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/record.h"
#include "io/io.h"
#include "scene/map.h"
#include "scene/scene.h"
#include "scene/tree.h"

inline GVdata* benchLoadRecord(const std::string& dir) {
  GVdata* d = gvRecordNew();
  gvMapInit(d);
  gvDataRef = d;
  gvMainThreadMark();
  gvWireHooks(d);  // the loader hands its rows over through the wired handlers
  d->ctrl.consoleOnly = true;
  gvDefaultScene(d);
  gvHudRootNew(d);
  snprintf(d->io.files.appPath, sizeof d->io.files.appPath, "%s/", dir.c_str());
  snprintf(d->io.files.csvPath, sizeof d->io.files.csvPath, "%s/", dir.c_str());
  gvInitMapItems(d);
  return d;
}

inline void benchFreeRecord(GVdata* d) {
  gvSceneFree(d);
  gvRecordFree(d);
}

// Drains the main-thread queue until every load of the record has ended.
inline void benchWaitForLoads(GVdata* d) {
  while (gvLoadsInProgress(d) > 0 || d->io.files.loaderThreads.load() > 0 || gvMainPending(d) > 0)
    if (gvMainDrain(d) == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
}
