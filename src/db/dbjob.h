// The database worker's own pieces, shared by the save, load and export code.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/constants.h"
#include "core/mainq_data.h"
#include "db/db_data.h"
#include "io/noderow.h"
#include "io/tagfile.h"

struct GVdata;

// What a worker needs to open a connection of its own to a host (copied on the main thread).
struct GVdbConnInfo {
  GVdbFuncSet* f = nullptr;
  char addr[kGVmaxPath] = {};
  int port = 0;
  char user[256] = {};
  char password[256] = {};   // cleared when the job ends
  char type[64] = {};
  char members[kGVmaxPath] = {};  // the host's whole address list: a write looks for a writable one
  int defaultPort = 0;
  // Bound from the same library where it has them; without them results are stored whole and
  // row counts are not checked by the server's count.
  GVmysqlRes* (*useResult)(GVmysql*) = nullptr;
  unsigned long long (*affectedRows)(GVmysql*) = nullptr;
};

struct GVdbJob {
  GVdata* data = nullptr;
  GVdbConnInfo ci;
  std::string db;                       // database the connection starts in ("" none)
  std::string what;                     // "DB save", for the progress line
  bool write = false;                   // writes: only to a member that accepts them
  GVmysql* conn = nullptr;              // the worker's, while it runs
  std::function<int(GVdbJob&)> work;    // worker thread: 0 or an error number
  std::function<void(GVdata*, GVdbJob&)> finish;  // main thread, after every batch was applied
  std::atomic<bool> cancel{false};
  std::atomic<bool> ended{false};
  std::atomic<long long> done{0}, all{0};  // rows
  std::atomic<const char*> stage{""};   // a literal after the progress line's count (" applied")
  std::atomic<long> staged{0};          // rows posted to the main thread, not yet applied
  int result = 0;
  std::string error;                    // the first server error, "errno - text"
  double started = 0, nextProgress = 0;
  std::thread thread;
  std::shared_ptr<void> state;          // the job kind's own record
};

bool gvdbConnInfoFrom(GVdbHost* host, GVdbConnInfo* ci);
GVmysql* gvdbWorkerConnect(GVdbConnInfo* ci, const char* db);
// One statement on the worker's connection; 0, or 5576 after printing (and keeping) the error.
int gvdbWorkerRun(GVdbJob& job, const char* statement);
bool gvdbJobStart(GVdata* data, std::shared_ptr<GVdbJob> job);
// A read job's rows for the scene (kGVdbResultReadBegin carries none).
struct GVdbRows {
  GVdbJob* job = nullptr;
  std::vector<GVnodeRow> nodes;
  GVtagBatch tags;
};

// Worker: hands a result to the main thread (waiting while too many rows are staged). Its
// apply step must call gvdbJobBatchDone with the same row count.
bool gvdbJobPost(GVdbJob& job, GVdbResultEvent ev, long rows);
// Main thread: a read job's step (db/load.cpp), and the start-up connects done (db/hosts.cpp).
void gvdbReadApply(GVdata* data, GVdbResultEvent& ev);
void gvdbStartupConnected(GVdata* data);
void gvdbJobBatchDone(GVdbJob* job, long rows);
void gvdbJobService(GVdata* data);
