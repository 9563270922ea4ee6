// Main-thread event queue.
#include "core/mainq.h"

#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/data.h"
#include "core/msg.h"

namespace {

using GVmainEvent = std::variant<GVcommandEvent, GVkeyEvent, GVnodeBatchEvent, GVtagBatchEvent, GVloadStepEvent,
                                 GVoscEvent, GVpageEvent, GVdbResultEvent, GVdialogEvent, GVtrackEvent,
                                 GVfileVizEvent>;

// Indexed by the variant's index() in gvMainDrain, so the order must match the alternatives of
// GVmainEvent: index 2 is GVnodeBatchEvent and prints "node batch". A new event kind needs its
// name at the same position.
const char* const kGVeventNames[] = {"command",   "key", "node batch", "tag batch", "load step",
                                     "OSC",       "page", "database",  "dialog",    "track",
                                     "FileViz"};

}  // namespace

// The lock guards `events` only. `running` belongs to the main thread's drain, which works through
// it unlocked and leaves it empty for the next swap.
struct GVmainQueue {
  std::mutex lock;
  std::condition_variable posted;    // wakes a main thread waiting for work within its budget
  std::vector<GVmainEvent> events;
  std::vector<GVmainEvent> running;  // swapped in by the drain, so posting never waits on handlers
};

static std::thread::id gMainThread;
// Publishes gMainThread, a plain variable: the id is written before the release store and read
// only after an acquire load has seen true.
static std::atomic<bool> gMainMarked{false};

void gvMainThreadMark() {
  gMainThread = std::this_thread::get_id();
  gMainMarked.store(true, std::memory_order_release);
}

// The order of the two tests matters: until the flag is seen set, the id isn't read at all.
bool gvIsMainThread() {
  return !gMainMarked.load(std::memory_order_acquire) || std::this_thread::get_id() == gMainThread;
}

void gvMainThreadViolation(const char* what, const char* file, int line) {
  fprintf(stderr, "err 8892 - %s called off the main thread (%s:%d)\n", what ? what : "?", file ? file : "?", line);
  // abort() need not flush open streams, so the message is pushed out first.
  fflush(stderr);
  abort();
}

// Gives null when memory runs out; the post, drain, wait and pending functions each check for a
// missing queue.
GVmainQueue* gvMainQueueNew() { return new (std::nothrow) GVmainQueue(); }
void gvMainQueueFree(GVmainQueue* q) { delete q; }

// The shared end of every post function. On false the event was not queued, and whatever it owns
// is destroyed on the posting thread.
static bool gvMainPush(GVdata* data, GVmainEvent&& event) {
  data = gvData(data);
  GVmainQueue* q = data ? data->io.mainQueue : nullptr;
  if (!q) {
    gvTermPrintf("err 8890 - main-thread queue unavailable, event dropped\n");
    return false;
  }
  std::lock_guard<std::mutex> hold(q->lock);
  // Counts waiting events only, not the batch being drained: with 65535 waiting one more fits, and
  // the next is dropped.
  if ((int)q->events.size() >= kGVmainQueueMax) {
    gvTermPrintf("warn 8891 - kGVmainQueueMax reached, event dropped\n");
    return false;
  }
  q->events.push_back(std::move(event));
  q->posted.notify_one();
  return true;
}

