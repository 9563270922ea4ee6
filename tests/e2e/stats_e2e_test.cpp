// VESK_STATS in the real program: a node table and a plain table of records are each reported
// once shown, with the peak resident memory and what the load added per node, and again at exit
// with the program's peak.
#include "test_support.h"  // before Xlib-using headers: its macros clash with GoogleTest's names

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "node_rows.h"

static const std::string kVesk = VESK_BINARY;

namespace {
constexpr int kRows = 20000;

class StatsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
    exe = vt::privateCopy(kVesk, "stats-e2e");
    ASSERT_FALSE(exe.empty());
    dir = exe.substr(0, exe.rfind('/') + 1);
  }
  void TearDown() override {
    if (dir.empty()) return;
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
  }
  vt::ProcResult run(const std::string& file) {
    std::vector<std::string> env = {x.env(), "VESK_STATS=1", "VESK_FRAMES=150", "LIBGL_ALWAYS_SOFTWARE=1"};
    return vt::runProcess({exe, "-f", file}, env, "", 120);
  }
  // The load's lines (shown, then at exit) agree with each other and with their own arithmetic.
  void expectLoadFigures(const std::string& out, const std::string& file, long nodes) {
    std::regex line("stats: load " + file +
                    "  nodes ([0-9]+)  shown after ([0-9.]+) s  peak RSS ([0-9.]+) MiB \\(([0-9.]+) "
                    "MiB before it\\)  ([0-9]+) bytes a node");
    int seen = 0;
    std::string first;
    for (const std::string& l : vt::splitLines(out)) {
      std::smatch m;
      if (!std::regex_search(l, m, line)) continue;
      seen++;
      if (first.empty()) first = m.str();
      EXPECT_EQ(m.str(), first);  // the exit summary repeats what was said when it was shown
      EXPECT_EQ(std::stol(m[1]), nodes);
      double peak = std::stod(m[3]), before = std::stod(m[4]);
      long perNode = std::stol(m[5]);
      EXPECT_GT(before, 1.0) << l;   // the program itself, window and all
      EXPECT_GT(peak, before) << l;  // twenty thousand pins take room
      EXPECT_NEAR((double)perNode, (peak - before) * 1048576.0 / (double)nodes, 6.0) << l;
      EXPECT_GT(perNode, 64) << l;     // a node is more than its position and colour
      EXPECT_LT(perNode, 100000) << l;
    }
    EXPECT_EQ(seen, 2) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("stats: peak RSS ([0-9.]+) MiB\n"))) << out;
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(first, shown, std::regex("peak RSS ([0-9.]+) MiB"))) << first;
    EXPECT_GE(std::stod(m[1]), std::stod(shown[1]));  // the program's peak is at least the load's
  }
  vt::XServer x;
  std::string exe, dir;
};
}  // namespace

TEST_F(StatsE2E, ANodeTableLoadIsReportedWithItsMemory) {
  std::string file = dir + "nodes.csv";
  {
    std::ofstream out(file, std::ios::binary);
    out << nodeHeader();
    for (int i = 0; i < kRows; i++) {
      RowFields r;
      r.id = 10 + i;
      r.recordId = r.id;
      r.tx = (float)(i % 200) * 1.8f - 180.0f;
      r.ty = (float)(i / 200) * 1.8f - 90.0f;
      out << nodeRow(r);
    }
  }
  auto r = run(file);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  expectLoadFigures(r.out, file, kRows);
}

TEST_F(StatsE2E, APlainTableLoadIsReportedAsNodeTablesAre) {
  std::string file = dir + "records.csv";
  {
    std::ofstream out(file, std::ios::binary);
    out << "name,lon,lat,kind\n";
    for (int i = 0; i < kRows; i++)
      out << "record " << i << "," << (i % 200) * 1.8 - 180 << "," << (i / 200) * 1.8 - 90 << "," << i % 5 << "\n";
  }
  auto r = run(file);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("table records.csv: 20000 pins"), std::string::npos) << r.out;
  expectLoadFigures(r.out, file, kRows);
}
