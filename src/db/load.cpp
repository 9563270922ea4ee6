// [SECTION] Rows from the server
// [SECTION] Loading a database
// [SECTION] The load update
// [SECTION] CSV export
//
// The worker streams the node table, turns each row into the node table's row record with the
// node table parser (NULL reads as 0, empty for texts) and hands batches to the main thread,
// which makes the nodes through the id map exactly as a file load does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "core/writer.h"
#include "db/db.h"
#include "db/dbjob.h"
#include "db/dbscene.h"
#include "io/io.h"
#include "io/mapdesc.h"
#include "io/noderow.h"
#include "io/tagfile.h"
#include "scene/idmap.h"
#include "scene/map.h"
#include "scene/node.h"
#include "scene/tree.h"

// Reads the node and tag tables of a database on a worker thread and applies the rows to the scene
// on the main thread, or writes the node rows to a CSV file. The starters check the database, fill
// a shared GVdbReadState and hand it to a job; gvdbReadWork then reads the table, and the state's
// kind picks the path. Rows of a load or update travel in batches through gvdbJobPost to
// gvdbApplyNodes, while an export stays on the worker. gvdbReadFinish releases the load flags and
// reports the outcome. A load builds the map from stored id to scene id, and a later update needs
// such a map to find its nodes.
constexpr int kGVdbNodeColumns = 94;

// ------------------------------------------------------------------------------------------------
// [SECTION] Rows from the server
// ------------------------------------------------------------------------------------------------

