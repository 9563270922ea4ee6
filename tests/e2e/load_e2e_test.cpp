// A big table in the real program: the window stays drawn while it loads, and closing the window
// in the middle of a 1,000,000-row load ends the program cleanly.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "node_rows.h"
#include "test_support.h"
#include "x11_support.h"

static const std::string kVesk = VESK_BINARY;

TEST(LoadE2E, ClosingTheWindowDuringAMillionRowLoadEndsCleanly) {
  vt::XServer x;
  VT_REQUIRE(x.start(), "Xvfb is not installed or does not start");
  std::string dir = vt::tempDir("load-e2e");
  std::string file = dir + "/million.csv";
  {
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string head = nodeHeader();
    fwrite(head.data(), 1, head.size(), f);
    for (int i = 0; i < 1000000; i++) {
      RowFields r;
      r.id = 10 + i;
      r.recordId = r.id;
      r.tx = (float)(i % 1000) * 0.36f - 180.0f;
      r.ty = (float)(i / 1000) * 0.36f - 180.0f;
      std::string row = nodeRow(r);
      fwrite(row.data(), 1, row.size(), f);
    }
    ASSERT_EQ(fclose(f), 0);
  }
  std::string failure;
  auto script = [&](const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return std::string();
  };
  auto r = vt::runDriven(vt::privateCopy(kVesk, "load-e2e"), x, {"VESK_STATS=1"}, script, 120, &failure,
                         {"-f", file});
  std::string rm = "rm -rf '" + dir + "'";
  if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
  ASSERT_EQ(failure, "") << r.out;
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Cut short (the usual case) or, on a fast machine, whole: never half-said.
  bool whole = r.out.find("Total Nodes: 1000000") != std::string::npos;
  bool cancelled = r.out.find("warn 7220 - load cancelled, not finished") != std::string::npos;
  EXPECT_TRUE(whole != cancelled) << r.out;
  for (const std::string& line : vt::splitLines(r.out)) {
    if (vt::isNoDatabaseLine(line)) continue;  // no database server is the test's to give
    EXPECT_EQ(line.find("err "), std::string::npos) << line;
  }
  EXPECT_NE(r.out.find("stats: frames "), std::string::npos) << r.out;  // the figures of a clean exit
}
