// Frame and load figures as the user feels them (VESK_STATS=1): every frame's own time (the
// pacing sleep left out), and for each load the time from its start to the first frame drawn
// with all its nodes. Printed at exit; main thread only.
#pragma once

#include <string>
#include <vector>

struct GVdata;

struct GVloadFigure {
  std::string path;
  long nodes = 0;
  double start = 0.0;   // clock at the start of the load, s
  double shown = -1.0;  // clock at the end of the first frame drawn after it ended; -1 until then
};

struct GVframeStats {
  std::vector<float> frameMs;        // one entry per displayed frame
  std::vector<float> settledMs;      // the frames drawn with no load in progress
  std::vector<GVloadFigure> loads;   // in the order they ended
};

// Summary of a list of frame times: the median, the 95th percentile and the longest, in ms.
struct GVframeSummary {
  long long frames = 0;
  double medianMs = 0.0, p95Ms = 0.0, maxMs = 0.0;
};
GVframeSummary gvFrameSummary(std::vector<float> frameMs);

bool gvStatsFrom(const char* text);  // VESK_STATS: "1" on, unset/"0" off, anything else warns
void gvStatsStart(GVdata* data);     // allocates the record when VESK_STATS asks for it
void gvStatsFree(GVdata* data);
void gvStatsFrame(GVdata* data, double workSeconds, double now);  // at the end of each frame
void gvStatsLoadEnded(GVdata* data, const char* path, long nodes, double start);
void gvStatsPrint(GVdata* data);     // the figures on the terminal
