#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/mainq.h"
#include "ctrl/commands.h"
#include "render/render.h"
#include "scene/scene.h"
#include "record_fixture.h"
#include "test_support.h"

namespace {

// Commands counted by a handler of the test's own: the plainest event to count with. Each run
// adds its code to gRan and notes it in order, with the record it was given.
std::atomic<int> gRan{0};
std::vector<int>* gOrder = nullptr;
GVdata* gGot = nullptr;
void noteCommand(GVdata* data, const GVcommandEvent& e) {
  gRan += e.code;
  if (gOrder) gOrder->push_back(e.code);
  gGot = data;
}

class MainQueue : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    gRan = 0;
    gOrder = nullptr;
    gGot = nullptr;
    d->io.mainHandlers.command = noteCommand;
  }
};

std::string dotted(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
         "." + std::to_string(a & 255);
}

}  // namespace

TEST_F(MainQueue, EventsRunOnDrainInPostingOrder) {
  std::vector<int> order;
  gOrder = &order;
  for (int i = 0; i < 5; i++) EXPECT_TRUE(gvPostCommand(d, i, 0));
  EXPECT_TRUE(order.empty());  // nothing runs until the frame drains
  EXPECT_EQ(gvMainDrain(d), 5);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(gvMainDrain(d), 0);
  gOrder = nullptr;
}

TEST_F(MainQueue, EventsPostedWhileDrainingWaitForTheNextFrame) {
  d->io.mainHandlers.command = [](GVdata* data, const GVcommandEvent& e) {
    gRan += e.code;
    if (e.code == 1) gvPostCommand(data, 10, 0);
  };
  gvPostCommand(d, 1, 0);
  EXPECT_EQ(gvMainDrain(d), 1);
  EXPECT_EQ(gRan, 1);
  EXPECT_EQ(gvMainDrain(d), 1);
  EXPECT_EQ(gRan, 11);
}

TEST_F(MainQueue, HandlersGetTheRecord) {
  gvPostCommand(nullptr, 1, 0);  // null means the data reference
  gvMainDrain(d);
  EXPECT_EQ(gGot, d);
}

TEST_F(MainQueue, WorkerThreadsHandOverEverything) {
  std::atomic<int> posted{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; t++)
    workers.emplace_back([&] {
      for (int i = 0; i < 1000; i++)
        if (gvPostCommand(d, 1, 0)) posted++;
    });
  while (posted < 4000) gvMainDrain(d);  // the main thread drains while workers post
  for (auto& w : workers) w.join();
  gvMainDrain(d);
  EXPECT_EQ(gRan, 4000);
}

TEST_F(MainQueue, FullQueueDropsWithAWarning) {
  vt::TermCapture cap;
  for (int i = 0; i < kGVmainQueueMax; i++) ASSERT_TRUE(gvPostCommand(d, 1, 0));
  EXPECT_FALSE(gvPostCommand(d, 1, 0));
  EXPECT_NE(cap.text().find("warn 8891 - kGVmainQueueMax"), std::string::npos);
  EXPECT_EQ(gvMainDrain(d), kGVmainQueueMax);
  EXPECT_EQ(gRan, kGVmainQueueMax);
}

