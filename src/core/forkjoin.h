// Fork-join helper threads of the main thread, kept between frames: work over the scene that
// splits into independent parts (the update pass's packed nodes) runs on them while the caller
// waits. A helper touches only what the caller hands it, and only until the caller's wait ends,
// so to the rest of the program the work is the caller's own.
#pragma once

constexpr int kGVforkJoinMax = 16;  // threads of one run, the caller's included
// Passes over fewer nodes than this stay on the caller's thread: waking the helpers costs more.
constexpr int kGVparallelNodesMin = 16384;

using GVpartFn = void (*)(void* arg, int part);
// Threads worth using for one run here (the processors, at most kGVforkJoinMax), at least 1.
int gvForkJoinThreads();
// Runs fn(arg, 0) .. fn(arg, parts - 1) at once, part 0 on the caller's thread, and returns when
// all have finished. Parts without a helper (none could be started, or another run is going on)
// run on the caller's thread.
void gvForkJoinRun(int parts, GVpartFn fn, void* arg);
