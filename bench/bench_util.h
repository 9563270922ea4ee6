// Small timing and memory helpers the benchmarks share.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Seconds a shell command took (a baseline such as `wc -l`), or -1 when it failed.
inline double runCommand(const std::string& cmd) {
  auto t0 = Clock::now();
  if (system(cmd.c_str()) != 0) return -1;
  return since(t0);
}

// The process's peak resident memory so far.
inline long maxRssMb() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}
