/*
 * Collects frame times and load times while the program runs and turns them into a short report.
 * The collecting record hangs off the timing data and exists only when the environment asks for
 * it, so a null pointer there means the feature is off and the recording and printing calls return
 * at once. Each frame adds its work time and stamps the loads that ended before it; a load is
 * entered as it ends, still unstamped. Printing has to come before the record is freed.
 */
#include "core/stats.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"

// The list is taken by value because it is sorted here, and the caller's list keeps its frame
// order. An empty list gives all zeros.
GVframeSummary gvFrameSummary(std::vector<float> frameMs) {
  GVframeSummary s;
  s.frames = (long long)frameMs.size();
  if (frameMs.empty()) return s;
  std::sort(frameMs.begin(), frameMs.end());
  size_t n = frameMs.size();
  // An even count averages the two middle values: with 4 entries, those at indexes 1 and 2.
  s.medianMs = n % 2 ? frameMs[n / 2] : 0.5 * ((double)frameMs[n / 2 - 1] + (double)frameMs[n / 2]);
  // Nearest rank, rounded by the added 0.5: for 20 frames 19 * 0.95 + 0.5 = 18.55, so index 18,
  // the 19th smallest.
  size_t p95 = (size_t)((double)(n - 1) * 0.95 + 0.5);
  s.p95Ms = frameMs[std::min(p95, n - 1)];
  s.maxMs = frameMs.back();
  return s;
}

bool gvStatsFrom(const char* text) { return gvEnvCount(text, "VESK_STATS", 4231, "0 or 1") > 0; }

void gvStatsStart(GVdata* data) {
  data = gvData(data);
  // A second start keeps the figures already being collected.
  if (!data || data->io.timing.stats || !gvStatsFrom(getenv("VESK_STATS"))) return;
  data->io.timing.stats = new (std::nothrow) GVframeStats();
  if (!data->io.timing.stats) gvTermWrite("warn 4232 - no memory for the frame figures, VESK_STATS off\n");
}

void gvStatsFree(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  delete data->io.timing.stats;
  data->io.timing.stats = nullptr;
}

void gvStatsFrame(GVdata* data, double workSeconds, double now) {
  GV_MAIN_THREAD_ONLY("gvStatsFrame");
  GVframeStats* s = data ? data->io.timing.stats : nullptr;
  if (!s) return;
  s->frameMs.push_back((float)(workSeconds * 1000.0));
  if (data->io.files.loading.load(std::memory_order_acquire) == 0) s->settledMs.push_back((float)(workSeconds * 1000.0));
  // A negative time marks a load not yet seen on screen; the first frame to finish after it ended
  // sets the time, and later frames leave it alone.
  for (GVloadFigure& l : s->loads)
    if (l.shown < 0.0) l.shown = now;
}

void gvStatsLoadEnded(GVdata* data, const char* path, long nodes, double start) {
  GV_MAIN_THREAD_ONLY("gvStatsLoadEnded");
  data = gvData(data);
  GVframeStats* s = data ? data->io.timing.stats : nullptr;
  if (!s) return;
  GVloadFigure l;
  l.path = path ? path : "";
  l.nodes = nodes;
  l.start = start;
  s->loads.push_back(std::move(l));
}

void gvStatsPrint(GVdata* data) {
  data = gvData(data);
  GVframeStats* s = data ? data->io.timing.stats : nullptr;
  if (!s) return;
  GVframeSummary f = gvFrameSummary(s->frameMs);
  gvTermPrintf("stats: frames %lld  median %.3f ms  p95 %.3f ms  longest %.3f ms\n", f.frames, f.medianMs, f.p95Ms,
               f.maxMs);
  GVframeSummary g = gvFrameSummary(s->settledMs);
  gvTermPrintf("stats: frames with no load running %lld  median %.3f ms  p95 %.3f ms  longest %.3f ms\n", g.frames,
               g.medianMs, g.p95Ms, g.maxMs);
  for (const GVloadFigure& l : s->loads) {
    if (l.shown < 0.0)
      gvTermPrintf("stats: load %.200s  nodes %ld  not shown before exit\n", l.path.c_str(), l.nodes);
    else
      gvTermPrintf("stats: load %.200s  nodes %ld  shown after %.3f s\n", l.path.c_str(), l.nodes, l.shown - l.start);
  }
}
