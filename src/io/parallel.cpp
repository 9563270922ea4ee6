// The caller waits on a shared record that each helper holds a reference to, so a helper that is
// still returning after its last signal never touches memory the caller has already released.
#include "io/parallel.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "core/os.h"

namespace {
struct GVjobs {
  GVjobFn fn = nullptr;
  void* arg = nullptr;
  std::mutex lock;
  std::condition_variable done;
  int left = 0;
};

struct GVjobStart {
  std::shared_ptr<GVjobs> jobs;
  int index;
};

void gvJobFinished(GVjobs& j) {
  std::lock_guard<std::mutex> hold(j.lock);
  if (--j.left == 0) j.done.notify_all();
}

void gvJobThread(void* p) {
  GVjobStart* s = static_cast<GVjobStart*>(p);
  std::shared_ptr<GVjobs> jobs = std::move(s->jobs);
  int index = s->index;
  delete s;
  jobs->fn(jobs->arg, index);
  gvJobFinished(*jobs);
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
  auto jobs = std::make_shared<GVjobs>();
  jobs->fn = fn;
  jobs->arg = arg;
  jobs->left = count;
  for (int i = 1; i < count; i++) {
    GVjobStart* s = new (std::nothrow) GVjobStart{jobs, i};
    if (s && gvosBeginThread(gvJobThread, s) != 0) continue;
    delete s;  // no thread: this job runs here
    fn(arg, i);
    gvJobFinished(*jobs);
  }
  fn(arg, 0);
  gvJobFinished(*jobs);
  std::unique_lock<std::mutex> hold(jobs->lock);
  jobs->done.wait(hold, [&] { return jobs->left == 0; });
}
