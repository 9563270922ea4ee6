/*
 * Gathers frame times, load figures and peak memory in one record at io.timing.stats and prints
 * them on the terminal. The record exists only after gvStatsStart finds the setting on; without it
 * the frame, sample, load and print calls return without doing anything. A load that has ended
 * waits in the record until the next gvStatsFrame stamps it with its clock and prints its line.
 * Memory is kept as a rising list of samples, searched by clock for the peak before each load, so
 * all the clocks passed in must share one time base.
 */
#include "core/stats.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"

// Taken by value: the sort works on a copy, and the caller's list keeps its order. An empty list
// gives all zeros.
GVframeSummary gvFrameSummary(std::vector<float> frameMs) {
  GVframeSummary s;
  s.frames = (long long)frameMs.size();
  if (frameMs.empty()) return s;
  std::sort(frameMs.begin(), frameMs.end());
  size_t n = frameMs.size();
  // An even count has no middle entry, so the two around the middle are averaged: with 4 times,
  // indices 1 and 2.
  s.medianMs = n % 2 ? frameMs[n / 2] : 0.5 * ((double)frameMs[n / 2 - 1] + (double)frameMs[n / 2]);
  // Rounded to the nearest index: 20 times give 19 * 0.95 + 0.5 = 18.55, so index 18; a single
  // time gives index 0.
  size_t p95 = (size_t)((double)(n - 1) * 0.95 + 0.5);
  s.p95Ms = frameMs[std::min(p95, n - 1)];
  s.maxMs = frameMs.back();
  return s;
}

long gvPeakRssKb() {
  struct rusage u;
  if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
  return u.ru_maxrss;  // KiB on Linux
}

double gvBytesPerNode(const GVloadFigure& l) {
  if (l.nodes <= 0) return -1.0;
  // A load that did not raise the peak counts as 0 bytes, never negative, because gvLoadLine reads
  // a negative result as "no nodes" and prints "-".
  long added = l.peakKb > l.beforeKb ? l.peakKb - l.beforeKb : 0;
  return (double)added * 1024.0 / (double)l.nodes;
}

long gvPeakBefore(const std::vector<GVrssSample>& samples, double at) {
  if (samples.empty()) return 0;
  long peak = samples.front().peakKb;
  for (const GVrssSample& r : samples) {
    // A sample taken exactly at `at` is left out. With (0 s, 100), (2 s, 150) and (5 s, 300), at =
    // 5 gives 150, and at = 0 falls back to the first, 100.
    if (r.at >= at) break;
    peak = r.peakKb;
  }
  return peak;
}

static void gvStatsNoteRss(GVframeStats* s, double now) {
  long kb = gvPeakRssKb();
  // Storing growth alone keeps the list short however many frames run. The first call stores even
  // a 0, so back() is valid after any call.
  if (s->rss.empty() || kb > s->rss.back().peakKb) s->rss.push_back({now, kb});
}

static void gvLoadLine(const GVloadFigure& l) {
  double perNode = gvBytesPerNode(l);
  char bytes[32];
  if (perNode < 0) snprintf(bytes, sizeof bytes, "-");
  else snprintf(bytes, sizeof bytes, "%.0f", perNode);
  gvTermPrintf("stats: load %.200s  nodes %ld  shown after %.3f s  peak RSS %.1f MiB (%.1f MiB before it)  %s "
               "bytes a node\n",
               l.path.c_str(), l.nodes, l.shown - l.start, (double)l.peakKb / 1024.0, (double)l.beforeKb / 1024.0,
               bytes);
}

bool gvStatsFrom(const char* text) { return gvEnvCount(text, "VESK_STATS", 4231, "0 or 1") > 0; }

void gvStatsStart(GVdata* data) {
  data = gvData(data);
  if (!data || data->io.timing.stats || !gvStatsFrom(getenv("VESK_STATS"))) return;
  data->io.timing.stats = new (std::nothrow) GVframeStats();
  if (!data->io.timing.stats) gvTermWrite("warn 4232 - no memory for the frame figures, VESK_STATS off\n");
  else gvStatsNoteRss(data->io.timing.stats, 0.0);  // before any load: what the program takes by itself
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
  else s->loadingMs.push_back((float)(workSeconds * 1000.0));
  gvStatsNoteRss(s, now);
  for (GVloadFigure& l : s->loads) {
    // A clock of 0 or more marks a load already printed, so each gets its line here once.
    if (l.shown >= 0.0) continue;
    l.shown = now;
    l.peakKb = s->rss.back().peakKb;
    l.beforeKb = gvPeakBefore(s->rss, l.start);
    gvLoadLine(l);  // once it is on screen
  }
}

void gvStatsSample(GVdata* data, double now) {
  GVframeStats* s = data ? data->io.timing.stats : nullptr;
  if (s) gvStatsNoteRss(s, now);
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
  // `shown` is still -1 here, which is what makes the next gvStatsFrame pick the load up.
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
  GVframeSummary h = gvFrameSummary(s->loadingMs);
  gvTermPrintf("stats: frames with a load running %lld  median %.3f ms  p95 %.3f ms  longest %.3f ms\n", h.frames,
               h.medianMs, h.p95Ms, h.maxMs);
  gvTermPrintf("stats: peak RSS %.1f MiB\n", (double)gvPeakRssKb() / 1024.0);
  for (const GVloadFigure& l : s->loads) {
    if (l.shown < 0.0)
      gvTermPrintf("stats: load %.200s  nodes %ld  not shown before exit\n", l.path.c_str(), l.nodes);
    else
      gvLoadLine(l);
  }
}
