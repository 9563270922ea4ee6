// Shared by the fuzz targets: one record for the whole run with the start-up scene and the
// settings lists, its terminal output thrown away, and a NUL-terminated copy of each input (the
// readers' scanners stop at the terminator, as the loader gives every block one).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "console/console.h"
#include "core/data.h"
#include "core/msg.h"
#include "core/record.h"
#include "io/io.h"
#include "scene/scene.h"

inline GVdata* gvFuzzRecord() {
  static GVdata* d = [] {
    gvSetTermSink(fopen("/dev/null", "w"));
    GVdata* r = gvRecordNew();
    if (!r || gvMapInit(r) != 0) abort();
    gvDataRef = r;
    gvWireHooks(r);
    r->ctrl.consoleOnly = true;  // messages to the (discarded) terminal only
    gvDefaultScene(r);
    gvHudRootNew(r);
    gvInitMapItems(r);
    return r;
  }();
  return d;
}

// Removes what a run added (data roots, children of the fixed roots beyond the start-up ones),
// so that runs do not pile nodes up.
inline void gvFuzzResetScene(GVdata* d) {
  while (d->map.nodeRootCount > kGVrootFirstData) gvNodeRemove(true, d->map.roots[d->map.nodeRootCount - 1], d);
  const int keep[kGVrootFirstData] = {0, 3, 0, 0};
  for (int r = 0; r < kGVrootHud && r < d->map.nodeRootCount; r++) {
    GVnode* root = d->map.roots[r];
    while (root && root->child_count > keep[r]) gvNodeRemove(true, root->child[root->child_count - 1], d);
  }
}

inline std::vector<char> gvFuzzText(const uint8_t* bytes, size_t size) {
  std::vector<char> t(bytes, bytes + size);
  t.push_back('\0');
  return t;
}
