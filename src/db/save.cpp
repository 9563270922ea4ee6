// [SECTION] Rows and chunks
// [SECTION] Console terms: SET and WHERE
// [SECTION] The save job
// [SECTION] Saving new, under a name, and updates
// [SECTION] Changing stored nodes, dropping
//
// A save formats the scene's rows on the main thread (the scene cannot change under it), then a
// worker streams them from memory into LOAD DATA LOCAL INFILE inside one transaction: the rows
// in file order, columns that hold one value in every row given once in the statement instead.
// A server without local infile gets multi-row INSERTs of at most 65,535 characters of rows.
// An update fills a staging table and renames it over the node table in one RENAME, so a
// failure at any point (the server gone included) leaves the stored scene whole.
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
#include "core/forkjoin.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/writer.h"
#include "db/db.h"
#include "db/dbjob.h"
#include "db/dbscene.h"
#include "db/loaddata.h"
#include "io/io.h"
#include "io/noderow.h"
#include "scene/idmap.h"
#include "scene/node.h"
#include "scene/walk.h"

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

// Appends values at p, each followed by a comma. The kind tag picks the overload, so the column
// list decides the text form: a float passed as GVcolTrunc is converted to int, and 2.9 is written
// as 2. The caller's buffer must hold a full row, as p moves on without a limit.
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
// Only a link with an attached far end writes an id here; other nodes write 0.
inline int gvdbFarEndId(const GVnode* n) { return n->type == kGVnodeTypeLink && n->child[0] ? n->child[0]->id : 0; }
}  // namespace

