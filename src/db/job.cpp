// [SECTION] The worker's connection
// [SECTION] Jobs
//
// One database job at a time (a save, load, load update or export). Its statements run on a
// thread of its own over a connection of its own, so the host's connection (shared with the
// pinger and the console's quick statements) is never held for long and the window keeps
// drawing. Rows for the scene go through the main-thread queue; the end of the job is seen by
// the per-frame service once every posted batch has been applied.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "db/db.h"
#include "db/dbjob.h"
#include "db/dbscene.h"
#include "db/loaddata.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] The worker's connection
// ------------------------------------------------------------------------------------------------

bool gvdbConnInfoFrom(GVdbHost* host, GVdbConnInfo* ci) {
  if (!host || !host->funcSet || !ci) return false;
  const char* member = host->connectedTo[0] ? host->connectedTo : host->ip;
  char first[kGVmaxPath];
  snprintf(first, sizeof first, "%s", member);
  if (char* comma = strchr(first, ',')) *comma = '\0';
  if (!gvdbSplitAddress(first, host->port, ci->addr, sizeof ci->addr, &ci->port)) return false;
  ci->f = host->funcSet;
  snprintf(ci->user, sizeof ci->user, "%s", host->user);
  snprintf(ci->password, sizeof ci->password, "%s", host->password);
  snprintf(ci->type, sizeof ci->type, "%s", host->type);
  snprintf(ci->members, sizeof ci->members, "%s", host->ip);
  ci->defaultPort = host->port;
  void* lib = ci->f->library;
  ci->useResult = lib ? reinterpret_cast<GVmysqlRes* (*)(GVmysql*)>(gvosGetSymbol(lib, "mysql_use_result")) : nullptr;
  ci->affectedRows =
      lib ? reinterpret_cast<unsigned long long (*)(GVmysql*)>(gvosGetSymbol(lib, "mysql_affected_rows")) : nullptr;
  return true;
}

GVmysql* gvdbWorkerConnect(GVdbConnInfo* ci, const char* db) {
  GVdbFuncSet* f = ci->f;
  if (!f || !f->mysql_init || !f->mysql_real_connect || !f->mysql_close) return nullptr;
  GVmysql* conn = f->mysql_init(nullptr);
  if (!conn) return nullptr;
  // The options of the host's own connection, without automatic reconnection: a session lost
  // part-way must fail the job, never carry on in a new session.
  if (gvMysqlInitConnOptions(f, conn) != 0) {
    f->mysql_close(conn);
    return nullptr;
  }
  unsigned char noReconnect = 0;
  if (f->mysql_options) f->mysql_options(conn, f->optReconnect, &noReconnect);
  // Saves send their rows as LOAD DATA LOCAL INFILE, served only by our own handler.
  bool offered = gvdbLoadDataOffer(f, conn);
  if (offered) gvdbLoadDataDisarm(f, conn);
  if (!f->mysql_real_connect(conn, ci->addr, ci->user, ci->password, db && *db ? db : nullptr,
                             (unsigned)ci->port, nullptr, 0)) {
    gvTermPrintf("%s err: %u - %s\n", ci->type, gvdbErrnoOf(f, conn), gvdbErrorOf(f, conn));
    f->mysql_close(conn);
    return nullptr;
  }
  if (offered) gvdbLoadDataDisarm(f, conn);
  return conn;
}