namespace {
// What the worker of a load, update or export does with the rows.
enum GVdbReadKind { kGVdbReadLoad = 1, kGVdbReadUpdate, kGVdbReadCsv };

struct GVdbReadState {
  int kind = kGVdbReadLoad;
  std::string name;              // database
  std::string hostIp;
  std::string nodeTable, tagTable;
  std::vector<int32_t> idMap;    // load: stored id -> scene id, built as rows are applied
  long long made = 0, rows = 0, updated = 0, skipped = 0;
  long long received = 0;        // load: rows that arrived from the server
  bool applying = false;         // load: every row arrived and the scene was replaced
  int tags = 0;
  // Export.
  std::string path, header;
  long long written = 0;
};

// A row of values to the row record, column by column (SQL NULL reads as 0).
void gvdbRowToRecord(GVmysqlRow row, unsigned long* lengths, unsigned fields, GVnodeRow* out) {
  gvNodeRowFromColumns(row, lengths, (int)fields, out);
}

// `SELECT ... FROM table` with the name quoted; false when it cannot be quoted.
bool gvdbFromTable(const char* select, const std::string& table, std::string* q) {
  std::vector<char> quoted(2 * table.size() + 3);  // every character doubled, and the quotes
  if (!gvdbQuoteIdent(table.c_str(), quoted.data(), quoted.size())) return false;
  *q = std::string(select) + " FROM " + quoted.data();
  return true;
}

// Worker: SELECT * of a table, rows handed to each (row, lengths, fields). 0 or an error.
template <typename Each>
int gvdbSelectRows(GVdbJob& job, const std::string& table, unsigned wantFields, Each each) {
  GVdbFuncSet* f = job.ci.f;
  std::string q;
  if (!gvdbFromTable("SELECT *", table, &q)) {
    job.error = "table name not usable";
    return 5566;
  }
  int rc = gvdbWorkerRun(job, q.c_str());
  if (rc != 0) return rc;
  bool streamed = job.ci.useResult != nullptr;
  GVmysqlRes* res = streamed ? job.ci.useResult(job.conn) : f->mysql_store_result(job.conn);
  if (!res) {
    gvTermWrite("err 5565 - gvdbSetFields failed to store result \n");
    gvTermPrintf("%s err: %u - %s\n", job.ci.type, gvdbErrnoOf(f, job.conn), gvdbErrorOf(f, job.conn));
    job.error = "result not read";
    return 5565;
  }
  unsigned fields = f->mysql_num_fields(res);
  if (wantFields && fields != wantFields) {
    gvTermPrintf("err 5566 - numFields != %d \n", (int)wantFields);
    f->mysql_free_result(res);
    job.error = "not a node table";
    return 5566;
  }
  if (!streamed) job.all = (long long)f->mysql_num_rows(res);
  GVmysqlRow row;
  while ((row = f->mysql_fetch_row(res)) != nullptr) {
    if (job.cancel.load()) break;
    unsigned long* lengths = f->mysql_fetch_lengths(res);
    if (!each(row, lengths, fields)) break;
  }
  // A stream cut off by the server ends the loop as its end would: the error says which.
  unsigned err = gvdbErrnoOf(f, job.conn);
  f->mysql_free_result(res);
  if (err != 0) {
    char text[320];
    snprintf(text, sizeof text, "%u - %.300s", err, gvdbErrorOf(f, job.conn));
    if (job.error.empty()) job.error = text;
    return 5576;
  }
  if (job.cancel.load()) return 5655;
  return 0;
}

// Worker: a table's row count, for the progress line.
long long gvdbCountRows(GVdbJob& job, const std::string& table) {
  GVdbFuncSet* f = job.ci.f;
  std::string q;
  if (!gvdbFromTable("SELECT COUNT(*)", table, &q)) return 0;
  if (f->mysql_query(job.conn, q.c_str()) != 0) return 0;
  GVmysqlRes* res = f->mysql_store_result(job.conn);
  if (!res) return 0;
  GVmysqlRow row = f->mysql_fetch_row(res);
  long long n = row && row[0] ? atoll(row[0]) : 0;
  f->mysql_free_result(res);
  return n;
}

// Worker: a step of the job for the main thread.
bool gvdbPostRows(GVdbJob& job, int kind, std::shared_ptr<GVdbRows> rows, long count) {
  GVdbResultEvent ev;
  ev.kind = kind;
  ev.rows = std::move(rows);
  return gvdbJobPost(job, std::move(ev), count);
}

std::shared_ptr<GVdbRows> gvdbNewRows(GVdbJob& job, bool reserve) {
  auto rows = std::make_shared<GVdbRows>();
  rows->job = &job;
  if (reserve) rows->nodes.reserve(kGVdbBatchRows);
  return rows;
}

// Worker: the node table written to a CSV file in the file writer's columns.
int gvdbExportWork(GVdbJob& job, GVdbReadState& st) {
  GVfileWriter w;
  if (gvWriterOpen(&w, job.data, st.path.c_str(), kGVmapBufferSize, kGVnodeRowMax) != kGVwriteOk) {
    job.error = "file not opened";
    return 2345;
  }
  gvWriterPut(&w, st.header.data(), st.header.size());
  GVnodeRow r;
  int rc = gvdbSelectRows(job, st.nodeTable, kGVdbNodeColumns, [&](GVmysqlRow row, unsigned long* len, unsigned n) {
    gvdbRowToRecord(row, len, n, &r);
    char* room = gvWriterRoom(&w, kGVnodeRowMax);
    if (!room) return false;
    // The file writer's columns and number forms, from the record.
    char* p = room;
    auto putInt = [&](long long v) { p += gvFormatInt64(p, v); *p++ = ','; };
    auto putFloat = [&](float v) { p += gvFormatFloat(p, v); *p++ = ','; };
    auto one = [&](auto kind, const auto& v) {
      using K = decltype(kind);
      if constexpr (std::is_same<K, GVcolFloat>::value) putFloat(v);
      else putInt((long long)v);
    };
    auto each = [&](auto kind, const auto& v) {
      if constexpr (std::is_array<std::remove_reference_t<decltype(v)>>::value) {
        for (const auto& x : v) one(kind, x);
      } else {
        one(kind, v);
      }
    };
#define GV_CSV_OUT(kind, field, count, apply, out) each(GVcol##kind{}, r.field);
    GV_NODE_COLUMNS(GV_CSV_OUT)
#undef GV_CSV_OUT
    p[-1] = '\r';
    *p++ = '\n';
    gvWriterCommit(&w, (size_t)(p - room));
    st.written++;
    job.done.fetch_add(1);
    return true;
  });
  if (rc != 0) {
    gvWriterAbort(&w);
    return rc;
  }
  if (gvWriterFinish(&w) != kGVwriteOk) {
    job.error = "file not written";
    return 2345;
  }
  return 0;
}

// Worker: the stored rows, batch by batch, onto the nodes loaded from the same database.
int gvdbUpdateWork(GVdbJob& job, GVdbReadState& st) {
  auto batch = gvdbNewRows(job, true);
  bool posted = true;
  int rc = gvdbSelectRows(job, st.nodeTable, kGVdbNodeColumns, [&](GVmysqlRow row, unsigned long* len, unsigned n) {
    batch->nodes.emplace_back();
    gvdbRowToRecord(row, len, n, &batch->nodes.back());
    if ((int)batch->nodes.size() >= kGVdbBatchRows) {
      long count = (long)batch->nodes.size();
      posted = gvdbPostRows(job, kGVdbResultRows, std::move(batch), count);
      if (!posted) return false;
      batch = gvdbNewRows(job, true);
    }
    return true;
  });
  if (rc == 0 && posted && !batch->nodes.empty()) {
    long count = (long)batch->nodes.size();
    posted = gvdbPostRows(job, kGVdbResultRows, std::move(batch), count);
  }
  if (rc != 0) return rc;
  return posted ? 0 : 4979;
}

// Worker: a load. Every row is received before anything reaches the scene, so a load cut off
// by the server leaves the scene as it was. Only then is the scene replaced and the rows
// applied, batch by batch.
int gvdbLoadWork(GVdbJob& job, GVdbReadState& st) {
  std::vector<std::shared_ptr<GVdbRows>> held;
  int rc = gvdbSelectRows(job, st.nodeTable, kGVdbNodeColumns, [&](GVmysqlRow row, unsigned long* len, unsigned n) {
    if (held.empty() || (int)held.back()->nodes.size() >= kGVdbBatchRows) held.push_back(gvdbNewRows(job, true));
    held.back()->nodes.emplace_back();
    gvdbRowToRecord(row, len, n, &held.back()->nodes.back());
    st.received++;
    job.done.fetch_add(1);
    return true;
  });
  if (rc != 0) return rc;

  // Tags: their records are made here and listed on the main thread, texts kept whole.
  auto tags = gvdbNewRows(job, false);
  if (!st.tagTable.empty()) {
    rc = gvdbSelectRows(job, st.tagTable, 5, [&](GVmysqlRow row, unsigned long* len, unsigned) {
      GVrecordTag* t = gvNewTag();
      if (!t) return false;
      auto text = [&](int k) { return row[k] ? std::string(row[k], len ? len[k] : strlen(row[k])) : std::string(); };
      t->id = (int)strtol(text(0).c_str(), nullptr, 10);
      t->record_id = strtoll(text(1).c_str(), nullptr, 10);
      t->table_id = (int)strtol(text(2).c_str(), nullptr, 10);
      std::string title = text(3);
      size_t n = title.size() < (size_t)kGVtagTitleMax ? title.size() : (size_t)kGVtagTitleMax;
      memcpy(t->title, title.data(), n);
      t->title[n] = '\0';
      t->titleLength = (int)n + 1;
      std::string desc = text(4);
      if (!desc.empty()) t->description = gvNewStrcpy(desc.c_str(), nullptr);
      tags->tags.tags.push_back(gvTagFit(t));
      return true;
    });
    if (rc != 0) return rc;
  }

  // Everything arrived: from here on the scene is replaced.
  job.stage.store(" applied");
  job.done.store(0);
  if (!gvdbPostRows(job, kGVdbResultReadBegin, gvdbNewRows(job, false), 0)) return 4979;
  for (std::shared_ptr<GVdbRows>& h : held) {
    long count = (long)h->nodes.size();
    if (count == 0) continue;
    if (!gvdbPostRows(job, kGVdbResultRows, std::move(h), count)) return 4979;
  }
  long count = (long)tags->tags.tags.size();
  if (count > 0 && !gvdbPostRows(job, kGVdbResultRows, std::move(tags), count)) return 4979;
  return 0;
}

// Worker: a read of the node table (and for a load its tags), by the kind of read.
int gvdbReadWork(GVdbJob& job) {
  GVdbReadState& st = *static_cast<GVdbReadState*>(job.state.get());
  job.all = gvdbCountRows(job, st.nodeTable);
  if (st.kind == kGVdbReadCsv) return gvdbExportWork(job, st);
  if (st.kind == kGVdbReadUpdate) return gvdbUpdateWork(job, st);
  return gvdbLoadWork(job, st);
}

// Main thread: every row of a load arrived; the stored scene replaces the one on screen.
void gvdbApplyLoadBegin(GVdata* data, GVdbReadState& st) {
  if (!gvSceneReset(data)) {
    gvTermWrite("err 5665 - the scene could not be cleared for the database load\n");
  }
  gvMapSortClear(data);
  st.applying = true;
}

void gvdbApplyNodes(GVdata* data, GVdbJob& job, GVdbReadState& st, const std::vector<GVnodeRow>& rows) {
  if (st.kind == kGVdbReadLoad) {
    for (const GVnodeRow& r : rows) {
      st.rows++;
      GVnode* n = gvApplyNodeRow(data, r);
      if (!n) {
        gvTermPrintf("err 5538 - gvMapNodeAdd returned null node id: %d \n", r.id);
        continue;
      }
      if (r.id >= 0 && r.id < kGVnodeMax) st.idMap[(size_t)r.id] = n->id;
      st.made++;
    }
  } else {
    GVdbItem* item = data->io.db.active;
    GVmap& m = data->map;
    for (const GVnodeRow& r : rows) {
      st.rows++;
      // Ids from the server index the map only inside its bounds.
      int sceneId = item && item->idMap && r.id >= 0 && r.id < kGVnodeMax ? item->idMap[r.id] : -1;
      GVnode* n = sceneId > 0 && sceneId < kGVnodeMax && sceneId <= m.nodeIdCounter ? m.nodeById[sceneId] : nullptr;
      if (!n) {
        st.skipped++;  // counted, reported once at the end
        continue;
      }
      if (n->type == kGVnodeTypeCamera) continue;
      gvUpdateNodeRow(data, n, r);
      st.updated++;
    }
  }
  job.done.fetch_add((long long)rows.size());
}
}  // namespace

