// [SECTION] Start-up and the frame step of the visualizers
// [SECTION] GitViz settings and the request
#include "viz/viz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/data.h"
#include "core/msg.h"
#include "viz/github.h"
#include "viz/gitviz.h"
#include "viz/http.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Start-up and the frame step of the visualizers
// ------------------------------------------------------------------------------------------------

void gvJsonInit(GVdata* data) {
  data = gvData(data);
  data->io.json = GVjson{};
}

void gvHttpInit(GVdata* data) {
  data = gvData(data);
  // The settings go first because the name of the library to load is one of them.
  gvHttpSettings(data);
  gvCurlInit(data);
}

void gvGitvizInit(GVdata* data) {
  data = gvData(data);
  // The record starts with no request, no fetch counted and no store (GVgitviz's initialisers).
  gvGitvizSettings(data);
}

void gvGitvizStep(GVdata* data) { gvGitViz(data); }

bool gvVizShutdown(GVdata* data) { return gvGitvizShutdown(data); }

// ------------------------------------------------------------------------------------------------
// [SECTION] GitViz settings and the request
// ------------------------------------------------------------------------------------------------

void gvGitvizSettings(GVdata* data) {
  data = gvData(data);
  GVgitviz& g = data->io.gitviz;
  const char* api = getenv("VESK_GITHUB_API");
  if (api && *api) {
    size_t n = strlen(api);
    while (n > 0 && api[n - 1] == '/') n--;  // "https://host/" means the host
    if (n > 0 && n < sizeof g.apiBase) snprintf(g.apiBase, sizeof g.apiBase, "%.*s", (int)n, api);
    else gvTermWrite("warn 8477 - VESK_GITHUB_API is too long, the public API is used\n");
  }
  const char* per = getenv("VESK_GITHUB_PER_PAGE");
  if (per && *per) {
    char* end = nullptr;
    long v = strtol(per, &end, 10);
    // "50x" leaves end on the x and is refused, as is text without digits. The range is tested on
    // the long, before the cast, so a huge number cannot wrap into it.
    if (end != per && !*end && v >= 1 && v <= 100) g.perPage = (int)v;
    else gvTermPrintf("warn 8476 - VESK_GITHUB_PER_PAGE is not 1 to 100: %.16s\n", per);
  }
}

bool gvGitvizRequest(GVdata* data) {
  data = gvData(data);
  if (!gvCurlAvailable(data)) {
    gvPostMsg(data, "err 9004 - GitViz needs libcurl, which is not loaded", kGVmsgLevelError);
    return false;
  }
  gvPostMsg(data, "Fetching GitViz Issues", kGVmsgLevelStatus);
  // Only raises the flag; the next gvGitvizStep starts the fetch, so requests made before that
  // step merge into one.
  data->io.gitviz.requestPending = true;
  return true;
}

void gvGitViz(GVdata* data) {
  data = gvData(data);
  GVgitviz& g = data->io.gitviz;
  // Testing and clearing in one atomic step keeps a request raised in between from being lost.
  if (!g.requestPending.exchange(false)) return;
  gvGitvizStart(data);
}