// Writes the values without brackets and returns their length, or 0 for a null argument. They
// follow the order of GV_NODE_COLUMNS, which must match the table, because the INSERT names no
// columns. The buffer needs room for the longest row; gvdbSceneRows passes kGVnodeRowMax bytes.
int gvdbWriteRow(const GVnode* node, char* out) {
  if (!node || !out) return 0;
  GVnode* n = const_cast<GVnode*>(node);
  GVdbRowOut o{out};
#define GV_ROW_OUT(kind, field, count, apply, value) o.put(GVcol##kind{}, value);
// The value expressions of the column list call these two names, so they point at the helpers
// above while the list is expanded.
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

namespace {
// Rows of nodes [from, to) of the order, formatted by one part of a fork-join run.
struct GVdbRowPart {
  std::string text;
  std::vector<size_t> length;
};
struct GVdbRowRun {
  const std::vector<GVnode*>* order = nullptr;
  std::vector<GVdbRowPart> parts;
};

void gvdbRowPart(void* arg, int part) {
  GVdbRowRun& run = *static_cast<GVdbRowRun*>(arg);
  const std::vector<GVnode*>& order = *run.order;
  size_t count = order.size(), parts = run.parts.size();
  size_t from = count * (size_t)part / parts, to = count * (size_t)(part + 1) / parts;
  GVdbRowPart& out = run.parts[(size_t)part];
  out.text.reserve((to - from) * 240);
  out.length.reserve(to - from);
  char buf[kGVnodeRowMax];
  for (size_t i = from; i < to; i++) {
    int len = gvdbWriteRow(order[i], buf);
    out.text.append(buf, (size_t)len);
    out.length.push_back((size_t)len);
  }
}
}  // namespace

bool gvdbSceneRows(GVdata* data, GVdbSceneRows* rows) {
  GV_MAIN_THREAD_ONLY("gvdbSceneRows");
  data = gvData(data);
  if (!data || !rows || !data->map.roots) return false;
  GVmap& m = data->map;
  rows->text.clear();
  rows->offset.assign(1, 0);
  rows->ids.clear();
  // The nodes in file order first; their rows are then written in parts side by side (the scene
  // only read, while this thread waits).
  std::vector<GVnode*> order;
  order.reserve((size_t)m.nodeCount);
  GVwalkStack stack;
  for (int i = 0; i < m.nodeRootCount; i++) {
    GVnode* root = m.roots[i];
    if (!root || root->type == kGVnodeTypeHud) continue;
    GVwalkEnd end = gvWalkPre(stack, root, 0, [&](GVnode* n, GVnode*) {
      order.push_back(n);
      return kGVwalkEnter;
    });
    if (end == kGVwalkLoop) {
      gvPostMsg(data, "err 5661 - node tree has a loop, scene not saved", kGVmsgLevelError);
      return false;
    }
    if (end == kGVwalkNoMemory) {
      gvPostMsg(data, "err 5662 - out of memory, scene not saved", kGVmsgLevelError);
      return false;
    }
  }
  GVdbRowRun run;
  run.order = &order;
  int threads = order.size() >= 65536 ? gvForkJoinThreads() : 1;
  if (threads > 8) threads = 8;
  run.parts.resize((size_t)threads);
  if (threads > 1) gvForkJoinRun(threads, gvdbRowPart, &run);
  else gvdbRowPart(&run, 0);
  size_t total = 0;
  for (const GVdbRowPart& p : run.parts) total += p.text.size();
  rows->text.reserve(total);
  rows->offset.reserve(order.size() + 1);
  rows->ids.reserve(order.size());
  for (GVdbRowPart& p : run.parts) {
    rows->text.append(p.text);
    for (size_t len : p.length) rows->offset.push_back(rows->offset.back() + len);
    std::string().swap(p.text);
  }
  for (const GVnode* n : order) rows->ids.push_back(n->id);
  return true;
}

// Fills a chunk until the next row would pass the limit: with 65,535 characters, rows of 30,000 go
// in twos, since a third would make 90,000. A row longer than the limit still gets a chunk of its
// own. The brackets and commas of the statement are not counted, and no rows give no chunks.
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

// The statement names no columns, so each row must carry a value for every column of the table, in
// table order. The chunk must have been made from these same rows, as it holds row numbers into
// them.
std::string gvdbInsertStatement(const char* table, const GVdbSceneRows& rows, const GVdbChunk& chunk) {
  std::string s = "INSERT INTO " + gvdbIdentText(table) + " VALUES";
  // Three extra characters per row cover its two brackets and the comma between rows, so the loop
  // does not have to grow the string.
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

namespace {
struct GVdbColumn {
  std::string name;
  bool real = false;  // a double column
};

std::vector<GVdbColumn> gvdbTableColumns(int code) {
  std::vector<GVdbColumn> cols;
  char* desc = gvdbGetFieldsDesc(code, nullptr);
  if (desc) {
    for (char* p = desc; *p;) {
      char* e = strchr(p, ',');
      std::string def = e ? std::string(p, (size_t)(e - p)) : std::string(p);
      size_t blank = def.find(' ');
      GVdbColumn c;
      c.name = def.substr(0, blank);
      c.real = blank != std::string::npos && def.compare(blank + 1, std::string::npos, "double") == 0;
      cols.push_back(c);
      if (!e) break;
      p = e + 1;
    }
    free(desc);
  }
  return cols;
}

const std::vector<GVdbColumn>& gvdbNodeColumnDefs() {
  static const std::vector<GVdbColumn> cols = gvdbTableColumns(kGVtableNode);
  return cols;
}
}  // namespace

static const std::vector<std::string>& gvdbNodeColumns() {
  static std::vector<std::string> names;
  if (names.empty())
    for (const GVdbColumn& c : gvdbNodeColumnDefs()) names.push_back(c.name);
  return names;
}

bool gvdbIsNodeColumn(const char* name, size_t length) {
  for (const std::string& c : gvdbNodeColumns())
    if (c.size() == length && strncmp(c.c_str(), name, length) == 0) return true;
  return false;
}

namespace {
// Reads the console text from left to right, with p at the next unread character. word, number and
// keyword skip blanks and then move p past what they took; on failure p stays at the first
// non-blank character, so the caller can try something else there. The terminator of the text is
// what stops the loops.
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
    // At least one digit is needed: a lone sign, a lone point and "-." are refused, while "5.",
    // ".5" and "-2.50" pass.
    if (p == digits || (p == digits + 1 && *digits == '.')) {
      p = s;
      return false;
    }
    if (*p == 'e' || *p == 'E') {
      const char* e = p++;
      if (*p == '-' || *p == '+') p++;
      if (!isdigit((unsigned char)*p)) {
        // Without digits the e is no exponent, so p goes back to it: "1e" reads as 1 and leaves
        // the e to the caller.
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
    // The word has to end here, so "or" does not match the start of "order".
    if (isalnum((unsigned char)p[n]) || p[n] == '_') return false;
    p += n;
    return true;
  }
};

// Reads one term of column, operator and number and appends it to out. The term is rebuilt rather
// than copied: the column must exist in the node table, the operator comes from the list below and
// the number has been through the lexer, so no other input text reaches the statement. With
// comparisons false, as for SET, only = is accepted.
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
  // The two-character operators stand first in the list. For "<=5" an earlier match on < would
  // leave "=5", where no number can be read.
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

// Turns "a=1, b=2 where c=3" into the same clause with quoted names, provided a, b and c are node
// columns. Without a condition the clause applies to every stored node. On a false return out may
// hold the terms read so far and must not be used, and why holds the reason for the user.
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
      // Another term must follow a comma, so a trailing comma is refused by gvdbColumnTerm on the
      // next turn.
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

// Terms are joined without brackets, so SQL's own precedence applies and AND binds tighter than
// OR: "a=1 or b=2 and c=3" holds for a=1 alone, or for b=2 together with c=3. At least one term is
// required.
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
      // keyword has already moved past its word, while a comma has only been looked at and still
      // has to be stepped over.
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
  // A null name counts as protected, so callers refuse it.
  if (!name) return true;
  for (const char* p : kProtected)
    if (strcmp(name, p) == 0) return true;
  return false;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The save job
// ------------------------------------------------------------------------------------------------

namespace {
// A row of a small table: numbers of our own, and texts from the scene that are quoted or
// escaped for the way the row is sent.
struct GVdbTextRow {
  std::string head;                // leading numbers, "1,77,2"
  std::vector<std::string> texts;  // then these texts
  std::string tail;                // then these numbers ("" none)
};

struct GVdbSaveState {
  bool fresh = false;               // a new database (dropped again when its save fails)
  std::string name;                 // the database
  std::string hostIp;
  std::vector<std::string> before;  // statements before the rows
  GVdbSceneRows rows;
  std::vector<GVdbChunk> chunks;
  std::string nodeTable;            // the table the rows go into
  std::vector<GVdbTextRow> tagRows;
  std::vector<GVdbTextRow> chMapRows;
  bool insertOnly = false;          // the server (or the library) takes no local infile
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
    char head[96];
    snprintf(head, sizeof head, "%d,%lld,%d", ++row, (long long)n->record_id, n->table_id);
    st->tagRows.push_back(GVdbTextRow{head, {title, desc}, ""});
  }
}

// One statement on a connection of the job; 0, or 5576 with the error kept (first one wins).
int gvdbRunOn(GVdbJob& job, GVmysql* conn, const std::string& statement, std::mutex& lock) {
  GVdbFuncSet* f = job.ci.f;
  if (f->mysql_query(conn, statement.c_str()) == 0) return 0;
  // Several insert threads can fail at the same time, so job.error is tested and written under the
  // lock.
  std::lock_guard<std::mutex> hold(lock);
  gvTermPrintf("%s err: %u - %s\n", job.ci.type, gvdbErrnoOf(f, conn), gvdbErrorOf(f, conn));
  if (job.error.empty()) {
    char text[320];
    snprintf(text, sizeof text, "%u - %.300s", gvdbErrnoOf(f, conn), gvdbErrorOf(f, conn));
    job.error = text;
  }
  return 5576;
}

// Worker: the node rows, chunk by chunk in order, on the job's connection in one transaction
// that commits only once every chunk was stored. One connection: rows sent side by side over
// several would be stored interleaved, and a load reads them in stored order.
int gvdbInsertChunks(GVdbJob& job, GVdbSaveState& st) {
  std::mutex lock;
  if (gvdbRunOn(job, job.conn, "START TRANSACTION", lock) != 0) return 5576;
  int rc = 0;
  long long stored = 0;
  std::string s;
  for (const GVdbChunk& chunk : st.chunks) {
    if (job.cancel.load()) {
      job.error = "stopped";
      rc = 5655;
      break;
    }
    s = gvdbInsertStatement(st.nodeTable.c_str(), st.rows, chunk);
    if ((rc = gvdbRunOn(job, job.conn, s, lock)) != 0) break;
    if (job.ci.affectedRows) {
      unsigned long long n = job.ci.affectedRows(job.conn);
      if (n != (unsigned long long)chunk.rows) {
        char text[128];
        snprintf(text, sizeof text, "%llu of %zu rows stored by one INSERT", n, chunk.rows);
        if (job.error.empty()) job.error = text;
        rc = 5656;
        break;
      }
    }
    stored += (long long)chunk.rows;
    job.done.fetch_add((long long)chunk.rows);
  }
  // All or none: the commit follows only a complete set of rows.
  if (rc == 0) rc = gvdbRunOn(job, job.conn, "COMMIT", lock);
  else gvdbRunOn(job, job.conn, "ROLLBACK", lock);
  st.rowsStored = rc == 0 ? stored : 0;
  return rc;
}

// The channel map's entries: "i,channel,track,'attribute',0,0,i" from 1.
void gvdbSaveChMap(GVdata* data, GVdbSaveState* st) {
  const GVchMap& m = data->io.channels.map;
  if (!m.entries) return;
  for (int i = 0; i < m.count && i < kGVchMapMax; i++) {
    const GVchMapEntry& e = m.entries[i];
    char head[64], tail[64];
    snprintf(head, sizeof head, "%d,%d,%d", i + 1, e.channelId, e.track);
    snprintf(tail, sizeof tail, "0,0,%d", i + 1);
    st->chMapRows.push_back(GVdbTextRow{head, {e.attribute ? e.attribute : ""}, tail});
  }
}

// A small table's row as the values of an INSERT, texts quoted.
std::string gvdbInsertValues(const GVdbTextRow& r) {
  std::string v = r.head;
  for (const std::string& t : r.texts) {
    std::string q(t.size() * 2 + 3, '\0');
    gvdbQuoteText(nullptr, t.c_str(), &q[0], q.size());
    v += ',';
    v += q.c_str();
  }
  if (!r.tail.empty()) v += ',' + r.tail;
  return v;
}

// Worker: rows of a small table in multi-row statements of at most a chunk's size.
int gvdbInsertSmall(GVdbJob& job, const char* table, const std::vector<GVdbTextRow>& rows) {
  std::string s;
  for (size_t i = 0; i < rows.size(); i++) {
    if (s.empty()) s = "INSERT INTO " + gvdbIdentText(table) + " VALUES";
    else s += ',';
    s += '(' + gvdbInsertValues(rows[i]) + ')';
    if (s.size() > (size_t)kGVdbChunkMax || i + 1 == rows.size()) {
      int rc = gvdbWorkerRun(job, s.c_str());
      if (rc != 0) return rc;
      s.clear();
    }
  }
  return 0;
}

// Worker: the first refusal of local infile, said once; every later row goes as INSERT.
bool gvdbLoadDataFallsBack(GVdbJob& job, GVdbSaveState& st, unsigned err, const std::string& text) {
  if (!gvdbLoadDataRefused(err)) return false;
  st.insertOnly = true;
  gvTermPrintf("warn 5668 - DB server %.64s takes no LOAD DATA LOCAL INFILE (%u - %.160s): rows go as INSERT "
               "statements\n",
               job.ci.addr, err, text.c_str());
  return true;
}

// Worker: a failed LOAD DATA kept as the job's error (the first one wins).
int gvdbLoadDataFailed(GVdbJob& job, unsigned err, const std::string& text) {
  gvTermPrintf("%s err: %u - %.300s\n", job.ci.type, err, text.c_str());
  if (job.error.empty()) {
    char t[320];
    snprintf(t, sizeof t, "%u - %.300s", err, text.c_str());
    job.error = t;
  }
  return 5576;
}

// Worker: the server's count of what one LOAD DATA stored, against the rows sent. Warnings mean
// the server read a row other than it was written (a short or long line): the save fails.
int gvdbLoadDataCheck(GVdbJob& job, size_t sent) {
  GVdbFuncSet* f = job.ci.f;
  unsigned long long stored = job.ci.affectedRows ? job.ci.affectedRows(job.conn) : (unsigned long long)sent;
  unsigned warnings = f->mysql_warning_count ? f->mysql_warning_count(job.conn) : 0;
  if (stored == (unsigned long long)sent && warnings == 0) return 0;
  char text[160];
  snprintf(text, sizeof text, "%llu of %zu rows stored by LOAD DATA, %u warnings", stored, sent, warnings);
  gvTermPrintf("err 5669 - %s\n", text);
  if (job.error.empty()) job.error = text;
  return 5669;
}

// Worker: a small table's rows as one LOAD DATA, texts escaped. 0, an error, or -1 when the
// server refused local infile (nothing stored).
int gvdbLoadSmall(GVdbJob& job, GVdbSaveState& st, const char* table, const std::vector<GVdbTextRow>& rows) {
  std::string data;
  for (const GVdbTextRow& r : rows) {
    data += r.head;
    for (const std::string& t : r.texts) {
      data += ',';
      gvdbLoadDataText(&data, t.data(), t.size());
    }
    if (!r.tail.empty()) data += ',' + r.tail;
    data += '\n';
  }
  size_t at = 0;
  GVdbInfileRead read = [&](char* to, size_t size) {
    size_t n = data.size() - at < size ? data.size() - at : size;
    memcpy(to, data.data() + at, n);
    at += n;
    return n;
  };
  std::string cols;
  std::string why;
  unsigned err = gvdbLoadDataRun(job.ci.f, job.conn, gvdbLoadDataStatement(table, cols, ""), read, &why);
  if (err != 0) return gvdbLoadDataFallsBack(job, st, err, why) ? -1 : gvdbLoadDataFailed(job, err, why);
  return gvdbLoadDataCheck(job, rows.size());
}

// The fields of a row: field k of rows.text[from, to) is [start[k], start[k+1]-1).
template <typename Each>
inline void gvdbEachField(const char* p, const char* end, Each each) {
  int k = 0;
  const char* s = p;
  for (; p < end; p++) {
    if (*p != ',') continue;
    each(k++, s, (size_t)(p - s));
    s = p + 1;
  }
  each(k, s, (size_t)(end - s));
}

// Worker: which node columns hold the same text in every row (1) and which vary (0); rows in
// parts on a few threads (the text is ours, no scene is read).
std::vector<char> gvdbSameColumns(const GVdbSceneRows& rows, size_t columns) {
  std::vector<char> same(columns, 0);
  size_t count = rows.count();
  if (count < 2) return same;
  std::vector<std::pair<const char*, size_t>> first(columns, {nullptr, 0});
  size_t fields = 0;
  gvdbEachField(rows.text.data(), rows.text.data() + rows.offset[1], [&](int k, const char* s, size_t n) {
    if ((size_t)k < columns) first[(size_t)k] = {s, n};
    fields++;
  });
  if (fields != columns) return same;  // not a row of this table: every column is sent
  const int parts = count >= 65536 ? 4 : 1;
  std::vector<std::vector<char>> part((size_t)parts, std::vector<char>(columns, 1));
  auto scan = [&](int w) {
    std::vector<char>& mine = part[(size_t)w];
    for (size_t i = count * (size_t)w / parts; i < count * (size_t)(w + 1) / parts; i++) {
      gvdbEachField(rows.text.data() + rows.offset[i], rows.text.data() + rows.offset[i + 1],
                    [&](int k, const char* s, size_t n) {
                      if ((size_t)k >= columns) return;
                      const auto& f = first[(size_t)k];
                      if (mine[(size_t)k] && (n != f.second || memcmp(s, f.first, n) != 0)) mine[(size_t)k] = 0;
                    });
    }
  };
  std::vector<std::thread> helpers;
  for (int w = 1; w < parts; w++) helpers.emplace_back(scan, w);
  scan(0);
  for (std::thread& t : helpers) t.join();
  for (size_t k = 0; k < columns; k++) {
    same[k] = 1;
    for (const auto& p : part) same[k] = same[k] && p[k];
  }
  return same;
}

// A number of our own row writer, fit to stand in a statement: digits, sign, point, exponent.
bool gvdbPlainNumber(const char* s, size_t n) {
  if (n == 0 || n > 40) return false;
  for (size_t i = 0; i < n; i++)
    if (!strchr("0123456789+-.eE", s[i]) || s[i] == '\0') return false;
  return true;
}

// Worker: the node rows as one LOAD DATA on the job's connection in a transaction of its own,
// committed only when the server stored every row. 0, an error, or -1 when the server refused
// local infile (nothing stored, the transaction rolled back).
int gvdbLoadNodeRows(GVdbJob& job, GVdbSaveState& st) {
  const std::vector<GVdbColumn>& defs = gvdbNodeColumnDefs();
  const size_t columns = defs.size();
  std::vector<char> same = gvdbSameColumns(st.rows, columns);
  same[0] = 0;  // at least one column per line
  // A column of one value is given once: `col`=value, a real as a float literal (read as the
  // text would be), and left out of the lines.
  std::string cols, sets;
  if (st.rows.count() > 0) {
    const char* row0 = st.rows.text.data();
    gvdbEachField(row0, row0 + st.rows.offset[1], [&](int k, const char* s, size_t n) {
      if ((size_t)k >= columns) return;
      if (same[(size_t)k] && !gvdbPlainNumber(s, n)) same[(size_t)k] = 0;
      std::string& to = same[(size_t)k] ? sets : cols;
      if (!to.empty()) to += ',';
      to += gvdbIdentText(defs[(size_t)k].name.c_str());
      if (!same[(size_t)k]) return;
      to += '=';
      to.append(s, n);
      if (defs[(size_t)k].real && !memchr(s, 'e', n) && !memchr(s, 'E', n)) to += "e0";
    });
  }
  if (cols.empty())
    for (const GVdbColumn& c : defs) cols += (cols.empty() ? "" : ",") + gvdbIdentText(c.name.c_str());
  bool all = sets.empty();

  // The lines, made as the client asks for them: rows in order, the varying fields only.
  size_t next = 0, at = 0;
  std::string pending;
  GVdbInfileRead read = [&](char* to, size_t size) -> size_t {
    size_t n = 0;
    while (n < size) {
      if (at < pending.size()) {
        size_t k = pending.size() - at < size - n ? pending.size() - at : size - n;
        memcpy(to + n, pending.data() + at, k);
        at += k;
        n += k;
        continue;
      }
      if (job.cancel.load()) return (size_t)-1;
      if (next >= st.rows.count()) break;
      pending.clear();
      at = 0;
      size_t batch = 0;
      for (; next < st.rows.count() && batch < 512; next++, batch++) {
        const char* p = st.rows.text.data() + st.rows.offset[next];
        const char* e = st.rows.text.data() + st.rows.offset[next + 1];
        if (all) {
          pending.append(p, (size_t)(e - p));
        } else {
          bool firstField = true;
          gvdbEachField(p, e, [&](int k, const char* s, size_t len) {
            if ((size_t)k < columns && same[(size_t)k]) return;
            if (!firstField) pending += ',';
            pending.append(s, len);
            firstField = false;
          });
        }
        pending += '\n';
      }
      job.done.fetch_add((long long)batch);
    }
    return n;
  };

  std::mutex lock;
  if (gvdbRunOn(job, job.conn, "START TRANSACTION", lock) != 0) return 5576;
  std::string why;
  unsigned err =
      gvdbLoadDataRun(job.ci.f, job.conn, gvdbLoadDataStatement(st.nodeTable.c_str(), cols, sets), read, &why);
  int rc = 0;
  if (err != 0) {
    job.ci.f->mysql_query(job.conn, "ROLLBACK");
    if (gvdbLoadDataFallsBack(job, st, err, why)) {
      job.done.store(0);
      return -1;
    }
    return gvdbLoadDataFailed(job, err, why);
  }
  rc = gvdbLoadDataCheck(job, st.rows.count());
  if (rc == 0 && job.cancel.load()) {
    job.error = "stopped";
    rc = 5655;
  }
  if (rc != 0) {
    job.ci.f->mysql_query(job.conn, "ROLLBACK");
    return rc;
  }
  rc = gvdbRunOn(job, job.conn, "COMMIT", lock);
  st.rowsStored = rc == 0 ? (long long)st.rows.count() : 0;
  return rc;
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
  if (!job.ci.f->mysql_set_local_infile_handler) {
    st.insertOnly = true;
    gvTermWrite("warn 5668 - the DB client library has no local-infile handler: rows go as INSERT statements\n");
  }
  // Rows by LOAD DATA until the server refuses it; from then on (and without it) by INSERT.
  auto small = [&](const char* table, const std::vector<GVdbTextRow>& rows) {
    if (rows.empty()) return 0;
    int r = st.insertOnly ? -1 : gvdbLoadSmall(job, st, table, rows);
    return r == -1 ? gvdbInsertSmall(job, table, rows) : r;
  };
  if ((rc = small(kGVdbTagTable, st.tagRows)) != 0) return rc;
  if ((rc = small(kGVdbChMapTable, st.chMapRows)) != 0) return rc;
  rc = st.insertOnly ? -1 : gvdbLoadNodeRows(job, st);
  if (rc == -1) rc = gvdbInsertChunks(job, st);
  if (rc != 0) return rc;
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
  // The description is memory that has to be freed here. A null one gives an empty column list,
  // and free accepts null.
  char* desc = gvdbGetFieldsDesc(code, data);
  std::string s = desc ? desc : "";
  free(desc);
  return s;
}

// Keeps a half loaded scene from being saved and a second job from being started. It posts the
// reason itself, so callers need only return.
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
  // Takes a snapshot: once the rows are formatted the worker needs only this state, and the scene
  // may be edited again. Null means that the scene could not be walked.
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
  // The prefix and six fields of two digits make 16 characters, which fits the buffer. The fields
  // run from year to second, so the names sort by time within a century.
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

// Changes the stored rows only; the scene follows when a load update is run. Text that
// gvdbParseSet refuses never reaches the server.
int gvdbUpdateSet(const char* text, GVdata* data) {
  data = gvData(data);
  std::string clause, why;
  if (!gvdbParseSet(text, &clause, &why)) {
    gvPostMsgf(data, kGVmsgLevelConsole, "err 5640 - SET refused: %.120s", why.c_str());
    return 5640;
  }
  return gvdbActiveUpdate(data, clause);
}

// Adds to the stored selection and clears nothing: "type=5" sets selected to 1 on the matching
// rows and leaves the others as they are.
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
