/*
 * Posts database results, commands, key releases, OSC messages and pages to the main-thread queue,
 * then drains it by hand where a frame would. Handlers run inside gvMainDrain on the thread that
 * calls it, so a test can read their effects as soon as the call returns, and the return value is
 * the number of events taken. The counting tests share gRan and set it to zero before posting. The
 * last test checks that scene, drawing and drain calls abort when another thread makes them.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "core/mainq.h"
#include "ctrl/commands.h"
#include "render/render.h"
#include "scene/scene.h"
#include "record_fixture.h"
#include "test_support.h"

using MainQueue = RecordTest;

namespace {

// A database result whose payload notes that it ran: the plainest event to count with.
struct Seen {
  std::vector<int>* order = nullptr;
  int value = 0;
  GVdata** got = nullptr;
};
void noteSeen(GVdata* data, void* payload) {
  Seen* s = static_cast<Seen*>(payload);
  if (s->order) s->order->push_back(s->value);
  if (s->got) *s->got = data;
}
// The event shares ownership of its Seen, but order and got inside it are raw pointers to the
// caller's variables, so the drain must happen while those are still in scope.
GVdbResultEvent seen(std::vector<int>* order, int value, GVdata** got = nullptr) {
  GVdbResultEvent ev;
  ev.apply = noteSeen;
  ev.payload = std::make_shared<Seen>(Seen{order, value, got});
  return ev;
}

std::atomic<int> gRan{0};
GVdbResultEvent counted() {
  GVdbResultEvent ev;
  ev.apply = [](GVdata*, void*) { gRan++; };
  return ev;
}

}  // namespace

TEST_F(MainQueue, EventsRunOnDrainInPostingOrder) {
  std::vector<int> order;
  for (int i = 0; i < 5; i++) EXPECT_TRUE(gvPostDbResult(d, seen(&order, i)));
  EXPECT_TRUE(order.empty());  // nothing runs until the frame drains
  EXPECT_EQ(gvMainDrain(d), 5);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(gvMainDrain(d), 0);
}

// The outer handler adds 1 and the one it posts adds 10, so the total tells which have run: 1
// after the first drain and 11 after the second. Had the later event run in the same drain, the
// first check would already see 11.
TEST_F(MainQueue, EventsPostedWhileDrainingWaitForTheNextFrame) {
  gRan = 0;
  GVdbResultEvent ev;
  ev.apply = [](GVdata* data, void*) {
    gRan++;
    GVdbResultEvent later;
    later.apply = [](GVdata*, void*) { gRan += 10; };
    gvPostDbResult(data, later);
  };
  gvPostDbResult(d, ev);
  EXPECT_EQ(gvMainDrain(d), 1);
  EXPECT_EQ(gRan, 1);
  EXPECT_EQ(gvMainDrain(d), 1);
  EXPECT_EQ(gRan, 11);
}

TEST_F(MainQueue, HandlersGetTheRecord) {
  GVdata* got = nullptr;
  gvPostDbResult(nullptr, seen(nullptr, 0, &got));  // null means the data reference
  gvMainDrain(d);
  EXPECT_EQ(got, d);
}

TEST_F(MainQueue, WorkerThreadsHandOverEverything) {
  gRan = 0;
  // Counts accepted posts only; four threads posting 1000 each make the 4000 that the drain loop
  // waits for.
  std::atomic<int> posted{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; t++)
    workers.emplace_back([&] {
      for (int i = 0; i < 1000; i++)
        if (gvPostDbResult(d, counted())) posted++;
    });
  while (posted < 4000) gvMainDrain(d);  // the main thread drains while workers post
  for (auto& w : workers) w.join();
  // The loop can see posted reach 4000 while the last events are still queued, so one more drain
  // after the joins collects them.
  gvMainDrain(d);
  EXPECT_EQ(gRan, 4000);
}

TEST_F(MainQueue, FullQueueDropsWithAWarning) {
  gRan = 0;
  vt::TermCapture cap;
  // Fills the queue exactly, with no drain in between. The next post is refused with false and a
  // warning, and the drain then returns kGVmainQueueMax, which shows that the refused event took
  // no place and pushed none out.
  for (int i = 0; i < kGVmainQueueMax; i++) ASSERT_TRUE(gvPostDbResult(d, counted()));
  EXPECT_FALSE(gvPostDbResult(d, counted()));
  EXPECT_NE(cap.text().find("warn 8891 - kGVmainQueueMax"), std::string::npos);
  EXPECT_EQ(gvMainDrain(d), kGVmainQueueMax);
  EXPECT_EQ(gRan, kGVmainQueueMax);
}

// Each kind reaches its own handler with what was posted, in posting order across kinds.
TEST_F(MainQueue, EachKindReachesItsHandlerWithItsPayload) {
  // Static, so the handler lambdas can reach it without a capture. It points at the local seenLog,
  // so the drain has to come before this test returns.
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
    log->push_back("osc " + e.address + " " + std::to_string(e.args.size()) + " " + e.args[1].s + " " + e.sender);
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
  osc.sender = "127.0.0.1";
  EXPECT_TRUE(gvPostOsc(d, osc));
  GVpageEvent page;
  page.url = "http://127.0.0.1/x";
  page.status = 200;
  page.body = "hello";
  // A page carries its own handler in done, unlike the command, key and OSC events, which go
  // through the record's mainHandlers.
  page.done = [](GVdata*, GVpageEvent& p) {
    log->push_back("page " + p.url + " " + std::to_string(p.status) + " " + p.body);
  };
  EXPECT_TRUE(gvPostPage(d, page));
  std::thread worker([&] { gvPostCommand(d, 21, 0); });  // from a worker, as listeners do
  // Joining before the drain fixes the order: the worker's command 21 is queued after the four
  // events posted here, so it must be logged last.
  worker.join();
  EXPECT_EQ(gvMainDrain(d), 5);
  EXPECT_EQ(seenLog, (std::vector<std::string>{"cmd 4346/1", "key 17/5", "osc /vesk/cmd 2 go 127.0.0.1",
                                               "page http://127.0.0.1/x 200 hello", "cmd 21/0"}));
}

// The post still succeeds, because the missing handler is noticed only when the event is drained.
// Dropped events count in the drain's result, hence 2.
TEST_F(MainQueue, AKindWithoutAHandlerIsDroppedWithAWarning) {
  d->io.mainHandlers.osc = nullptr;
  vt::TermCapture cap;
  EXPECT_TRUE(gvPostOsc(d, GVoscEvent{}));
  EXPECT_TRUE(gvPostPage(d, GVpageEvent{}));  // no done step
  EXPECT_EQ(gvMainDrain(d), 2);
  EXPECT_NE(cap.text().find("warn 8893 - no main-thread handler for a OSC event, dropped"), std::string::npos) << cap.text();
  EXPECT_NE(cap.text().find("warn 8893 - no main-thread handler for a page event, dropped"), std::string::npos) << cap.text();
}

// A command posted from a worker runs through the real dispatcher on the next drain.
TEST_F(MainQueue, APostedCommandRunsTheDispatcher) {
  // This flag is global to the process, so it goes back to false after the drain; otherwise later
  // tests would start with it set.
  gvCtrlReady = true;
  d->io.window.backgroundWhite = 0;
  vt::TermCapture cap;
  std::thread worker([&] { gvPostCommand(d, kGVcmdBackground, 0); });
  worker.join();
  // The worker has finished posting, yet the setting is unchanged: posting alone must not run the
  // command.
  EXPECT_EQ(d->io.window.backgroundWhite, 0);
  gvMainDrain(d);
  gvCtrlReady = false;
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