// Each kind reaches its own handler with what was posted, in posting order across kinds.
TEST_F(MainQueue, EachKindReachesItsHandlerWithItsPayload) {
  static std::vector<std::string>* log;
  std::vector<std::string> seenLog;
  log = &seenLog;
  GVmainHandlers& h = d->io.mainHandlers;
  h.command = [](GVdata*, const GVcommandEvent& e) {
    log->push_back("cmd " + std::to_string(e.code) + "/" + std::to_string(e.mods));
  };
  h.key = [](GVdata*, const GVkeyEvent& e) {
    log->push_back("key " + std::to_string(e.number) + "/" + std::to_string(e.ticket));
  };
  h.osc = [](GVdata*, GVoscEvent& e) {
    log->push_back("osc " + e.address + " " + std::to_string(e.args.size()) + " " + e.args[1].s + " " + dotted(e.sender));
  };
  h.gitvizProgress = [](GVdata*, GVgitvizProgressEvent& p) {
    log->push_back("gitviz page " + std::to_string(p.pages) + " " + std::to_string(p.issues));
  };
  EXPECT_TRUE(gvPostCommand(d, 4346, kGVmodShift));
  EXPECT_TRUE(gvPostKeyRelease(d, 17, 5));
  GVoscEvent osc;
  osc.address = "/vesk/cmd";
  osc.args.resize(2);
  osc.args[0].tag = 'i';
  osc.args[0].i = 42;
  osc.args[1].tag = 's';
  osc.args[1].s = "go";
  osc.sender = 0x7f000001u;
  EXPECT_TRUE(gvPostOsc(d, osc));
  GVgitvizProgressEvent page;
  page.pages = 2;
  page.issues = 140;
  EXPECT_TRUE(gvPostGitvizProgress(d, page));
  std::thread worker([&] { gvPostCommand(d, 21, 0); });  // from a worker, as listeners do
  worker.join();
  EXPECT_EQ(gvMainDrain(d), 5);
  EXPECT_EQ(seenLog, (std::vector<std::string>{"cmd 4346/1", "key 17/5", "osc /vesk/cmd 2 go 127.0.0.1",
                                               "gitviz page 2 140", "cmd 21/0"}));
}

// One event of every kind, each handler counting its own: every kind runs its own handler once
// and no other. A kind added to the queue is added here too (the count is checked).
TEST_F(MainQueue, EveryKindRunsItsOwnHandlerOnce) {
  static int ran[16];
  static int order[16];
  static int next;
  for (int& r : ran) r = 0;
  next = 0;
  GVmainHandlers& h = d->io.mainHandlers;
#define GV_COUNT(k) (ran[k]++, order[next++] = (k))
  h.command = [](GVdata*, const GVcommandEvent&) { GV_COUNT(0); };
  h.key = [](GVdata*, const GVkeyEvent&) { GV_COUNT(1); };
  h.nodeBatch = [](GVdata*, GVnodeBatchEvent&) { GV_COUNT(2); };
  h.tagBatch = [](GVdata*, GVtagBatchEvent&) { GV_COUNT(3); };
  h.loadStep = [](GVdata*, GVloadStepEvent&) { GV_COUNT(4); };
  h.osc = [](GVdata*, GVoscEvent&) { GV_COUNT(5); };
  h.gitvizProgress = [](GVdata*, GVgitvizProgressEvent&) { GV_COUNT(6); };
  h.gitviz = [](GVdata*, GVgitvizEvent&) { GV_COUNT(7); };
  h.dbResult = [](GVdata*, GVdbResultEvent&) { GV_COUNT(8); };
  h.dialog = [](GVdata*, GVdialogEvent&) { GV_COUNT(9); };
  h.track = [](GVdata*, GVtrackEvent&) { GV_COUNT(10); };
  h.fileViz = [](GVdata*, GVfileVizEvent&) { GV_COUNT(11); };
#undef GV_COUNT
  ASSERT_EQ(gvMainEventKinds(), 12);
  for (int k = 0; k < 12; k++) EXPECT_TRUE(gvMainHandlerSet(h, k)) << gvMainEventName(k);
  EXPECT_FALSE(gvMainHandlerSet(h, 12));
  EXPECT_EQ(gvMainEventName(12), nullptr);
  // Posted in reverse order of the list: each must still reach the handler of its own kind.
  EXPECT_TRUE(gvPostFileViz(d, GVfileVizEvent{}));
  EXPECT_TRUE(gvPostTrack(d, GVtrackEvent{}));
  EXPECT_TRUE(gvPostDialog(d, GVdialogEvent{}));
  EXPECT_TRUE(gvPostDbResult(d, GVdbResultEvent{}));
  EXPECT_TRUE(gvPostGitviz(d, GVgitvizEvent{}));
  EXPECT_TRUE(gvPostGitvizProgress(d, GVgitvizProgressEvent{}));
  EXPECT_TRUE(gvPostOsc(d, GVoscEvent{}));
  EXPECT_TRUE(gvPostLoadStep(d, GVloadStepEvent{}));
  EXPECT_TRUE(gvPostTagBatch(d, GVtagBatchEvent{}));
  EXPECT_TRUE(gvPostNodeBatch(d, GVnodeBatchEvent{}));
  EXPECT_TRUE(gvPostKeyRelease(d, 1, 1));
  EXPECT_TRUE(gvPostCommand(d, 1, 0));
  vt::TermCapture cap;
  EXPECT_EQ(gvMainDrain(d), 12);
  EXPECT_EQ(cap.text().find("warn 8893"), std::string::npos) << cap.text();
  for (int k = 0; k < 12; k++) {
    EXPECT_EQ(ran[k], 1) << gvMainEventName(k);
    EXPECT_EQ(order[k], 11 - k);
  }
}

