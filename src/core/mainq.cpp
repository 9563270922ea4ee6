// Main-thread event queue.
#include "core/mainq.h"

#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/data.h"
#include "core/msg.h"

struct GVmainQueue {
  std::mutex lock;
  std::vector<GVmainEvent> events;
  std::vector<GVmainEvent> running;  // swapped in by the drain, so posting never waits on handlers
};

static std::thread::id gMainThread;
static std::atomic<bool> gMainMarked{false};

void gvMainThreadMark() {
  gMainThread = std::this_thread::get_id();
  gMainMarked.store(true, std::memory_order_release);
}

bool gvIsMainThread() {
  return !gMainMarked.load(std::memory_order_acquire) || std::this_thread::get_id() == gMainThread;
}

GVmainQueue* gvMainQueueNew() { return new (std::nothrow) GVmainQueue(); }
void gvMainQueueFree(GVmainQueue* q) { delete q; }

bool gvMainPost(GVdata* data, GVmainEvent event) {
  data = gvData(data);
  GVmainQueue* q = data ? data->io.mainQueue : nullptr;
  if (!q || !event) {
    gvTermPrintf("err 8890 - main-thread queue unavailable, event dropped\n");
    return false;
  }
  std::lock_guard<std::mutex> hold(q->lock);
  if ((int)q->events.size() >= kGVmainQueueMax) {
    gvTermPrintf("warn 8891 - kGVmainQueueMax reached, event dropped\n");
    return false;
  }
  q->events.push_back(std::move(event));
  return true;
}

int gvMainDrain(GVdata* data) {
  data = gvData(data);
  GVmainQueue* q = data ? data->io.mainQueue : nullptr;
  if (!q) return 0;
  {
    std::lock_guard<std::mutex> hold(q->lock);
    if (q->events.empty()) return 0;
    q->running.swap(q->events);
  }
  int n = 0;
  for (GVmainEvent& e : q->running) {
    e(data);
    n++;
  }
  q->running.clear();
  return n;
}

int gvMainPending(GVdata* data) {
  data = gvData(data);
  GVmainQueue* q = data ? data->io.mainQueue : nullptr;
  if (!q) return 0;
  std::lock_guard<std::mutex> hold(q->lock);
  return (int)q->events.size();
}
