// The helpers wait on one shared record made on first use and never freed: a helper is parked
// on it until the process ends. A run is a round number; a helper that sleeps through rounds it
// had no part in sees only the newest one, and a round ends only when each of its parts is done.
#include "core/forkjoin.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include "core/os.h"

namespace {
struct GVhelpers {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable done;
  unsigned long round = 0;
  unsigned long born[kGVforkJoinMax] = {};  // the round before each helper's first
  int started = 0;                         // helpers 1..started are running
  int taking = 0;                          // helpers 1..taking have a part in this round
  int left = 0;                            // parts of this round not finished yet
  bool busy = false;
  GVpartFn fn = nullptr;
  void* arg = nullptr;
};

GVhelpers* gHelpers = nullptr;
std::once_flag gHelpersOnce;

void gvHelperMain(void* p) {
  int self = (int)(intptr_t)p;
  GVhelpers& h = *gHelpers;
  std::unique_lock<std::mutex> hold(h.lock);
  unsigned long seen = h.born[self];
  for (;;) {
    h.wake.wait(hold, [&] { return h.round != seen; });
    seen = h.round;
    if (self > h.taking) continue;
    GVpartFn fn = h.fn;
    void* arg = h.arg;
    hold.unlock();
    fn(arg, self);
    hold.lock();
    if (--h.left == 0) h.done.notify_one();
  }
}
}  // namespace

int gvForkJoinThreads() {
  unsigned n = std::thread::hardware_concurrency();
  int k = n > 0 ? (int)n : 1;
  return k < kGVforkJoinMax ? k : kGVforkJoinMax;
}

void gvForkJoinRun(int parts, GVpartFn fn, void* arg) {
  if (!fn || parts <= 0) return;
  std::call_once(gHelpersOnce, [] { gHelpers = new (std::nothrow) GVhelpers(); });
  GVhelpers* h = gHelpers;
  int taking = 0;
  if (h && parts > 1) {
    std::lock_guard<std::mutex> hold(h->lock);
    if (!h->busy) {
      int want = parts - 1 < kGVforkJoinMax - 1 ? parts - 1 : kGVforkJoinMax - 1;
      while (h->started < want) {
        int self = h->started + 1;
        h->born[self] = h->round;
        if (gvosBeginThread(gvHelperMain, (void*)(intptr_t)self) == 0) break;
        h->started = self;
      }
      taking = want < h->started ? want : h->started;
      if (taking > 0) {
        h->busy = true;
        h->fn = fn;
        h->arg = arg;
        h->taking = taking;
        h->left = taking;
        h->round++;
      }
    }
  }
  if (taking > 0) h->wake.notify_all();
  fn(arg, 0);
  for (int i = taking + 1; i < parts; i++) fn(arg, i);
  if (taking > 0) {
    std::unique_lock<std::mutex> hold(h->lock);
    h->done.wait(hold, [&] { return h->left == 0; });
    h->busy = false;
  }
}