bool gvPostCommand(GVdata* data, int code, int mods) { return gvMainPush(data, GVcommandEvent{code, mods}); }
bool gvPostKeyRelease(GVdata* data, int number, unsigned ticket) {
  return gvMainPush(data, GVkeyEvent{number, ticket});
}
bool gvPostNodeBatch(GVdata* data, GVnodeBatchEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostTagBatch(GVdata* data, GVtagBatchEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostLoadStep(GVdata* data, GVloadStepEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostOsc(GVdata* data, GVoscEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostPage(GVdata* data, GVpageEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostDbResult(GVdata* data, GVdbResultEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostDialog(GVdata* data, GVdialogEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostTrack(GVdata* data, GVtrackEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostFileViz(GVdata* data, GVfileVizEvent ev) { return gvMainPush(data, std::move(ev)); }

namespace {

// Runs one event on the main thread with the handler of its kind.
struct GVmainRun {
  GVdata* data;
  const GVmainHandlers& h;
  // The comma expression makes the result true once a handler has been called, whatever it did;
  // false means only that the handler was null.
  bool operator()(GVcommandEvent& e) const { return h.command && (h.command(data, e), true); }
  bool operator()(GVkeyEvent& e) const { return h.key && (h.key(data, e), true); }
  bool operator()(GVnodeBatchEvent& e) const { return h.nodeBatch && (h.nodeBatch(data, e), true); }
  bool operator()(GVtagBatchEvent& e) const { return h.tagBatch && (h.tagBatch(data, e), true); }
  bool operator()(GVloadStepEvent& e) const { return h.loadStep && (h.loadStep(data, e), true); }
  bool operator()(GVoscEvent& e) const { return h.osc && (h.osc(data, e), true); }
  bool operator()(GVpageEvent& e) const { return e.done && (e.done(data, e), true); }
  // The handler gets a bare pointer; the event keeps the payload until the drain clears the batch.
  bool operator()(GVdbResultEvent& e) const { return e.apply && (e.apply(data, e.payload.get()), true); }
  bool operator()(GVdialogEvent& e) const { return e.done && (e.done(data, e), true); }
  bool operator()(GVtrackEvent& e) const { return e.apply && (e.apply(data, e.payload.get()), true); }
  bool operator()(GVfileVizEvent& e) const { return e.apply && (e.apply(data, e), true); }
};

}  // namespace

int gvMainDrain(GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvMainDrain");
  data = gvData(data);
  GVmainQueue* q = data ? data->io.mainQueue : nullptr;
  if (!q) return 0;
  {
    std::lock_guard<std::mutex> hold(q->lock);
    if (q->events.empty()) return 0;
    // Handlers run after the lock is released, so they may post: their events land in the emptied
    // `events`. A handler must not call gvMainDrain, as a nested swap would replace the batch this
    // loop is walking.
    q->running.swap(q->events);
  }
  GVmainRun run{data, data->io.mainHandlers};
  int n = 0;
  bool edits = false;
  for (GVmainEvent& e : q->running) {
    if (!std::visit(run, e))
      gvTermPrintf("warn 8893 - no main-thread handler for a %s event, dropped\n", kGVeventNames[e.index()]);
    // Commands and key releases end in the dispatcher, which says itself whether the scene was
    // touched; every other handler edits the scene (loads, messages, results).
    if (!std::holds_alternative<GVcommandEvent>(e) && !std::holds_alternative<GVkeyEvent>(e)) edits = true;
    n++;
  }
  // Destroys the events and their payloads on the main thread, outside the lock, and keeps the
  // vector's capacity for a later swap.
  q->running.clear();
  if (edits) data->map.updateRescan = true;
  return n;
}

bool gvMainWait(GVdata* data, double seconds) {
  GV_MAIN_THREAD_ONLY("gvMainWait");
  data = gvData(data);
  GVmainQueue* q = data ? data->io.mainQueue : nullptr;
  if (!q) return false;
  std::unique_lock<std::mutex> hold(q->lock);
  if (!q->events.empty()) return true;
  // Written as a negation so that NaN returns at once too, like zero and negative budgets.
  if (!(seconds > 0.0)) return false;
  // The lock is released while waiting, so workers can post; the predicate sends a spurious
  // wake-up back to sleep.
  q->posted.wait_for(hold, std::chrono::duration<double>(seconds), [q] { return !q->events.empty(); });
  return !q->events.empty();
}

// A snapshot that other threads may outdate at once. Called by a handler during a drain, it leaves
// out the running batch: five running and two newly posted give 2.
int gvMainPending(GVdata* data) {
  data = gvData(data);
  GVmainQueue* q = data ? data->io.mainQueue : nullptr;
  if (!q) return 0;
  std::lock_guard<std::mutex> hold(q->lock);
  return (int)q->events.size();
}