int gvdbWorkerRun(GVdbJob& job, const char* statement) {
  GVdbFuncSet* f = job.ci.f;
  if (!job.conn || f->mysql_query(job.conn, statement) != 0) {
    unsigned no = gvdbErrnoOf(f, job.conn);
    const char* e = gvdbErrorOf(f, job.conn);
    gvTermPrintf("%s err: %u - %s\n", job.ci.type, no, e);
    if (job.error.empty()) {
      char text[320];
      snprintf(text, sizeof text, "%u - %.300s", no, e);
      job.error = text;
    }
    return 5576;
  }
  // Statements without rows leave nothing to read; one with rows is read by its caller.
  return 0;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Jobs
// ------------------------------------------------------------------------------------------------

namespace {
struct GVdbJobSlot {
  std::shared_ptr<GVdbJob> job;  // main thread
  GVdbJobStatus status;
};
GVdbJobSlot& gvdbSlot() {
  static GVdbJobSlot slot;
  return slot;
}
}  // namespace

// Worker: a write job's connection on a member that accepts writes. The member the host reached
// is asked first (roles change at a failover), then the others of its list. False, with the
// refusal kept as the job's error, when none does.
static bool gvdbWritableMember(GVdbJob& job) {
  GVdbConnInfo& ci = job.ci;
  int ro = gvdbReadOnlyOf(ci.f, job.conn);
  if (ro <= 0) return true;  // writable, or not known (the server's own answer then stands)
  char refused[kGVmaxPath + 8];
  snprintf(refused, sizeof refused, "%s:%d", ci.addr, ci.port);
  const char* list = ci.members;
  while (*list) {
    const char* comma = strchr(list, ',');
    size_t len = comma ? (size_t)(comma - list) : strlen(list);
    char member[kGVmaxPath];
    snprintf(member, sizeof member, "%.*s", (int)len, list);
    list = comma ? comma + 1 : list + len;
    GVdbConnInfo other = ci;
    if (!gvdbSplitAddress(member, ci.defaultPort, other.addr, sizeof other.addr, &other.port)) continue;
    if (!strcmp(other.addr, ci.addr) && other.port == ci.port) continue;
    GVmysql* conn = gvdbWorkerConnect(&other, job.db.c_str());
    if (!conn) continue;
    if (gvdbReadOnlyOf(ci.f, conn) == 0) {
      ci.f->mysql_close(job.conn);
      job.conn = conn;
      snprintf(ci.addr, sizeof ci.addr, "%s", other.addr);
      ci.port = other.port;
      return true;
    }
    ci.f->mysql_close(conn);
  }
  char text[kGVmaxPath + 96];
  snprintf(text, sizeof text, "DB server %.64s is read-only (%s=1, a replica), nothing written", refused,
           ro == 2 ? "super_read_only" : "read_only");
  job.error = text;
  return false;
}

static void gvdbJobThread(std::shared_ptr<GVdbJob> job) {
  job->conn = gvdbWorkerConnect(&job->ci, job->db.c_str());
  if (!job->conn) {
    job->result = 5650;
    if (job->error.empty()) job->error = "no connection";
  } else if (job->write && !gvdbWritableMember(*job)) {
    job->result = 5474;
    job->ci.f->mysql_close(job->conn);
    job->conn = nullptr;
  } else {
    job->result = job->work ? job->work(*job) : 0;
    job->ci.f->mysql_close(job->conn);
    job->conn = nullptr;
  }
  memset(job->ci.password, 0, sizeof job->ci.password);  // no further connections
  if (job->ci.f && job->ci.f->mysql_thread_end) job->ci.f->mysql_thread_end();
  job->ended.store(true, std::memory_order_release);
}

bool gvdbJobStart(GVdata* data, std::shared_ptr<GVdbJob> job) {
  GV_MAIN_THREAD_ONLY("gvdbJobStart");
  GVdbJobSlot& s = gvdbSlot();
  if (s.job) {
    gvPostMsg(data, "err 5651 - a database save or load is still running, try again when it is done",
              kGVmsgLevelConsole);
    return false;
  }
  job->data = data;
  job->started = gvosGetTime();
  job->nextProgress = job->started + 1.0;
  s.job = job;
  s.status.running = true;
  s.status.result = 0;
  s.status.rowsDone = 0;
  s.status.rowsAll = job->all.load();
  job->thread = std::thread(gvdbJobThread, job);
  return true;
}

// Main thread: a batch the worker posted has been applied (or dropped).
void gvdbJobBatchDone(GVdbJob* job, long rows) { job->staged.fetch_sub(rows, std::memory_order_acq_rel); }

bool gvdbJobPost(GVdbJob& job, GVdbResultEvent ev, long rows) {
  // Back-pressure: the worker keeps at most a few batches ahead of the frame.
  while (job.staged.load(std::memory_order_acquire) > 4L * kGVdbBatchRows && !job.cancel.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (job.cancel.load()) return false;
  job.staged.fetch_add(rows, std::memory_order_acq_rel);
  if (gvPostDbResult(job.data, std::move(ev))) return true;
  job.staged.fetch_sub(rows, std::memory_order_acq_rel);
  if (job.error.empty()) job.error = "rows not handed to the main thread";
  return false;
}

void gvdbResult(GVdata* data, GVdbResultEvent& ev) {
  data = gvData(data);
  switch (ev.kind) {
    case kGVdbResultConnected: gvdbStartupConnected(data); return;
    case kGVdbResultReadBegin:
    case kGVdbResultRows:
      if (ev.rows && ev.rows->job) {
        gvdbReadApply(data, ev);
        return;
      }
      break;
    default: break;
  }
  gvTermPrintf("warn 5652 - a database result of kind %d without its rows, dropped\n", ev.kind);
}

static void gvdbJobEnd(GVdata* data, GVdbJobSlot& s) {
  std::shared_ptr<GVdbJob> job = s.job;
  if (job->thread.joinable()) job->thread.join();
  s.job.reset();
  s.status.running = false;
  s.status.result = job->result;
  s.status.rowsDone = job->done.load();
  s.status.rowsAll = job->all.load();
  s.status.finished++;
  if (job->finish) job->finish(data, *job);
}

void gvdbJobService(GVdata* data) {
  GVdbJobSlot& s = gvdbSlot();
  if (!s.job || s.job->data != data) return;
  GVdbJob& job = *s.job;
  s.status.rowsDone = job.done.load();
  s.status.rowsAll = job.all.load();
  if (job.ended.load(std::memory_order_acquire) && job.staged.load(std::memory_order_acquire) <= 0) {
    gvdbJobEnd(data, s);
    return;
  }
  // A job of more than a second shows how far it is, once a second.
  double now = gvosGetTime();
  if (now >= job.nextProgress) {
    job.nextProgress = now + 1.0;
    gvPostMsgf(data, kGVmsgLevelConsole, "%s: %lld of %lld rows%s", job.what.c_str(), job.done.load(),
               job.all.load(), job.stage.load());
  }
}

bool gvdbJobBusy(GVdata* data) {
  GVdbJobSlot& s = gvdbSlot();
  return s.job && (!data || s.job->data == gvData(data));
}

GVdbJobStatus gvdbJobStatus(GVdata* data) {
  (void)data;
  return gvdbSlot().status;
}

void gvdbJobStop(GVdbs* dbs) {
  GVdbJobSlot& s = gvdbSlot();
  if (!s.job || !dbs || s.job->data != dbs->data) return;
  std::shared_ptr<GVdbJob> job = s.job;
  job->cancel.store(true);
  if (job->thread.joinable()) job->thread.join();
  s.job.reset();
  s.status.running = false;
}
