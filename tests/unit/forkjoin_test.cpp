// The main thread's fork-join helpers: every part runs once a round, on distinct threads where
// helpers exist, rounds of any size follow one another, and a run started from inside a run
// does its parts on its own thread. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/forkjoin.h"

namespace {
struct Round {
  std::vector<int> runs;  // how often each part ran
  std::mutex lock;
  std::condition_variable met;
  std::set<std::thread::id> threads;
  int parts = 0;
  int arrived = 0;
  bool together = true;  // every part was running at once (when each has a thread of its own)
};

void countPart(void* arg, int part) {
  Round& r = *static_cast<Round*>(arg);
  std::unique_lock<std::mutex> hold(r.lock);
  r.runs[part]++;
  r.threads.insert(std::this_thread::get_id());
  if (r.parts > kGVforkJoinMax) return;  // the parts past the helpers run one after another
  // Wait for all the others: parts run one after another would wait here for ever.
  if (++r.arrived == r.parts) r.met.notify_all();
  if (!r.met.wait_for(hold, std::chrono::seconds(20), [&] { return r.arrived == r.parts; })) r.together = false;
}
}  // namespace

TEST(ForkJoin, EveryPartRunsOnceARoundOnItsOwnThreadWhereThereIsOne) {
  EXPECT_GE(gvForkJoinThreads(), 1);
  EXPECT_LE(gvForkJoinThreads(), kGVforkJoinMax);
  for (int parts : {1, 2, 5, 1, 16, 3, 40, 0}) {
    for (int round = 0; round < 3; round++) {
      Round r;
      r.parts = parts;
      r.runs.assign(parts > 0 ? parts : 1, 0);
      gvForkJoinRun(parts, countPart, &r);
      for (int i = 0; i < parts; i++) EXPECT_EQ(r.runs[i], 1) << parts << " parts, part " << i;
      EXPECT_TRUE(r.together) << parts;
      int threads = parts < kGVforkJoinMax ? parts : kGVforkJoinMax;
      if (parts > 0) {
        EXPECT_EQ((int)r.threads.size(), threads) << parts;
      }
      if (parts == 1) {
        EXPECT_EQ(*r.threads.begin(), std::this_thread::get_id());
      }
    }
  }
}

namespace {
struct Nested {
  std::atomic<int> inner{0};
  std::atomic<int> outer{0};
};

void innerPart(void* arg, int) { static_cast<Nested*>(arg)->inner++; }

void outerPart(void* arg, int part) {
  Nested& n = *static_cast<Nested*>(arg);
  n.outer++;
  if (part == 1) gvForkJoinRun(4, innerPart, &n);  // the helpers are busy: all four run here
}
}  // namespace

TEST(ForkJoin, ARunFromInsideARunDoesItsPartsItself) {
  Nested n;
  gvForkJoinRun(3, outerPart, &n);
  EXPECT_EQ(n.outer.load(), 3);
  EXPECT_EQ(n.inner.load(), 4);
  gvForkJoinRun(3, outerPart, &n);  // and the helpers are there again afterwards
  EXPECT_EQ(n.outer.load(), 6);
  EXPECT_EQ(n.inner.load(), 8);
}
