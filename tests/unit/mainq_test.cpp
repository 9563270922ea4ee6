#include <atomic>
#include <thread>
#include <vector>

#include "core/mainq.h"
#include "record_fixture.h"
#include "test_support.h"

using MainQueue = RecordTest;

TEST_F(MainQueue, EventsRunOnDrainInPostingOrder) {
  std::vector<int> seen;
  for (int i = 0; i < 5; i++) EXPECT_TRUE(gvMainPost(d, [&seen, i](GVdata*) { seen.push_back(i); }));
  EXPECT_TRUE(seen.empty());  // nothing runs until the frame drains
  EXPECT_EQ(gvMainDrain(d), 5);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(gvMainDrain(d), 0);
}

TEST_F(MainQueue, EventsPostedWhileDrainingWaitForTheNextFrame) {
  int runs = 0;
  gvMainPost(d, [&runs](GVdata* data) {
    runs++;
    gvMainPost(data, [&runs](GVdata*) { runs += 10; });
  });
  EXPECT_EQ(gvMainDrain(d), 1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(gvMainDrain(d), 1);
  EXPECT_EQ(runs, 11);
}

TEST_F(MainQueue, HandlersGetTheRecord) {
  GVdata* got = nullptr;
  gvMainPost(nullptr, [&got](GVdata* data) { got = data; });  // null means the data reference
  gvMainDrain(d);
  EXPECT_EQ(got, d);
}

TEST_F(MainQueue, WorkerThreadsHandOverEverything) {
  std::atomic<int> posted{0};
  int ran = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; t++)
    workers.emplace_back([&] {
      for (int i = 0; i < 1000; i++)
        if (gvMainPost(d, [&ran](GVdata*) { ran++; })) posted++;
    });
  while (posted < 4000) gvMainDrain(d);  // the main thread drains while workers post
  for (auto& w : workers) w.join();
  gvMainDrain(d);
  EXPECT_EQ(ran, 4000);
}

TEST_F(MainQueue, FullQueueDropsWithAWarning) {
  vt::TermCapture cap;
  int ran = 0;
  for (int i = 0; i < kGVmainQueueMax; i++) ASSERT_TRUE(gvMainPost(d, [&ran](GVdata*) { ran++; }));
  EXPECT_FALSE(gvMainPost(d, [&ran](GVdata*) { ran++; }));
  EXPECT_NE(cap.text().find("warn 8891 - kGVmainQueueMax"), std::string::npos);
  EXPECT_EQ(gvMainDrain(d), kGVmainQueueMax);
  EXPECT_EQ(ran, kGVmainQueueMax);
}
