// [SECTION] Rows and chunks
// [SECTION] Console terms: SET and WHERE
// [SECTION] The save job
// [SECTION] Saving new, under a name, and updates
// [SECTION] Changing stored nodes, dropping
//
// A save formats the scene's rows on the main thread (the scene cannot change under it), then a
// worker sends them in multi-row INSERTs of at most 65,535 characters of rows inside one
// transaction. An update fills a staging table and renames it over the node table in one
// RENAME, so a failure at any point (the server gone included) leaves the stored scene whole.
#include <cctype>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "channel/channel_data.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/writer.h"
#include "db/db.h"
#include "db/dbjob.h"
#include "db/dbscene.h"
#include "io/io.h"
#include "io/noderow.h"
#include "scene/idmap.h"
#include "scene/node.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Rows and chunks
// ------------------------------------------------------------------------------------------------

namespace {
// The float's shortest text that reads back to the same bits ("%f" keeps six decimals: 1e-7
// would come back 0). A double column stores that text's value and hands the same text back.
inline int gvdbFloatText(char* out, float v) {
  if (std::isnan(v)) v = 0.0f;
  if (std::isinf(v)) v = v > 0 ? FLT_MAX : -FLT_MAX;
  if (v == 0.0f) v = 0.0f;  // the server keeps no -0
  std::to_chars_result r = std::to_chars(out, out + kGVfloatTextMax, v);
  return r.ec == std::errc() ? (int)(r.ptr - out) : gvFormatFloat(out, v);
}

struct GVdbRowOut {
  char* p;
  inline void put(GVcolInt, int v) { p += gvFormatInt(p, v); *p++ = ','; }
  inline void put(GVcolTrunc, int v) { p += gvFormatInt(p, v); *p++ = ','; }
  inline void put(GVcolByte, unsigned char v) { p += gvFormatInt(p, v); *p++ = ','; }
  inline void put(GVcolFloat, float v) { p += gvdbFloatText(p, v); *p++ = ','; }
  inline void put(GVcolInt64, int64_t v) { p += gvFormatInt64(p, (long long)v); *p++ = ','; }
  template <class Kind, class T, size_t N>
  inline void put(Kind kind, const T (&v)[N]) {
    for (size_t k = 0; k < N; k++) put(kind, v[k]);
  }
};

inline int gvdbParentId(const GVnode* n) { return n->parent ? n->parent->id : 0; }
inline int gvdbFarEndId(const GVnode* n) { return n->type == kGVnodeTypeLink && n->child[0] ? n->child[0]->id : 0; }
}  // namespace

int gvdbWriteRow(const GVnode* node, char* out) {
  if (!node || !out) return 0;
  GVnode* n = const_cast<GVnode*>(node);
  GVdbRowOut o{out};
#define GV_ROW_OUT(kind, field, count, apply, value) o.put(GVcol##kind{}, value);
#define gvRowParentId gvdbParentId
#define gvRowFarEndId gvdbFarEndId
  GV_NODE_COLUMNS(GV_ROW_OUT)
#undef gvRowFarEndId
#undef gvRowParentId
#undef GV_ROW_OUT
  o.p--;  // the last comma
  *o.p = '\0';
  return (int)(o.p - out);
}

// A row of the scene, appended.
static void gvdbAddRow(GVdbSceneRows* rows, GVnode* n, char* buf) {
  int len = gvdbWriteRow(n, buf);
  rows->text.append(buf, (size_t)len);
  rows->offset.push_back(rows->text.size());
  rows->ids.push_back(n->id);
}

