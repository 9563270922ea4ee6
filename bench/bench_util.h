// Small timing and memory helpers the benchmarks share.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

// A fresh folder under TMPDIR (or /tmp) named vesk-bench-NAME-XXXXXX; empty when none could be made.
inline std::string benchTempDir(const char* name) {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vesk-bench-" + name + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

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

// Seconds from starting the real program with args until it prints a line holding `until`
// (then it is stopped), -1 when it ends or 600 s pass first.
inline double untilLine(const std::vector<std::string>& args, const char* until) {
  int out[2];
  if (pipe(out) != 0) return -1;
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("VESK_FRAMES", "1000000", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  double at = -1;
  char line[4096];
  while (f && fgets(line, sizeof line, f)) {
    if (strstr(line, until)) {
      at = since(t0);
      break;
    }
    if (since(t0) > 600) break;
  }
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  if (f) fclose(f);
  return at;
}

// A table of weather stations, the same rows every run: eight columns, quoted names with commas, CR LF.
inline bool writeStationTable(const std::string& path, long long rows, long long* bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  static const char* kinds[] = {"rain", "wind", "sun", "snow", "fog", "hail", "storm", "calm"};
  fprintf(f, "id,x,y,z,size,score,name,kind\r\n");
  unsigned seed = 7;
  auto rnd = [&](int m) {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 8) % (unsigned)m);
  };
  for (long long i = 1; i <= rows; i++)
    fprintf(f, "%lld,%d.%02d,%d.%02d,%d.%d,%d,%d,\"Station %lld, %s\",%s\r\n", i, rnd(360) - 180, rnd(100),
            rnd(180) - 90, rnd(100), rnd(50), rnd(10), 1 + rnd(9), rnd(1000), i, kinds[i % 8], kinds[rnd(8)]);
  *bytes = ftell(f);
  return fclose(f) == 0;
}
