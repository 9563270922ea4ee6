// Frame and load figures as the user feels them (VESK_STATS=1): every frame's own time (the
// pacing sleep left out), and for each load the time from its start to the first frame drawn
// with all its nodes, with the process's peak resident memory then and what the load added to
// it per node. A load's figures are printed once it is shown, all of them again at exit; main
// thread only.
#pragma once

#include <string>
#include <vector>

struct GVdata;

struct GVloadFigure {
  std::string path;
  long nodes = 0;
  double start = 0.0;   // clock at the start of the load, s
  double shown = -1.0;  // clock at the end of the first frame drawn after it ended; -1 until then
  long peakKb = 0;      // peak resident memory when it was shown
  long beforeKb = 0;    // the peak before it started (the last frame before it, else start-up)
};

// The peak resident memory as frames saw it grow: (clock, peak) each time it rose.
struct GVrssSample {
  double at;
  long peakKb;
};

struct GVframeStats {
  std::vector<float> frameMs;        // one entry per displayed frame
  std::vector<float> settledMs;      // the frames drawn with no load in progress
  std::vector<float> loadingMs;      // the others: a load (or a FileViz walk) was in progress
  std::vector<GVloadFigure> loads;   // in the order they ended
  std::vector<GVrssSample> rss;      // rising only; the first taken at start-up
};

// The process's peak resident memory so far, in KiB (0 when the system does not say).
long gvPeakRssKb();
// Bytes of resident memory a load added per node: (peak when shown - peak before it) / nodes;
// -1 when there are no nodes.
double gvBytesPerNode(const GVloadFigure& load);
// The peak before clock `at` in the samples (the first sample when none is older).
long gvPeakBefore(const std::vector<GVrssSample>& samples, double at);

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
// The peak resident memory now, as what a load started from now on adds to (before the command
// line's loads: the window and GL are up, no file is read yet).
void gvStatsSample(GVdata* data, double now);
void gvStatsPrint(GVdata* data);     // the figures on the terminal
