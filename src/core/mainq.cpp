// Main-thread event queue.
#include "core/mainq.h"

#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/data.h"
#include "core/msg.h"

namespace {

// The list marks command and key events const so that their handlers take a const reference; the
// const is stripped here so the queue holds plain, movable values.
template <class... Events>
using GVeventVariant = std::variant<std::remove_const_t<Events>...>;
#define GV_MAIN_TYPE(name, Event, text, edits) , Event
// The leading void is dropped again below: it only lets every entry begin with a comma.
template <class First, class... Events>
struct GVdropFirst {
  using type = GVeventVariant<Events...>;
};
using GVmainEvent = GVdropFirst<void GV_MAIN_EVENTS(GV_MAIN_TYPE)>::type;
#undef GV_MAIN_TYPE

#define GV_MAIN_NAME(name, Event, text, edits) text,
// Built from the same list in the same order as the variant, so a variant's index() selects its
// own entry in this table and the next: index 2 is "node batch", which edits the scene.
const char* const kGVeventNames[] = {GV_MAIN_EVENTS(GV_MAIN_NAME)};
#undef GV_MAIN_NAME
#define GV_MAIN_EDITS(name, Event, text, edits) edits,
const bool kGVeventEdits[] = {GV_MAIN_EVENTS(GV_MAIN_EDITS)};
#undef GV_MAIN_EDITS
constexpr int kGVeventKinds = (int)std::variant_size<GVmainEvent>::value;
static_assert(sizeof kGVeventNames / sizeof kGVeventNames[0] == (size_t)kGVeventKinds, "a name for every kind");

}  // namespace

struct GVmainQueue {
  // Guards events only. The drain uses running outside the lock, which works because just the main
  // thread touches it.
  std::mutex lock;
  std::condition_variable posted;    // wakes a main thread waiting for work within its budget
  std::vector<GVmainEvent> events;
  std::vector<GVmainEvent> running;  // swapped in by the drain, so posting never waits on handlers
};

static std::thread::id gMainThread;
// gMainThread is a plain variable, so this flag publishes it: the id is written before the release
// store, and a thread that sees true through the acquire load also sees the id.
static std::atomic<bool> gMainMarked{false};

void gvMainThreadMark() {
  gMainThread = std::this_thread::get_id();
  gMainMarked.store(true, std::memory_order_release);
}

bool gvIsMainThread() {
  return !gMainMarked.load(std::memory_order_acquire) || std::this_thread::get_id() == gMainThread;
}

void gvMainThreadViolation(const char* what, const char* file, int line) {
  fprintf(stderr, "err 8892 - %s called off the main thread (%s:%d)\n", what ? what : "?", file ? file : "?", line);
  fflush(stderr);
  abort();
}

// Gives null when memory runs out instead of throwing; posting, draining, waiting and counting
// each check for a null queue.
GVmainQueue* gvMainQueueNew() { return new (std::nothrow) GVmainQueue(); }
void gvMainQueueFree(GVmainQueue* q) { delete q; }

// A refused event is destroyed in the posting thread, and its hold on any shared payload goes with
// it.
static bool gvMainPush(GVdata* data, GVmainEvent&& event) {
  data = gvData(data);
  GVmainQueue* q = data ? data->io.mainQueue : nullptr;
  if (!q) {
    gvTermPrintf("err 8890 - main-thread queue unavailable, event dropped\n");
    return false;
  }
  std::lock_guard<std::mutex> hold(q->lock);
  // Counts waiting events only, not the batch being drained: with 65535 waiting one more fits,
  // with 65536 the next is refused.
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
bool gvPostGitvizProgress(GVdata* data, GVgitvizProgressEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostGitviz(GVdata* data, GVgitvizEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostDbResult(GVdata* data, GVdbResultEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostDialog(GVdata* data, GVdialogEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostTrack(GVdata* data, GVtrackEvent ev) { return gvMainPush(data, std::move(ev)); }
bool gvPostFileViz(GVdata* data, GVfileVizEvent ev) { return gvMainPush(data, std::move(ev)); }

namespace {

// Runs one event on the main thread with the handler of its kind; false when it has none.
struct GVmainRun {
  GVdata* data;
  const GVmainHandlers& h;
// Generates one overload per kind, and std::visit picks the one for the stored type. Handlers
// return void, so the comma turns a completed call into true, while a null handler short-circuits
// to false.
#define GV_MAIN_RUN(name, Event, text, edits) \
  bool operator()(std::remove_const_t<Event>& e) const { return h.name && (h.name(data, e), true); }
  GV_MAIN_EVENTS(GV_MAIN_RUN)
#undef GV_MAIN_RUN
};

}  // namespace

int gvMainEventKinds() { return kGVeventKinds; }

const char* gvMainEventName(int kind) { return kind >= 0 && kind < kGVeventKinds ? kGVeventNames[kind] : nullptr; }

// Walks the list with k as the running index; a kind outside the list matches no entry and gives
// false.
bool gvMainHandlerSet(const GVmainHandlers& h, int kind) {
  int k = 0;
  bool set = false;
#define GV_MAIN_SET(name, Event, text, edits) \
  if (k++ == kind) set = h.name != nullptr;
  GV_MAIN_EVENTS(GV_MAIN_SET)
#undef GV_MAIN_SET
  return set;
}

int gvMainDrain(GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvMainDrain");
  data = gvData(data);
  GVmainQueue* q = data ? data->io.mainQueue : nullptr;
  if (!q) return 0;
  {
    // The lock is released before any handler runs, so a handler can post without deadlocking; its
    // event lands in events and waits for the next drain. A handler must not drain again, as that
    // would swap running under the loop below.
    std::lock_guard<std::mutex> hold(q->lock);
    if (q->events.empty()) return 0;
    q->running.swap(q->events);
  }
  GVmainRun run{data, data->io.mainHandlers};
  int n = 0;
  bool edits = false;
  for (GVmainEvent& e : q->running) {
    if (!std::visit(run, e))
      gvTermPrintf("warn 8893 - no main-thread handler for a %s event, dropped\n", kGVeventNames[e.index()]);
    // Also set for an event dropped for lack of a handler. A batch of command, OSC and dialog
    // returns 3 and requests one rescan; a batch of commands alone leaves updateRescan as it was.
    if (kGVeventEdits[e.index()]) edits = true;
    n++;
  }
  // Payloads stay alive until the whole batch has run and are then released here. The vector must
  // be empty again before the next swap, or old events would return to the queue.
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
  // Written as a negation so that NaN returns at once, like zero and negative budgets.
  if (!(seconds > 0.0)) return false;
  // Waiting gives up the lock so workers can post; the predicate ignores spurious wake-ups.
  q->posted.wait_for(hold, std::chrono::duration<double>(seconds), [q] { return !q->events.empty(); });
  return !q->events.empty();
}

// A snapshot: other threads may post as soon as the lock is released, and events already taken by
// a running drain are not counted.
int gvMainPending(GVdata* data) {
  data = gvData(data);
  GVmainQueue* q = data ? data->io.mainQueue : nullptr;
  if (!q) return 0;
  std::lock_guard<std::mutex> hold(q->lock);
  return (int)q->events.size();
}