bool gvdbSceneRows(GVdata* data, GVdbSceneRows* rows) {
  GV_MAIN_THREAD_ONLY("gvdbSceneRows");
  data = gvData(data);
  if (!data || !rows || !data->map.roots) return false;
  GVmap& m = data->map;
  rows->text.clear();
  rows->offset.assign(1, 0);
  rows->ids.clear();
  rows->ids.reserve((size_t)m.nodeCount);
  rows->offset.reserve((size_t)m.nodeCount + 1);
  rows->text.reserve((size_t)m.nodeCount * 200);
  char buf[kGVnodeRowMax];
  struct Frame {
    GVnode* n;
    int next;
  };
  std::vector<Frame> stack;
  long long budget = 2LL * kGVnodeMax;  // a damaged tree with a loop is not walked forever
  for (int i = 0; i < m.nodeRootCount; i++) {
    GVnode* root = m.roots[i];
    if (!root || root->type == kGVnodeTypeHud) continue;
    gvdbAddRow(rows, root, buf);
    stack.assign(1, {root, 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      GVnode* n = f.n;
      if (n->type == kGVnodeTypeLink || f.next >= n->child_count) {
        stack.pop_back();
        continue;
      }
      GVnode* c = n->child[f.next++];
      if (!c) continue;
      if (c->type == kGVnodeTypeLink && c->child[0] == n) continue;  // held by its far end too
      if (--budget < 0) {
        gvPostMsg(data, "err 5661 - node tree has a loop, scene not saved", kGVmsgLevelError);
        return false;
      }
      gvdbAddRow(rows, c, buf);
      stack.push_back({c, 0});
    }
  }
  return true;
}

std::vector<GVdbChunk> gvdbChunkRows(const GVdbSceneRows& rows) {
  std::vector<GVdbChunk> chunks;
  chunks.reserve(rows.text.size() / kGVdbChunkMax + 41);
  GVdbChunk c;
  for (size_t i = 0; i < rows.count(); i++) {
    size_t len = rows.offset[i + 1] - rows.offset[i];
    if (c.rows > 0 && c.chars + len > (size_t)kGVdbChunkMax) {
      chunks.push_back(c);
      c = GVdbChunk();
      c.first = i;
    }
    if (c.rows == 0) c.first = i;
    c.rows++;
    c.chars += len;
  }
  if (c.rows > 0) chunks.push_back(c);
  return chunks;
}

static std::string gvdbIdentText(const char* name) {
  std::string q = "`";
  for (const char* c = name; *c; c++) {
    if (*c == '`') q += '`';
    q += *c;
  }
  q += '`';
  return q;
}

std::string gvdbInsertStatement(const char* table, const GVdbSceneRows& rows, const GVdbChunk& chunk) {
  std::string s = "INSERT INTO " + gvdbIdentText(table) + " VALUES";
  s.reserve(s.size() + chunk.chars + chunk.rows * 3);
  for (size_t i = chunk.first; i < chunk.first + chunk.rows; i++) {
    s += i == chunk.first ? "(" : ",(";
    s.append(rows.text, rows.offset[i], rows.offset[i + 1] - rows.offset[i]);
    s += ')';
  }
  return s;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Console terms: SET and WHERE
// ------------------------------------------------------------------------------------------------

static const std::vector<std::string>& gvdbNodeColumns() {
  static std::vector<std::string> names;
  if (names.empty()) {
    char* desc = gvdbGetFieldsDesc(kGVtableNode, nullptr);
    if (desc) {
      for (char* p = desc; *p;) {
        char* e = strchr(p, ',');
        std::string def = e ? std::string(p, (size_t)(e - p)) : std::string(p);
        names.push_back(def.substr(0, def.find(' ')));
        if (!e) break;
        p = e + 1;
      }
      free(desc);
    }
  }
  return names;
}

bool gvdbIsNodeColumn(const char* name, size_t length) {
  for (const std::string& c : gvdbNodeColumns())
    if (c.size() == length && strncmp(c.c_str(), name, length) == 0) return true;
  return false;
}

namespace {
struct GVdbLexer {
  const char* p;
  void blanks() {
    while (*p == ' ' || *p == '\t') p++;
  }
  bool word(std::string* out) {
    blanks();
    const char* s = p;
    while (isalnum((unsigned char)*p) || *p == '_') p++;
    if (p == s) return false;
    out->assign(s, (size_t)(p - s));
    return true;
  }
  // A decimal number: optional sign, digits with an optional fraction, optional exponent.
  bool number(std::string* out) {
    blanks();
    const char* s = p;
    if (*p == '-' || *p == '+') p++;
    const char* digits = p;
    while (isdigit((unsigned char)*p)) p++;
    if (*p == '.') {
      p++;
      while (isdigit((unsigned char)*p)) p++;
    }
    if (p == digits || (p == digits + 1 && *digits == '.')) {
      p = s;
      return false;
    }
    if (*p == 'e' || *p == 'E') {
      const char* e = p++;
      if (*p == '-' || *p == '+') p++;
      if (!isdigit((unsigned char)*p)) {
        p = e;
      } else {
        while (isdigit((unsigned char)*p)) p++;
      }
    }
    out->assign(s, (size_t)(p - s));
    return true;
  }
  bool keyword(const char* k) {
    blanks();
    size_t n = strlen(k);
    if (strncasecmp(p, k, n) != 0) return false;
    if (isalnum((unsigned char)p[n]) || p[n] == '_') return false;
    p += n;
    return true;
  }
};

bool gvdbColumnTerm(GVdbLexer& lx, bool comparisons, std::string* out, std::string* why) {
  std::string col, num;
  if (!lx.word(&col)) {
    *why = "a node column name expected";
    return false;
  }
  if (!gvdbIsNodeColumn(col.c_str(), col.size())) {
    *why = "not a node column: " + col.substr(0, 64);
    return false;
  }
  lx.blanks();
  std::string op;
  static const char* const ops[] = {"<=", ">=", "<>", "!=", "=", "<", ">"};
  for (const char* o : ops) {
    if (strncmp(lx.p, o, strlen(o)) == 0) {
      op = o;
      break;
    }
  }
  if (op.empty() || (!comparisons && op != "=")) {
    *why = comparisons ? "a comparison (=, <>, <, <=, >, >=) expected after " + col : "'=' expected after " + col;
    return false;
  }
  lx.p += op.size();
  if (!lx.number(&num)) {
    *why = "a number expected after " + col + op;
    return false;
  }
  *out += gvdbIdentText(col.c_str()) + op + num;
  return true;
}
}  // namespace

bool gvdbParseSet(const char* text, std::string* out, std::string* why) {
  out->clear();
  why->clear();
  if (!text) {
    *why = "nothing to set";
    return false;
  }
  GVdbLexer lx{text};
  for (bool first = true;; first = false) {
    if (!first) *out += ',';
    if (!gvdbColumnTerm(lx, false, out, why)) return false;
    lx.blanks();
    if (*lx.p == ',') {
      lx.p++;
      continue;
    }
    break;
  }
  lx.blanks();
  if (*lx.p == '\0') return true;
  if (!lx.keyword("where")) {
    *why = std::string("unexpected text: ") + std::string(lx.p).substr(0, 40);
    return false;
  }
  std::string cond;
  if (!gvdbParseWhere(lx.p, &cond, why)) return false;
  *out += " WHERE " + cond;
  return true;
}

bool gvdbParseWhere(const char* text, std::string* out, std::string* why) {
  out->clear();
  why->clear();
  if (!text) {
    *why = "no condition";
    return false;
  }
  GVdbLexer lx{text};
  for (;;) {
    if (!gvdbColumnTerm(lx, true, out, why)) return false;
    lx.blanks();
    if (*lx.p == '\0') return true;
    if (*lx.p == ',' || lx.keyword("and")) {  // "branch_level=0, type=5": both hold
      if (*lx.p == ',') lx.p++;
      *out += " AND ";
    } else if (lx.keyword("or")) {
      *out += " OR ";
    } else {
      *why = std::string("unexpected text: ") + std::string(lx.p).substr(0, 40);
      return false;
    }
  }
}

bool gvdbProtectedName(const char* name) {
  static const char* const kProtected[] = {"information_schema", "mysql", "performance_schema", "sys"};
  if (!name) return true;
  for (const char* p : kProtected)
    if (strcmp(name, p) == 0) return true;
  return false;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The save job
// ------------------------------------------------------------------------------------------------

namespace {
struct GVdbSaveState {
  bool fresh = false;               // a new database (dropped again when its save fails)
  std::string name;                 // the database
  std::string hostIp;
  std::vector<std::string> before;  // statements before the rows
  GVdbSceneRows rows;
  std::vector<GVdbChunk> chunks;
  std::string nodeTable;            // the table the rows go into
  std::vector<std::string> tagRows;
  std::vector<std::string> chMapRows;
  std::vector<std::string> after;   // statements after the rows (the rename of an update)
  std::vector<std::string> cleanup; // after a failure: what the save made and must not leave
  bool cleaned = true;              // cleanup ran (or there was none)
  std::vector<int> ids;             // scene ids saved, for the id map
  int cutTitles = 0;
  long long rowsStored = 0;
};

// The tag rows of the scene: nodes with a record id and a title of their own or of their record.
void gvdbTagRows(GVdata* data, GVdbSaveState* st) {
  GVmap& m = data->map;
  if (!m.nodeById) return;
  int row = 0;
  std::string title, desc;
  for (int id = 4; id <= m.nodeIdCounter && id < kGVnodeMax; id++) {
    const GVnode* n = m.nodeById[id];
    if (!n || n->record_id == 0) continue;
    const char *t = nullptr, *d = nullptr;
    if (!gvNodeTagTitle(data, n, &t, &d)) continue;
    if (strncmp(t, "id: ", 4) == 0) continue;  // an automatic id tag
    // The column holds 250 characters: a longer title is cut at a character boundary.
    auto cut = [&](const char* s, std::string* to) {
      size_t chars = 0, i = 0, len = strlen(s);
      while (i < len) {
        if (((unsigned char)s[i] & 0xC0) != 0x80) {
          if (chars == 250) break;
          chars++;
        }
        i++;
      }
      if (i < len) st->cutTitles++;
      to->assign(s, i);
    };
    cut(t, &title);
    cut(d ? d : "", &desc);
    std::string qt(title.size() * 2 + 3, '\0'), qd(desc.size() * 2 + 3, '\0');
    gvdbQuoteText(nullptr, title.c_str(), &qt[0], qt.size());
    gvdbQuoteText(nullptr, desc.c_str(), &qd[0], qd.size());
    char head[96];
    snprintf(head, sizeof head, "%d,%lld,%d,", ++row, (long long)n->record_id, n->table_id);
    st->tagRows.push_back(std::string(head) + qt.c_str() + "," + qd.c_str());
  }
}

// One statement on a connection of the job; 0, or 5576 with the error kept (first one wins).
int gvdbRunOn(GVdbJob& job, GVmysql* conn, const std::string& statement, std::mutex& lock) {
  GVdbFuncSet* f = job.ci.f;
  if (f->mysql_query(conn, statement.c_str()) == 0) return 0;
  std::lock_guard<std::mutex> hold(lock);
  gvTermPrintf("%s err: %u - %s\n", job.ci.type, gvdbErrnoOf(f, conn), gvdbErrorOf(f, conn));
  if (job.error.empty()) {
    char text[320];
    snprintf(text, sizeof text, "%u - %.300s", gvdbErrnoOf(f, conn), gvdbErrorOf(f, conn));
    job.error = text;
  }
  return 5576;
}

// Worker: the node rows, chunk by chunk, over a few connections side by side, each in a
// transaction of its own that commits only once every chunk of every connection was stored.
int gvdbInsertChunks(GVdbJob& job, GVdbSaveState& st) {
  constexpr int kConns = 4;
  int conns = st.chunks.size() >= 64 ? kConns : 1;
  std::vector<GVmysql*> conn((size_t)conns, nullptr);
  conn[0] = job.conn;
  for (int i = 1; i < conns; i++) {
    conn[(size_t)i] = gvdbWorkerConnect(&job.ci, job.db.c_str());
    if (!conn[(size_t)i]) conns = i;  // fewer connections do the same work
  }
  std::mutex lock;
  std::atomic<size_t> next{0};
  std::atomic<int> failed{0};
  std::atomic<long long> stored{0};
  auto insert = [&](GVmysql* c) {
    if (gvdbRunOn(job, c, "START TRANSACTION", lock) != 0) {
      failed = 5576;
      return;
    }
    std::string s;
    for (;;) {
      if (failed.load() || job.cancel.load()) return;
      size_t k = next.fetch_add(1);
      if (k >= st.chunks.size()) return;
      const GVdbChunk& chunk = st.chunks[k];
      s = gvdbInsertStatement(st.nodeTable.c_str(), st.rows, chunk);
      if (gvdbRunOn(job, c, s, lock) != 0) {
        failed = 5576;
        return;
      }
      if (job.ci.affectedRows) {
        unsigned long long n = job.ci.affectedRows(c);
        if (n != (unsigned long long)chunk.rows) {
          std::lock_guard<std::mutex> hold(lock);
          char text[128];
          snprintf(text, sizeof text, "%llu of %zu rows stored by one INSERT", n, chunk.rows);
          if (job.error.empty()) job.error = text;
          failed = 5656;
          return;
        }
      }
      stored.fetch_add((long long)chunk.rows);
      job.done.fetch_add((long long)chunk.rows);
    }
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < conns; i++) {
    GVmysql* c = conn[(size_t)i];
    helpers.emplace_back([&insert, &job, c] {
      insert(c);
      if (job.ci.f->mysql_thread_end) job.ci.f->mysql_thread_end();  // this thread's client state
    });
  }
  insert(conn[0]);
  for (std::thread& t : helpers) t.join();
  int rc = failed.load();
  if (rc == 0 && job.cancel.load()) {
    job.error = "stopped";
    rc = 5655;
  }
  // All or none: the commits follow only a complete set of rows.
  for (int i = 0; i < conns; i++) {
    if (rc == 0) rc = gvdbRunOn(job, conn[(size_t)i], "COMMIT", lock);
    else gvdbRunOn(job, conn[(size_t)i], "ROLLBACK", lock);
  }
  for (int i = 1; i < conns; i++) job.ci.f->mysql_close(conn[(size_t)i]);
  st.rowsStored = rc == 0 ? stored.load() : 0;
  return rc;
}

// The channel map's entries: "i,channel,track,'attribute',0,0,i" from 1.
void gvdbSaveChMap(GVdata* data, GVdbSaveState* st) {
  const GVchMap& m = data->io.channels.map;
  if (!m.entries) return;
  for (int i = 0; i < m.count && i < kGVchMapMax; i++) {
    const GVchMapEntry& e = m.entries[i];
    const char* attr = e.attribute ? e.attribute : "";
    std::string q(strlen(attr) * 2 + 3, '\0');
    if (!gvdbQuoteText(nullptr, attr, &q[0], q.size())) continue;
    char head[64], tail[64];
    snprintf(head, sizeof head, "%d,%d,%d,", i + 1, e.channelId, e.track);
    snprintf(tail, sizeof tail, ",0,0,%d", i + 1);
    st->chMapRows.push_back(std::string(head) + q.c_str() + tail);
  }
}

// Worker: rows of a small table in multi-row statements of at most a chunk's size.
int gvdbInsertSmall(GVdbJob& job, const char* table, const std::vector<std::string>& rows) {
  std::string s;
  for (size_t i = 0; i < rows.size(); i++) {
    if (s.empty()) s = "INSERT INTO " + gvdbIdentText(table) + " VALUES";
    else s += ',';
    s += '(' + rows[i] + ')';
    if (s.size() > (size_t)kGVdbChunkMax || i + 1 == rows.size()) {
      int rc = gvdbWorkerRun(job, s.c_str());
      if (rc != 0) return rc;
      s.clear();
    }
  }
  return 0;
}

// Worker: the cleanup statements of a failed save, on its connection or, when that one is gone
// (killed, or closed by the server after a refused packet), on a new one. Quiet: the failure
// itself has been reported.
void gvdbSaveCleanup(GVdbJob& job, GVdbSaveState& st) {
  if (st.cleanup.empty()) return;
  GVdbFuncSet* f = job.ci.f;
  auto runAll = [&](GVmysql* conn) {
    for (const std::string& s : st.cleanup)
      if (f->mysql_query(conn, s.c_str()) != 0) return false;
    return true;
  };
  st.cleaned = job.conn && runAll(job.conn);
  if (st.cleaned) return;
  GVmysql* fresh = gvdbWorkerConnect(&job.ci, job.db.c_str());
  if (!fresh) return;
  st.cleaned = runAll(fresh);
  f->mysql_close(fresh);
}

// Worker: the statements of a save in order; the first failure ends it.
int gvdbSaveSteps(GVdbJob& job, GVdbSaveState& st) {
  int rc = 0;
  for (const std::string& s : st.before)
    if ((rc = gvdbWorkerRun(job, s.c_str())) != 0) return rc;
  if ((rc = gvdbInsertSmall(job, kGVdbTagTable, st.tagRows)) != 0) return rc;
  if ((rc = gvdbInsertSmall(job, kGVdbChMapTable, st.chMapRows)) != 0) return rc;
  if ((rc = gvdbInsertChunks(job, st)) != 0) return rc;
  for (const std::string& s : st.after)
    if ((rc = gvdbWorkerRun(job, s.c_str())) != 0) return rc;
  return 0;
}

int gvdbSaveWork(GVdbJob& job) {
  GVdbSaveState& st = *static_cast<GVdbSaveState*>(job.state.get());
  int rc = gvdbSaveSteps(job, st);
  if (rc != 0) gvdbSaveCleanup(job, st);
  return rc;
}

// Main thread: the end of a save.
void gvdbSaveFinish(GVdata* data, GVdbJob& job) {
  GVdbSaveState& st = *static_cast<GVdbSaveState*>(job.state.get());
  GVdbs& dbs = data->io.db;
  if (job.result != 0) {
    gvTermPrintf("err 5657 - database save failed: %s\n", job.error.c_str());
    gvPostMsgf(data, kGVmsgLevelConsole, "err 5402 - failed to Save DB: %.64s - %lld of %zu rows stored, %.120s",
               st.name.c_str(), st.rowsStored, st.rows.count(), job.error.c_str());
    if (st.fresh && job.result != 5474) {
      // The database was made for this save and holds only part of it: it goes again, so no
      // half scene is ever listed. (A server that is gone keeps it; the next save updates it.)
      GVdbItem* item = gvdbGetByName(st.name.c_str(), data);
      if (item && item->host && gvdbCheckItem(item) == 0) gvdbDropDatabase(data, item);
    } else if (!st.fresh) {
      gvPostMsgf(data, kGVmsgLevelConsole, "the stored scene of %.64s is unchanged", st.name.c_str());
      if (!st.cleaned)
        gvPostMsgf(data, kGVmsgLevelConsole,
                   "warn 5660 - %s of %.64s is left on the server (not reachable); the next save into it drops it",
                   kGVdbStageTable, st.name.c_str());
    }
    return;
  }
  if (st.cutTitles > 0) gvPostMsgf(data, kGVmsgLevelConsole, "warn 5658 - %d tag titles cut to 250 characters", st.cutTitles);
  // The stored ids are the scene ids of the nodes written: the id map is that identity.
  GVdbItem* item = gvdbGetByName(st.name.c_str(), data);
  if (item) {
    if (!item->idMap) item->idMap = static_cast<int32_t*>(malloc(sizeof(int32_t) * (size_t)kGVnodeMax));
    if (item->idMap) {
      for (int i = 0; i < kGVnodeMax; i++) item->idMap[i] = -1;
      for (int id : st.ids)
        if (id >= 0 && id < kGVnodeMax) item->idMap[id] = id;
    }
    item->nodeCount = (int)st.rows.count();
    if (dbs.active != item) {
      dbs.active = item;
      snprintf(dbs.activeName, sizeof dbs.activeName, "%s", item->name);
    }
  }
  if (st.fresh)
    gvPostMsgf(data, kGVmsgLevelConsole, "Done Saving Database: %.64s", st.name.c_str());
  else
    gvPostMsgf(data, kGVmsgLevelConsole, "Done Saving DB Update: %.64s  host: %.64s", st.name.c_str(),
               st.hostIp.c_str());
  gvPostMsg(data, "Done Saving!", kGVmsgLevelConsole);
}

// The columns of a table code, record ids as 64-bit integers.
std::string gvdbColumns(int code, GVdata* data) {
  char* desc = gvdbGetFieldsDesc(code, data);
  std::string s = desc ? desc : "";
  free(desc);
  return s;
}

bool gvdbSaveRefused(GVdata* data) {
  if (gvLoadsInProgress(data) > 0) {
    gvPostMsg(data, "err 4551 - a file is still loading, scene not saved to the database", kGVmsgLevelError);
    return true;
  }
  if (gvdbJobBusy(data)) {
    gvPostMsg(data, "err 5651 - a database save or load is still running, try again when it is done",
              kGVmsgLevelConsole);
    return true;
  }
  return false;
}

// Main thread: rows, chunks and the id list of the scene into a new save state.
std::shared_ptr<GVdbSaveState> gvdbNewSaveState(GVdata* data, const char* name, GVdbHost* host) {
  auto st = std::make_shared<GVdbSaveState>();
  st->name = name;
  st->hostIp = host ? host->ip : "";
  if (!gvdbSceneRows(data, &st->rows)) return nullptr;
  st->chunks = gvdbChunkRows(st->rows);
  st->ids = st->rows.ids;
  return st;
}

bool gvdbStartSave(GVdata* data, GVdbHost* host, std::shared_ptr<GVdbSaveState> st, const char* db) {
  auto job = std::make_shared<GVdbJob>();
  if (!gvdbConnInfoFrom(host, &job->ci)) {
    gvPostMsg(data, "err 5401 - no host connection, cannot save DB", kGVmsgLevelConsole);
    return false;
  }
  job->db = db;
  job->what = "DB save";
  job->write = true;
  job->all = (long long)st->rows.count();
  job->state = st;
  job->work = gvdbSaveWork;
  job->finish = gvdbSaveFinish;
  return gvdbJobStart(data, job);
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// [SECTION] Saving new, under a name, and updates
// ------------------------------------------------------------------------------------------------

void gvdbSaveNew(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVdbHost* host = gvdbGetConnectedHost(&data->io.db);
  if (!host) {
    gvPostMsg(data, "err 5507 - no database host connected", kGVmsgLevelError);
    return;
  }
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char name[32];
  snprintf(name, sizeof name, "vesk%02d%02d%02d%02d%02d%02d", (local.tm_year + 1900 - 2000) % 100, local.tm_mon + 1,
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  gvPostMsgf(data, kGVmsgLevelConsole, "Saving New Database: %s  host: %.64s", name, host->ip);
  if (!gvdbSaveAs(data, host, name)) gvPostMsgf(data, kGVmsgLevelConsole, "err 5402 - failed to Save DB: %s", name);
}

GVdbItem* gvdbSaveAs(GVdata* data, GVdbHost* host, const char* name) {
  GV_MAIN_THREAD_ONLY("gvdbSaveAs");
  data = gvData(data);
  if (!data || gvdbCheckHost(host) != 0) return nullptr;
  if (!name || !*name) {
    gvTermWrite("err 5532 - gvdbSaveAs called with null dbName \n");
    return nullptr;
  }
  if (gvdbProtectedName(name)) {
    gvPostMsgf(data, kGVmsgLevelConsole, "SAVE %.64s COMMAND BLOCKED - protected server DB", name);
    return nullptr;
  }
  if (!gvdbNameIsSafe(name)) {
    gvPostMsgf(data, kGVmsgLevelConsole, "err 5625 - database name refused: %.64s", name);
    return nullptr;
  }
  if (gvdbSaveRefused(data)) return nullptr;
  // A replica takes the statements of a login with every privilege and forks from its primary.
  if (gvdbRefuseReadOnly(data, host, "save")) return nullptr;
  GVdbs& dbs = data->io.db;
  GVdbItem* existing = gvdbGetByNameAndHost(name, host, &dbs);
  if (existing) return gvdbSaveUpdate(existing, data) == 0 ? existing : nullptr;

  // CREATE DATABASE first, on the host's connection: the save stops when it fails.
  char* create = gvMysqlStatementCreateDatabase(name);
  if (!create) return nullptr;
  GVdbItem probe;
  probe.host = host;
  int rc = gvdbQuery(&probe, create);
  free(create);
  if (rc != 0) {
    gvPostMsgf(data, kGVmsgLevelConsole, "err 5659 - CREATE DATABASE %.64s failed, nothing saved", name);
    return nullptr;
  }
  GVdbItem* item = gvdbAddItem(&dbs, name, host);
  if (!item) return nullptr;
  if (gvdbUse(item, data) != 0) return nullptr;

  auto st = gvdbNewSaveState(data, name, host);
  if (!st) return nullptr;
  st->fresh = true;
  st->nodeTable = kGVdbNodeTable;
  std::string nodeCols = gvdbColumns(kGVtableNode, data), tagCols = gvdbColumns(kGVtableTag, data),
              chCols = gvdbColumns(kGVtableChMap, data);
  st->before.push_back("CREATE TABLE " + gvdbIdentText(kGVdbNodeTable) + "(" + nodeCols + ")");
  st->before.push_back("CREATE TABLE " + gvdbIdentText(kGVdbTagTable) + "(" + tagCols + ")");
  st->before.push_back("CREATE TABLE " + gvdbIdentText(kGVdbChMapTable) + "(" + chCols + ")");
  gvdbTagRows(data, st.get());
  gvdbSaveChMap(data, st.get());
  if (!gvdbStartSave(data, host, st, name)) {
    std::string drop = "DROP DATABASE " + gvdbIdentText(name);
    gvdbQuery(item, drop.c_str());
    return nullptr;
  }
  return item;
}

int gvdbSaveUpdate(GVdbItem* item, GVdata* data) {
  data = gvData(data);
  if (gvdbCheckItem(item) != 0) return 5407;
  gvTermPrintf("Save Update to DB: %s  host: %s\n", item->name, item->host->ip);
  if (!item->name[0]) return 5407;  // the start-up scratch item names no database
  if (gvdbProtectedName(item->name)) {
    gvPostMsgf(data, kGVmsgLevelConsole, "SAVE %.64s COMMAND BLOCKED - protected server DB", item->name);
    return 5641;
  }
  if (gvdbRefuseReadOnly(data, item->host, "save")) return 5474;
  if (data->io.db.active != item) {
    int rc = gvdbUse(item, data);
    if (rc != 0) return rc;
  }
  int rc = gvdbPushScene(item->name, data);
  if (rc != 0)
    gvPostMsgf(data, kGVmsgLevelStatus, "err 5585 - Save Update failed code: %d DB: %.64s  host: %.64s", rc, item->name,
               item->host->ip);
  return rc;
}

int gvdbPushScene(const char* name, GVdata* data) {
  data = gvData(data);
  GVdbItem* item = data ? gvdbGetByName(name, data) : nullptr;
  if (!item || gvdbCheckItem(item) != 0) return 5407;
  if (gvdbSaveRefused(data)) return 5651;
  // The table to replace: the recognised node table, else (a database without one) node_tbl.
  std::string target = kGVdbNodeTable;
  if (gvdbGetTbls(item->host, item) == 0) {
    GVdbTable* t = gvdbFindNodeTbl(data, item);
    if (t && t->name) target = t->name;
  }
  auto st = gvdbNewSaveState(data, name, item->host);
  if (!st) return 1;
  st->nodeTable = kGVdbStageTable;
  std::string stage = gvdbIdentText(kGVdbStageTable), prev = gvdbIdentText(kGVdbPrevTable),
              node = gvdbIdentText(target.c_str());
  // Leftovers of an update that was cut off go first.
  st->before.push_back("DROP TABLE IF EXISTS " + stage + "," + prev);
  st->before.push_back("CREATE TABLE " + stage + "(" + gvdbColumns(kGVtableNode, data) + ")");
  st->before.push_back("CREATE TABLE IF NOT EXISTS " + node + "(" + gvdbColumns(kGVtableNode, data) + ")");
  // One RENAME swaps both names at once: readers see the old table or the new one, never none.
  st->after.push_back("RENAME TABLE " + node + " TO " + prev + ", " + stage + " TO " + node);
  st->after.push_back("DROP TABLE " + prev);
  st->cleanup.push_back("DROP TABLE IF EXISTS " + stage + "," + prev);
  st->cleaned = false;
  gvTermPrintf("gvdbPushScene DB: %s replaces %s in %s\n", kGVdbStageTable, target.c_str(), name);
  return gvdbStartSave(data, item->host, st, name) ? 0 : 5651;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Changing stored nodes, dropping
// ------------------------------------------------------------------------------------------------

static int gvdbActiveUpdate(GVdata* data, const std::string& clause) {
  GVdbs& dbs = data->io.db;
  GVdbItem* item = dbs.active;
  if (!item || !item->name[0] || gvdbCheckItem(item) != 0) return 4244;
  if (gvdbRefuseReadOnly(data, item->host, "update")) return 5474;
  std::string table = kGVdbNodeTable;
  std::string s = "UPDATE " + gvdbIdentText(table.c_str()) + " SET " + clause;
  if (s.size() > 65536) return 5640;
  if (strcmp(item->host->dbInUse, item->name) != 0 && gvdbUse(item, data) != 0) return 5576;
  return gvdbQuery(item, s.c_str());
}

int gvdbUpdateSet(const char* text, GVdata* data) {
  data = gvData(data);
  std::string clause, why;
  if (!gvdbParseSet(text, &clause, &why)) {
    gvPostMsgf(data, kGVmsgLevelConsole, "err 5640 - SET refused: %.120s", why.c_str());
    return 5640;
  }
  return gvdbActiveUpdate(data, clause);
}

int gvdbUpdateSelect(const char* condition, GVdata* data) {
  data = gvData(data);
  std::string cond, why;
  if (!gvdbParseWhere(condition, &cond, &why)) {
    gvPostMsgf(data, kGVmsgLevelConsole, "err 5640 - SELECT refused: %.120s", why.c_str());
    return 5640;
  }
  return gvdbActiveUpdate(data, "`selected`=1 WHERE " + cond);
}

bool gvdbDropDatabase(GVdata* data, GVdbItem* item) {
  data = gvData(data);
  if (!data || !item) return false;
  if (gvdbRefuseReadOnly(data, item->host, "drop")) return false;
  GVdbs& dbs = data->io.db;
  char* s = gvMysqlStatementDrop(nullptr, "DATABASE", item->name);
  if (s) {
    gvdbQuery(item, s);
    free(s);
  }
  if (dbs.active == item) {
    gvTermWrite("Dropping active database\n");
    dbs.activeName[0] = '\0';
    dbs.active = nullptr;
  }
  if (item->host && strcmp(item->host->dbInUse, item->name) == 0) item->host->dbInUse[0] = '\0';
  for (int i = 1; i < dbs.dbCount; i++)
    if (dbs.dbList[i] == item) dbs.dbList[i] = nullptr;
  gvdbFreeItem(item);
  return true;
}