TEST_F(MainQueue, AKindWithoutAHandlerIsDroppedWithAWarning) {
  d->io.mainHandlers.osc = nullptr;
  d->io.mainHandlers.gitviz = nullptr;
  vt::TermCapture cap;
  EXPECT_TRUE(gvPostOsc(d, GVoscEvent{}));
  EXPECT_TRUE(gvPostGitviz(d, GVgitvizEvent{}));
  EXPECT_EQ(gvMainDrain(d), 2);
  EXPECT_NE(cap.text().find("warn 8893 - no main-thread handler for a OSC event, dropped"), std::string::npos) << cap.text();
  EXPECT_NE(cap.text().find("warn 8893 - no main-thread handler for a GitViz event, dropped"), std::string::npos) << cap.text();
}

// A command posted from a worker runs through the real dispatcher on the next drain.
TEST_F(MainQueue, APostedCommandRunsTheDispatcher) {
  gvWireHooks(d);  // the dispatcher's own handler, not the counting one
  d->ctrl.ready = true;
  d->io.window.backgroundWhite = 0;
  vt::TermCapture cap;
  std::thread worker([&] { gvPostCommand(d, kGVcmdBackground, 0); });
  worker.join();
  EXPECT_EQ(d->io.window.backgroundWhite, 0);
  gvMainDrain(d);
  d->ctrl.ready = false;
  EXPECT_NE(cap.text().find("Background White"), std::string::npos) << cap.text();
}

// Scene, GL and window code called from a worker thread stops the program at once, naming the
// call, instead of racing the frame.
using MainThreadDeath = RecordTest;

TEST_F(MainThreadDeath, SceneCallsOffTheMainThreadAbortWithTheirName) {
#if defined(VESK_THREAD_CHECKS) && VESK_THREAD_CHECKS
  // The threadsafe style runs the test binary again for each death check instead of only forking,
  // which suits statements that start threads. The child repeats the test from its beginning,
  // scene set-up included.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  gvDefaultScene(d);
  GVnode* cam = d->map.roots[kGVrootCamera];
  // If the call returned instead of aborting, the join would complete, the child would live on and
  // EXPECT_DEATH would fail.
  auto offMain = [](auto fn) {
    std::thread t(fn);
    t.join();
  };
  EXPECT_DEATH(offMain([&] { gvNodeNew(nullptr, d, kGVnodeTypePin); }), "err 8892 - gvNodeNew called off the main thread");
  EXPECT_DEATH(offMain([&] { gvNodeRemove(true, cam, d); }), "err 8892 - gvNodeRemove called off the main thread");
  EXPECT_DEATH(offMain([&] { gvDrawFrame(d); }), "err 8892 - gvDrawFrame called off the main thread");
  EXPECT_DEATH(offMain([&] { gvMainDrain(d); }), "err 8892 - gvMainDrain called off the main thread");
  // The same calls on the main thread run.
  EXPECT_NE(gvNodeNew(nullptr, d, kGVnodeTypePin), nullptr);
  // The aborts happened in child processes, so this process still has its scene to free.
  gvSceneFree(d);
#else
  GTEST_SKIP() << "thread checks are off in this build";
#endif
}