void gvdbReadApply(GVdata* data, GVdbResultEvent& ev) {
  GVdbRows& rows = *ev.rows;
  GVdbJob& job = *rows.job;
  GVdbReadState& st = *static_cast<GVdbReadState*>(job.state.get());
  if (ev.kind == kGVdbResultReadBegin) {
    gvdbApplyLoadBegin(data, st);
    return;
  }
  long count = (long)rows.nodes.size();
  if (!rows.nodes.empty()) gvdbApplyNodes(data, job, st, rows.nodes);
  if (!rows.tags.tags.empty()) {
    count += (long)rows.tags.tags.size();
    st.tags += gvApplyTagBatch(data, &rows.tags);
  }
  gvdbJobBatchDone(&job, count);
}

namespace {
void gvdbReadFinish(GVdata* data, GVdbJob& job) {
  GVdbReadState& st = *static_cast<GVdbReadState*>(job.state.get());
  GVdbs& dbs = data->io.db;
  GVmap& m = data->map;
  if (st.kind == kGVdbReadLoad) {
    data->io.files.loading.fetch_sub(1);
    data->io.files.nodeLoadBusy.store(false);
    if (!st.applying) {
      // Cut off while the rows came: nothing reached the scene.
      gvPostMsgf(data, kGVmsgLevelError, "err 5663 - load of DB %.64s cut off: %lld of %lld rows arrived (%.120s), scene unchanged",
                 st.name.c_str(), st.received, job.all.load() > st.received ? job.all.load() : st.received,
                 job.error.empty() ? "no rows read" : job.error.c_str());
      return;
    }
    // Whatever was applied is linked, so a load stopped part-way keeps a consistent scene.
    GVloadStatus status;
    status.type = kGVmapNode;
    status.rows = (int)st.made;
    gvLoadSync(data, &status);
    if (st.tags > 0) {
      status.type = kGVmapTag;
      gvLoadSync(data, &status);
    }
    GVdbItem* item = gvdbGetByName(st.name.c_str(), data);
    if (item) {
      if (!item->idMap) item->idMap = static_cast<int32_t*>(malloc(sizeof(int32_t) * (size_t)kGVnodeMax));
      if (item->idMap) memcpy(item->idMap, st.idMap.data(), sizeof(int32_t) * (size_t)kGVnodeMax);
      item->nodeCount = (int)st.made;
      dbs.active = item;
      snprintf(dbs.activeName, sizeof dbs.activeName, "%s", item->name);
    }
    gvPostMsgf(data, kGVmsgLevelStatus, "DB loaded: %lld of %lld rows", st.made, st.received);
    if (m.nodeRootCount > kGVrootFirstData) gvSetActiveNode(m.roots[kGVrootFirstData], data);
    if (data->io.files.hooks.frameNodes) data->io.files.hooks.frameNodes(data, 0);  // the stored scene in view
    if (job.result != 0) {
      gvPostMsgf(data, kGVmsgLevelError, "err 5663 - load of DB %.64s stopped after %lld of %lld rows: %.120s",
                 st.name.c_str(), st.rows, st.received, job.error.c_str());
      return;
    }
    gvPostMsgf(data, kGVmsgLevelStatus, "Done Loading DB: %.64s", st.name.c_str());
  } else if (st.kind == kGVdbReadUpdate) {
    if (st.skipped > 0)
      gvTermPrintf("warn 5539 - %lld stored rows of %.64s match no node loaded from it, skipped\n", st.skipped,
                   st.name.c_str());
    if (job.result != 0) {
      gvPostMsgf(data, kGVmsgLevelError, "err 5589 - failed to load update from DB: %.64s", st.name.c_str());
      return;
    }
    gvPostMsgf(data, kGVmsgLevelStatus, "Done Updating DB: %.64s", st.name.c_str());
  } else {
    if (job.result != 0 || st.written < job.all.load()) {
      gvTermPrintf("An Error Occurred : %d\n", job.result);
      gvTermPrintf("rowIndex : %lld\n", st.written);
      gvTermPrintf("rowCount : %lld\n", job.all.load());
      gvPostMsgf(data, kGVmsgLevelConsole, "Saving CSV file %.64s.csv failed", st.name.c_str());
      return;
    }
    gvPostMsgf(data, kGVmsgLevelConsole, "Saved CSV file : %.64s.csv (%lld rows)", st.name.c_str(), st.written);
  }
}

// Main thread: starts a read of item's tables.
int gvdbStartRead(GVdata* data, GVdbItem* item, std::shared_ptr<GVdbReadState> st, const char* what) {
  // Returns 0 once the job has started, not when the read is complete. 5504 means there is no
  // connection data for the host, and 5651 that the job was not started.
  auto job = std::make_shared<GVdbJob>();
  if (!gvdbConnInfoFrom(item->host, &job->ci)) return 5504;
  job->db = item->name;
  job->what = what;
  job->state = st;
  job->work = gvdbReadWork;
  job->finish = gvdbReadFinish;
  return gvdbJobStart(data, job) ? 0 : 5651;
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// [SECTION] Loading a database
// ------------------------------------------------------------------------------------------------

static int gvdbLoadNodesStart(GVdbItem* item, GVdata* data);

int gvdbLoadItem(int n, GVdata* data) {
  data = gvData(data);
  GVdbs& dbs = data->io.db;
  if (n >= dbs.dbCount) {
    gvTermPrintf("err 5686 - item: %d >= dbCount: %d\n", n, dbs.dbCount);
    return 5686;
  }
  if (n < 1 || !dbs.dbList[n]) {
    gvTermPrintf("err 5687 - database is null for item: %d\n", n);
    return 5687;
  }
  dbs.active = gvdbGetByName(dbs.activeName, data);
  if (!dbs.active) dbs.active = dbs.dbList[n];
  int rc = gvdbLoad(dbs.active, data);
  if (rc != 0) gvTermPrintf("err 5688 - menu item function fail code: %d\n", rc);
  return rc;
}

int gvdbLoad(GVdbItem* item, GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvdbLoad");
  data = gvData(data);
  if (!item) return 5581;
  item->load = gvdbLoadNodesStart;
  // The check comes before the message because the message reads the item's host.
  int rc = gvdbCheckItem(item);
  if (rc != 0) return rc;
  gvPostMsgf(data, kGVmsgLevelConsole, "Loading DB: %.64s  host: %.64s", item->name, item->host->ip);
  return item->load(item, data);
}

static int gvdbLoadNodesStart(GVdbItem* item, GVdata* data) {
  if (gvdbJobBusy(data)) {
    gvPostMsg(data, "err 5651 - a database save or load is still running, try again when it is done",
              kGVmsgLevelConsole);
    return 5651;
  }
  int rc = gvdbUse(item, data);
  if (rc != 0) return rc;
  if (gvdbGetTbls(item->host, item) != 0) gvTermWrite("gvdbSetTables failed\n");
  GVdbTable* nodes = gvdbFindNodeTbl(data, item);
  if (!nodes) {
    gvTermWrite("gvdbFindNodeTbl failed\n");
    gvPostMsgf(data, kGVmsgLevelConsole, "err 5664 - DB %.64s holds no node table, nothing loaded", item->name);
    return 5664;
  }
  GVdbTable* tags = gvdbFindTagTbl(data, item);
  if (!tags) gvTermWrite("gvdbFindTagTbl failed\n");
  auto st = std::make_shared<GVdbReadState>();
  st->kind = kGVdbReadLoad;
  st->name = item->name;
  st->hostIp = item->host->ip;
  st->nodeTable = nodes->name;
  if (tags && tags->name) st->tagTable = tags->name;
  st->idMap.assign((size_t)kGVnodeMax, -1);
  // One node table at a time fills the load-time id map: a file's waits while this runs.
  bool idle = false;
  if (!data->io.files.nodeLoadBusy.compare_exchange_strong(idle, true)) {
    gvPostMsg(data, "err 5667 - a node table file is loading, database not loaded", kGVmsgLevelConsole);
    return 5667;
  }
  // The stored scene replaces the one on screen once every row has arrived (gvdbApplyLoadBegin).
  data->io.files.loading.fetch_add(1);
  rc = gvdbStartRead(data, item, st, "DB load");
  if (rc != 0) {
    data->io.files.loading.fetch_sub(1);
    data->io.files.nodeLoadBusy.store(false);
  }
  return rc;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The load update
// ------------------------------------------------------------------------------------------------

static bool gvdbHasActive(GVdbs& dbs) { return dbs.active && dbs.active->name[0]; }

// Only raises a flag, which gvdbServiceUpdate picks up later. The check here tells the caller at
// once when no database is active.
int gvdbRequestUpdate(GVdata* data) {
  data = gvData(data);
  GVdbs& dbs = data->io.db;
  if (!gvdbHasActive(dbs)) {
    GVdbHost* h = dbs.active ? dbs.active->host : nullptr;
    gvTermPrintf("host: %s   db: %s\n", h ? h->ip : "", dbs.activeName);
    gvPostMsg(data, "cannot load update - No Active DB", kGVmsgLevelStatus);
    gvPostMsg(data, "LOAD, SAVE or USE a DB to make Active!", kGVmsgLevelStatus);
    return 4244;
  }
  dbs.loadUpdate = 1;
  return 0;
}

void gvdbServiceUpdate(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  gvdbJobService(data);
  GVdbs& dbs = data->io.db;
  if (!dbs.loadUpdate.load() || gvdbJobBusy(data)) return;  // an update waits for a running job
  // Cleared before the update starts, so a request that comes in during the call is kept for the
  // next pass. Several requests made while a job runs end up as one update.
  dbs.loadUpdate = 0;
  int rc = gvdbLoadUpdate(data);
  if (rc == 4242) {
    gvPostMsg(data, "cannot load update - No Active DB", kGVmsgLevelStatus);
    gvPostMsg(data, "LOAD, SAVE or USE a DB to make Active!", kGVmsgLevelStatus);
  }
}

int gvdbLoadUpdate(GVdata* data) {
  data = gvData(data);
  GVdbs& dbs = data->io.db;
  if (!gvdbHasActive(dbs)) return 4242;
  GVdbItem* item = dbs.active;
  if (gvdbCheckItem(item) != 0) {
    gvPostMsgf(data, kGVmsgLevelError, "err 5589 - failed to load update from DB: %.64s", dbs.activeName);
    return 1;
  }
  auto st = std::make_shared<GVdbReadState>();
  st->kind = kGVdbReadUpdate;
  st->name = item->name;
  st->nodeTable = kGVdbNodeTable;
  int rc = gvdbStartRead(data, item, st, "DB update");
  if (rc != 0) {
    gvPostMsgf(data, kGVmsgLevelError, "err 5589 - failed to load update from DB: %.64s", dbs.activeName);
    return 1;
  }
  return 0;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] CSV export
// ------------------------------------------------------------------------------------------------

int gvdbSaveCSV(GVdata* data, GVdbTable* table, const char* name) {
  data = gvData(data);
  if (!table || !table->db || !table->name || !name) return 2;
  // The name becomes a file name in the application folder: only a plain one.
  if (!gvNameIsPlain(name) || !gvdbNameIsSafe(name)) {
    gvPostMsgf(data, kGVmsgLevelConsole, "err 5666 - not a file name: %.64s", name);
    return 5666;
  }
  auto st = std::make_shared<GVdbReadState>();
  st->kind = kGVdbReadCsv;
  st->name = name;
  st->nodeTable = table->name;
  st->path = std::string(data->io.files.appPath) + name + ".csv";
  gvTermPrintf("File Path : %s\n", st->path.c_str());
  char header[2048];
  int n = gvMapNodeHeader(data, header, sizeof header - 1);
  if (n <= 0) return 8327;
  if (header[n - 1] == '\n') {  // the header ends its line as the rows do
    header[n - 1] = '\r';
    header[n++] = '\n';
  }
  st->header.assign(header, (size_t)n);
  return gvdbStartRead(data, table->db, st, "CSV export");
}
