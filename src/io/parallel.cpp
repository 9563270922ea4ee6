// Helper threads kept between runs: a run's jobs go on a shared list that parked helpers take
// from, so a loader's parse of each block does not wait for new threads to start. Several runs
// (two loaders, a job that runs a nested run) share the helpers; each caller takes its own run's
// remaining jobs too and returns once every one of them has finished. A run lives on its
// caller's stack: helpers touch it only while one of its jobs is theirs, and the caller waits
// for those.
#include "io/parallel.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/os.h"

namespace {
constexpr int kGVhelpersMax = 15;  // threads parked at most, for every caller together

struct GVrun {
  GVjobFn fn;
  void* arg;
  int jobs;
  int next;  // next job to hand out
  int left;  // jobs not finished
};

struct GVhelpers {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable done;
  std::vector<GVrun*> runs;  // runs with jobs not handed out yet
  int started = 0;
};

// Made on first use and never freed: the helpers are parked on it until the process ends.
GVhelpers& gvHelpers() {
  static GVhelpers* h = new GVhelpers();
  return *h;
}

// Under the lock: the next job of run r; the run leaves the list with its last job.
int gvTakeJob(GVhelpers& h, GVrun* r) {
  int job = r->next++;
  if (r->next == r->jobs)
    for (size_t i = 0; i < h.runs.size(); i++)
      if (h.runs[i] == r) {
        h.runs.erase(h.runs.begin() + (long)i);
        break;
      }
  return job;
}

void gvHelperThread(void*) {
  GVhelpers& h = gvHelpers();
  std::unique_lock<std::mutex> hold(h.lock);
  for (;;) {
    if (h.runs.empty()) {
      h.wake.wait(hold);
      continue;
    }
    GVrun* r = h.runs.front();
    int job = gvTakeJob(h, r);
    hold.unlock();
    r->fn(r->arg, job);
    hold.lock();
    if (--r->left == 0) h.done.notify_all();
  }
}
}  // namespace

int gvWorkerCount() {
  unsigned n = std::thread::hardware_concurrency();
  int k = n > 1 ? (int)n - 1 : 1;
  return k < kGVworkersMax ? k : kGVworkersMax;
}

int gvLoadWorkerCount() {
  unsigned n = std::thread::hardware_concurrency();
  int k = n > 1 ? (int)n - 1 : 1;
  return k < kGVloadWorkersMax ? k : kGVloadWorkersMax;
}

void gvParallelRun(int count, GVjobFn fn, void* arg) {
  if (count <= 0 || !fn) return;
  if (count == 1) {
    fn(arg, 0);
    return;
  }
  GVhelpers& h = gvHelpers();
  GVrun r{fn, arg, count, 1, count};
  {
    std::lock_guard<std::mutex> hold(h.lock);
    h.runs.push_back(&r);
    // Helpers that cannot be started leave their jobs to this thread.
    int want = count - 1 < kGVhelpersMax ? count - 1 : kGVhelpersMax;
    while (h.started < want && gvosBeginThread(gvHelperThread, nullptr) != 0) h.started++;
    h.wake.notify_all();
  }
  fn(arg, 0);
  std::unique_lock<std::mutex> hold(h.lock);
  r.left--;
  while (r.next < r.jobs) {
    int job = gvTakeJob(h, &r);
    hold.unlock();
    fn(arg, job);
    hold.lock();
    r.left--;
  }
  h.done.wait(hold, [&] { return r.left == 0; });
}
