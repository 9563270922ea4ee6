// The frame and load figures of VESK_STATS, the fly-over speed of VESK_FLY and the load's row
// estimate.
#include <string>
#include <vector>

#include "app/app.h"
#include "core/stats.h"
#include "io/io.h"
#include "render/render.h"
#include "record_fixture.h"
#include "test_support.h"

TEST(FrameStats, MedianPercentileAndLongest) {
  struct Case { std::vector<float> ms; double median, p95, longest; } cases[] = {
      {{}, 0, 0, 0},
      {{5}, 5, 5, 5},
      {{4, 2}, 3, 4, 4},
      {{9, 1, 5}, 5, 9, 9},
      // 100 frames of 1..100 ms: the 95th percentile is the 95th of them (rounded index 94).
      {[] { std::vector<float> v; for (int i = 100; i >= 1; i--) v.push_back((float)i); return v; }(), 50.5, 95, 100},
  };
  for (const Case& c : cases) {
    GVframeSummary s = gvFrameSummary(c.ms);
    EXPECT_EQ(s.frames, (long long)c.ms.size());
    EXPECT_DOUBLE_EQ(s.medianMs, c.median);
    EXPECT_DOUBLE_EQ(s.p95Ms, c.p95);
    EXPECT_DOUBLE_EQ(s.maxMs, c.longest);
  }
}

TEST(FrameStats, SettingsFromTheirText) {
  vt::TermCapture cap;
  EXPECT_FALSE(gvStatsFrom(nullptr));
  EXPECT_FALSE(gvStatsFrom("0"));
  EXPECT_TRUE(gvStatsFrom("1"));
  EXPECT_FALSE(gvStatsFrom("yes"));
  EXPECT_NE(cap.text().find("warn 4231 - VESK_STATS is not 0 or 1: yes"), std::string::npos) << cap.text();
  EXPECT_EQ(gvFlySpeedFrom(nullptr), 0.0f);
  EXPECT_EQ(gvFlySpeedFrom("0.5"), 0.5f);
  EXPECT_EQ(gvFlySpeedFrom("-2"), -2.0f);
  EXPECT_EQ(gvFlySpeedFrom("fast"), 0.0f);
  EXPECT_EQ(gvFlySpeedFrom("1e9"), 0.0f);
  EXPECT_NE(cap.text().find("warn 4233 - VESK_FLY is not a speed: fast"), std::string::npos) << cap.text();
  EXPECT_EQ(gvLodFrom(nullptr), 1);  // on unless asked off
  EXPECT_EQ(gvLodFrom("0"), 0);
  EXPECT_EQ(gvLodFrom("1"), 1);
  EXPECT_EQ(gvLodFrom("off"), 1);
  EXPECT_NE(cap.text().find("warn 4234 - VESK_LOD is not 0 or 1: off"), std::string::npos) << cap.text();
}

TEST(LoadProgress, RowsInTheFileFromWhatWasRead) {
  struct Case { long long fileBytes, parsedBytes; long parsedRows, expected; } cases[] = {
      {1000, 100, 10, 100},   // a tenth read: ten times the rows
      {1000, 1000, 97, 97},   // all read: the rows read
      {0, 100, 10, 10},       // a pipe: no size, the rows read
      {1000, 0, 0, 0},        // nothing yet
      {1000, 300, 1, 3},
      {4000000000000LL, 1, 1, 2000000000L},  // capped
  };
  for (const Case& c : cases)
    EXPECT_EQ(gvEstimateRows(c.fileBytes, c.parsedBytes, c.parsedRows), c.expected) << c.fileBytes << " " << c.parsedBytes;
}

class StatsRecord : public RecordTest {};

// A load counts as shown at the end of the first frame after its end; frames with a load running
// are kept apart from the settled ones.
TEST_F(StatsRecord, LoadsAreShownByTheFirstFrameAfterTheirEnd) {
  d->io.timing.stats = new GVframeStats();
  d->io.files.loading = 1;
  gvStatsFrame(d, 0.010, 1.0);
  gvStatsLoadEnded(d, "/x/t.csv", 42, 0.5);
  d->io.files.loading = 0;
  std::string shownNow;
  {
    vt::TermCapture at;
    gvStatsFrame(d, 0.020, 2.0);
    shownNow = at.text();
  }
  // Said once the load is on screen, with the memory figures.
  EXPECT_NE(shownNow.find("stats: load /x/t.csv  nodes 42  shown after 1.500 s  peak RSS "), std::string::npos)
      << shownNow;
  EXPECT_NE(shownNow.find(" bytes a node\n"), std::string::npos) << shownNow;
  gvStatsFrame(d, 0.030, 3.0);
  vt::TermCapture cap;
  gvStatsPrint(d);
  std::string out = cap.text();
  EXPECT_NE(out.find("stats: peak RSS "), std::string::npos) << out;
  EXPECT_NE(out.find("stats: frames 3  median 20.000 ms  p95 30.000 ms  longest 30.000 ms"), std::string::npos) << out;
  EXPECT_NE(out.find("stats: frames with no load running 2  median 25.000 ms"), std::string::npos) << out;
  EXPECT_NE(out.find("stats: frames with a load running 1  median 10.000 ms  p95 10.000 ms  longest 10.000 ms"),
            std::string::npos) << out;
  EXPECT_NE(out.find("stats: load /x/t.csv  nodes 42  shown after 1.500 s"), std::string::npos) << out;
}

// The memory figures: the peak before a load is the last one a frame saw before it started, and
// what the load added is spread over its nodes.
TEST(FrameStats, PeakBeforeALoadAndBytesANode) {
  std::vector<GVrssSample> samples = {{0.0, 100}, {1.0, 150}, {2.0, 300}};
  struct Case { double at; long before; } cases[] = {{-1.0, 100}, {0.5, 100}, {1.0, 100}, {1.5, 150}, {9.0, 300}};
  for (const Case& c : cases) EXPECT_EQ(gvPeakBefore(samples, c.at), c.before) << c.at;
  EXPECT_EQ(gvPeakBefore({}, 1.0), 0);
  struct Load { long nodes, peakKb, beforeKb; double bytes; } loads[] = {
      {1024, 2048, 1024, 1024.0},  // 1 MiB over 1024 nodes
      {3, 10, 10, 0.0},            // nothing added
      {3, 10, 20, 0.0},            // a peak never falls: read as nothing added
      {0, 10, 5, -1.0},            // no nodes: no figure
  };
  for (const Load& c : loads) {
    GVloadFigure l;
    l.nodes = c.nodes;
    l.peakKb = c.peakKb;
    l.beforeKb = c.beforeKb;
    EXPECT_DOUBLE_EQ(gvBytesPerNode(l), c.bytes) << c.nodes << " " << c.peakKb;
  }
  EXPECT_GT(gvPeakRssKb(), 0);
}
