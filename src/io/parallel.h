// Running a few independent jobs at once on helper threads of the OS layer, parked between runs:
// the loader parses a block in parts, the node writer formats rows in parts. The jobs only read
// shared data and write their own outputs; the caller waits for all of them.
#pragma once

constexpr int kGVworkersMax = 4;  // jobs run at once, the caller's thread included

using GVjobFn = void (*)(void* arg, int job);
// Runs fn(arg, 0) .. fn(arg, jobs - 1) and returns when all have finished; job 0 and any job no
// helper took (none could be started, all are busy) run on the caller's thread. Any thread; a
// job may run a run of its own.
void gvParallelRun(int jobs, GVjobFn fn, void* arg);
// How many jobs are worth starting here (the processors, less one for the main thread).
int gvWorkerCount();
// The same for the node-table loader, whose workers also build the nodes: more of them pay.
constexpr int kGVloadWorkersMax = 12;
int gvLoadWorkerCount();
