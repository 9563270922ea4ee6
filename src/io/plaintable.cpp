// [SECTION] Attributes
// [SECTION] Columns
// [SECTION] The mapping: defaults, the mapping file, the printed summary
// [SECTION] Values, record ids, trees and tags
// [SECTION] Rows into the scene (main thread)
// [SECTION] The loader thread's half
//
// The worker does everything that needs the whole table (column statistics, the mapping, the
// scaled values, record ids, the creation order of trees, the tag records); the main thread only
// makes the nodes and stores values into them. Positions scaled to the main grid are kept as
// fractions 0..1 until then: the grid is main-thread state.
#include "io/plaintable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cmath>
#include <cfloat>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "io/csvread.h"
#include "io/io.h"
#include "io/jsonread.h"
#include "io/noderow.h"
#include "io/parallel.h"
#include "io/plaintable_internal.h"
#include "io/tablekey.h"
#include "render/textbox_data.h"
#include "scene/idmap.h"
#include "scene/node.h"
#include "scene/nodechunk.h"
#include "scene/tree.h"


// ------------------------------------------------------------------------------------------------
// [SECTION] The loader thread's half
// ------------------------------------------------------------------------------------------------

static std::atomic<bool> gPlainBuildNodes{true};
void gvPlainTableBuildNodes(bool built) { gPlainBuildNodes.store(built, std::memory_order_relaxed); }

static bool gvCancelledLoad(GVdata* data) { return data->io.files.cancel.load(std::memory_order_acquire); }


// Opened as a mapping file: the table beside it (NAME.csv, else NAME.tsv, NAME.json, ...).
static int gvOpenTableOfMapping(GVdata* data, const std::string& mapPath, std::string* tablePath) {
  std::string base = mapPath;
  if (gvEndsWithNoCase(base, ".map.csv")) base.resize(base.size() - 8);
  for (const char* ext : {".csv", ".tsv", ".json", ".ndjson", ".jsonl"}) {
    std::string p = base + ext;
    int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      *tablePath = p;
      return fd;
    }
    close(fd);  // only a regular file: a pipe here would stop the load until someone writes to it
  }
  gvPostMsgf(data, kGVmsgLevelError, "err 4962 - no table beside the mapping file: %.200s", mapPath.c_str());
  return -1;
}

namespace {
struct GVfdHolder {
  int fd = -1;
  ~GVfdHolder() {
    if (fd >= 0) close(fd);
  }
};
}  // namespace

// The CSV or TSV text whole into the reader's store; false when the load was stopped.
static bool gvPlainReadCsv(GVdata* data, const std::string& path, const std::string& name, char* block, int n,
                           int cap, long long sizeHint, const GVplainReadFn& readMore, GVfaultLog* log,
                           GVcsvReader* out) {
  GVcsvReader& csv = *out;
  csv.keepAt = true;
  int bom = gvByteOrderMark(block, n);
  csv.sep = gvEndsWithNoCase(path, ".tsv") ? '\t' : gvCsvGuessSeparator(block + bom, (size_t)(n - bom));
  csv.onFault = gvReportFault;
  csv.user = log;
  gvTermPrintf("CSV plain table (%s separated)\n", csv.sep == '\t' ? "tab" : "comma");
  if (sizeHint > n && n > 0) {
    // Room for the whole store at once, estimated from the first block: no copies while it grows.
    long long marks = 1;
    for (int i = 0; i < n; i++) marks += block[i] == csv.sep || block[i] == '\n';
    double scale = (double)sizeHint / (double)n;
    csv.text.reserve((size_t)(sizeHint + sizeHint / 8 + 4096));
    csv.cell.reserve((size_t)((double)marks * scale * 1.05) + 1024);
  }
  long long blocks = 0;
  const int jobs = std::max(1, std::min(kGVworkersMax, gvWorkerCount()));
  for (;;) {
    size_t at = 0;
    while (csv.columns <= 0 && at < (size_t)n) {  // the header alone first: the parts need its width
      const void* lf = memchr(block + at, '\n', (size_t)n - at);
      size_t to = lf ? (size_t)(static_cast<const char*>(lf) - block) + 1 : (size_t)n;
      gvCsvFeed(&csv, block + at, to - at);
      at = to;
    }
    gvCsvFeedParts(&csv, block + at, (size_t)n - at, jobs);
    // A long table says how far it got, a whole line every few blocks.
    if (++blocks % kGVplainProgressBlocks == 0)
      gvTermPrintf("table %.120s: %lld rows read\n", name.c_str(), csv.kept - 1);
    if (n < cap) break;
    n = readMore(block, cap);
    if (n < 0) {
      if (gvCancelledLoad(data)) return false;
      break;  // the loader reports the read failure; what was read is kept
    }
    if (n == 0) break;
  }
  if (gvCancelledLoad(data)) return false;
  gvCsvFinish(&csv);
  return true;
}

namespace {
void gvReportJsonFault(void* user, int, long long record, long long line, long long column, const char* what) {
  GVfaultLog* log = static_cast<GVfaultLog*>(user);
  if (++log->shown > kGVplainFaultLines) return;
  gvPostMsgf(log->data, kGVmsgLevelError, "err 4942 - %.120s record %lld (line %lld, column %lld): %.100s, record skipped",
             log->name, record, line, column, what);
}
}  // namespace

// The JSON records whole into the same store as a CSV table's, with each record's place in the
// file; false (said why) when the file holds none or the load was stopped.
static bool gvPlainReadJson(GVdata* data, const std::string& name, bool lines, char* block, int n, int cap,
                            const GVplainReadFn& readMore, GVfaultLog* log, GVcsvReader* out,
                            std::vector<uint64_t>* offsets) {
  GVjsonReader json;
  json.lines = lines;
  json.onFault = gvReportJsonFault;
  json.user = log;
  gvTermPrintf("JSON records (%s)\n", lines ? "one a line" : "an array");
  const int jobs = std::max(1, std::min(kGVworkersMax, gvWorkerCount()));
  long long blocks = 0;
  for (;;) {
    gvJsonFeed(&json, block, (size_t)n, jobs);
    if (++blocks % kGVplainProgressBlocks == 0)
      gvTermPrintf("table %.120s: %lld records read\n", name.c_str(), json.kept);
    if (n < cap) break;
    n = readMore(block, cap);
    if (n < 0) {
      if (gvCancelledLoad(data)) return false;
      break;  // the loader reports the read failure; what was read is kept
    }
    if (n == 0) break;
  }
  if (gvCancelledLoad(data)) return false;
  gvJsonFinish(&json, out);
  const char* file = name.c_str();
  if (!json.notRecords.empty()) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4941 - %.120s is not a list of records: it holds %.120s, nothing loaded",
               file, json.notRecords.c_str());
    return false;
  }
  if (!json.unfinished.empty())
    gvPostMsgf(data, kGVmsgLevelError, "err 4943 - %.120s is cut short: %.100s; the records before it are read", file,
               json.unfinished.c_str());
  if (!json.trailing.empty())
    gvPostMsgf(data, kGVmsgLevelError, "warn 4944 - %.120s: text after the end of the array (%.40s) not read", file,
               json.trailing.c_str());
  if (json.missingCommas)
    gvPostMsgf(data, kGVmsgLevelError, "warn 4944 - %.120s: %lld records without a comma before them, read anyway", file,
               json.missingCommas);
  if (json.duplicates)
    gvPostMsgf(data, kGVmsgLevelError, "warn 4945 - %.120s: %lld records hold a key twice (first \"%.60s\"), the last "
               "value kept", file, json.duplicates, json.duplicateKey.c_str());
  if (json.cutValues)
    gvPostMsgf(data, kGVmsgLevelError, "warn 4946 - %.120s: %lld values over %d bytes cut (the first in \"%.60s\")", file,
               json.cutValues, kGVjsonValueMax, json.cutColumn.c_str());
  if (json.keysLeftOut)
    gvPostMsgf(data, kGVmsgLevelError, "warn 4947 - %.120s: %lld more keys than the %d columns kept, left out", file,
               json.keysLeftOut, out->columns);
  if (json.kept == 0) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4970 - table %.120s has no readable records (%lld skipped), nothing loaded",
               file, json.skipped);
    return false;
  }
  *offsets = std::move(json.offset);
  return true;
}

long long gvPlainTableLoad(GVdata* data, const std::string& pathIn, char* block, int n, int cap, long long sizeHint,
                           const GVplainReadFn& readMoreIn) {
  data = gvData(data);
  std::string path = pathIn;
  GVplainReadFn readMore = readMoreIn;
  GVfdHolder table;
  if (gvIsMappingHeader(block, (size_t)n)) {
    // The user opened the mapping: its table loads with it.
    table.fd = gvOpenTableOfMapping(data, pathIn, &path);
    if (table.fd < 0) return 0;
    gvPostMsgf(data, kGVmsgLevelStatus, "mapping %.120s: loading %.120s", gvFileNameOf(pathIn).c_str(),
               gvFileNameOf(path).c_str());
    int fd = table.fd;
    readMore = [fd, data](char* buf, int size) -> int {
      int got = 0;
      while (got < size) {
        if (gvCancelledLoad(data)) return -1;
        ssize_t r = read(fd, buf + got, (size_t)(size - got));
        if (r > 0) got += (int)r;
        else if (r < 0 && errno == EINTR) continue;
        else if (r < 0) return -1;
        else break;
      }
      return got;
    };
    n = readMore(block, cap);
    if (n < 0) return 0;
  }
  std::string name = gvFileNameOf(path);
  // The file as it is now: a row read back later compares with this (a change after it shows).
  struct stat tableInfo;
  bool known = table.fd >= 0 ? fstat(table.fd, &tableInfo) == 0 : stat(path.c_str(), &tableInfo) == 0;
  GVcsvReader csv;
  GVfaultLog log{name.c_str(), data};
  double T0 = gvosGetTime();
  std::vector<uint64_t> offsets;  // JSON: per row, its record's first byte in the file
  if (int json = gvPlainJsonExt(path.c_str())) {
    if (!gvPlainReadJson(data, name, json == kGVplainJsonLines, block, n, cap, readMore, &log, &csv, &offsets))
      return 0;
  } else if (!gvPlainReadCsv(data, path, name, block, n, cap, table.fd < 0 ? sizeHint : 0, readMore, &log, &csv)) {
    return 0;
  }
  if (log.shown > kGVplainFaultLines)
    gvPostMsgf(data, kGVmsgLevelError, "err 4961 - %lld more rows of %.120s skipped", log.shown - kGVplainFaultLines,
               name.c_str());
  if (csv.kept == 0) {
    // Not even a header: nothing here is a table (the reader named a header it refused).
    gvPostMsgf(data, kGVmsgLevelError, "err 4977 - unknown data type, no header line could be read: %.200s",
               path.c_str());
    return 0;
  }
  if (csv.kept == 1) {
    if (csv.skipped > 0)
      gvPostMsgf(data, kGVmsgLevelError, "err 4970 - table %.120s has no readable rows under its header (%lld skipped), "
                 "nothing loaded", name.c_str(), csv.skipped);
    else
      gvPostMsgf(data, kGVmsgLevelError, "err 4970 - table %.120s has no rows under its header, nothing loaded",
                 name.c_str());
    return 0;
  }
  std::vector<GVplainColumn> cols((size_t)csv.columns);
  for (int c = 0; c < csv.columns; c++) {
    std::string_view v = gvTrim(gvCsvField(&csv, 0, c));
    cols[(size_t)c].name = v.empty() ? "column" + std::to_string(c + 1) : std::string(v);
  }
  const long long rows = csv.kept - 1;
  double tRead = gvosGetTime() - T0;
  GVstatsJob job{&csv, &cols, rows, std::max(1, std::min(csv.columns, gvWorkerCount()))};
  gvParallelRun(job.jobs, gvColumnStats, &job);
  for (GVplainColumn& col : cols) gvClassifyColumn(col, rows);
  std::vector<std::pair<int, std::string>> skipped;  // columns the default mapping leaves out, and why

  double tColumns = gvosGetTime() - T0;
  // The mapping: the user's file when there is one, else the defaults, written for the user.
  std::string mapPath = gvPlainMapPath(path);
  std::vector<GVplainMap> maps;
  std::string mapText;
  std::string source;
  struct stat mapInfo;
  if (lstat(mapPath.c_str(), &mapInfo) == 0 || errno != ENOENT) {
    // The user's mapping: one that cannot be read loads nothing (a reload keeps the pins it has).
    if (!gvReadSmallFile(mapPath, &mapText)) {
      gvPostMsgf(data, kGVmsgLevelError, "err 4969 - mapping file not readable: %.200s (%s)", mapPath.c_str(),
                 strerror(errno));
      gvPostMsgf(data, kGVmsgLevelError, "err 4969 - table %.120s not loaded, the scene is kept", name.c_str());
      return 0;
    }
    if (!gvReadMapping(data, mapPath, mapText, cols, &maps)) {
      gvPostMsgf(data, kGVmsgLevelError, "err 4969 - table %.120s not loaded, the scene is kept", name.c_str());
      return 0;
    }
    source = "from " + gvFileNameOf(mapPath);
  } else {
    maps = gvDefaultMapping(cols, &skipped);
    source = "by default";
    if (gvWriteMappingFile(data, mapPath, cols, maps)) source += ", written to " + gvFileNameOf(mapPath);
  }
  gvPrintMapping(data, name, cols, maps, source.c_str(), skipped);

  auto L = std::make_shared<GVplainLoad>();
  L->path = path;
  char real[PATH_MAX];
  L->key = realpath(path.c_str(), real) ? real : path;
  L->name = name;
  L->tableId = gvPlainTableId(path.c_str());
  L->rows = rows;
  L->file = std::make_shared<GVtableFile>();
  L->file->kind = gvPlainJsonExt(path.c_str()) ? kGVtableJson : kGVtableCsv;
  L->file->path = path;
  L->file->name = name;
  L->file->tableId = L->tableId;
  L->file->sep = csv.sep;
  if (known) {
    L->file->size = (long long)tableInfo.st_size;
    L->file->mtimeNs = (long long)tableInfo.st_mtim.tv_sec * 1000000000LL + tableInfo.st_mtim.tv_nsec;
  }
  for (const GVplainColumn& col : cols) L->file->columns.push_back(col.name);
  if (L->file->kind == kGVtableJson) L->rowAt = std::move(offsets);  // each record's object
  else if (csv.recordAt.size() == (size_t)csv.kept) L->rowAt.assign(csv.recordAt.begin() + 1, csv.recordAt.end());
  std::vector<uint64_t>().swap(csv.recordAt);
  if (!gvPlainPrepare(data, csv, cols, maps, L.get())) return 0;
  gvTermPrintf("table read %.3f s, columns %.3f s, values %.3f s\n", tRead, tColumns - tRead,
               gvosGetTime() - T0 - tColumns);
  cols.clear();

  // Groups first, then the rows in batches, then the end of the table.
  auto post = [&](int part, size_t from, size_t to) {
    GVloadStepEvent ev;
    ev.step = kGVloadStepTable;
    ev.table = L;
    ev.part = part;
    ev.from = from;
    ev.to = to;
    return gvPostLoadStep(data, std::move(ev));
  };
  // Pins built here for every batch; the lists are sized before the first post and each batch's
  // entries written before its own post, so the main thread reads only what was handed over.
  const bool build = gPlainBuildNodes.load(std::memory_order_relaxed);
  if (build) {
    L->chunk.assign((L->order.size() + kGVplainBatchRows - 1) / kGVplainBatchRows, nullptr);
    L->built.assign(L->order.size(), nullptr);
  }
  bool posted = post(kGVplainPartGroups, 0, 0);
  for (size_t from = 0; posted && from < L->order.size(); from += kGVplainBatchRows) {
    size_t to = std::min(L->order.size(), from + (size_t)kGVplainBatchRows);
    if (gvCancelledLoad(data)) return rows;
    GVnodeChunk* chunk = nullptr;
    if (build) {
      chunk = gvNodeChunkNew((int)(to - from), nullptr);  // null: this batch's pins are made there
      L->chunk[from / (size_t)kGVplainBatchRows] = chunk;
    }
    gvPlainMakeTags(csv, L.get(), from, to, chunk);
    posted = post(kGVplainPartRows, from, to);
  }
  if (posted) posted = post(kGVplainPartEnd, 0, 0);
  if (!posted) gvTermWrite("err 4979 - rows not handed to the main thread, load incomplete\n");
  return rows;
}

// The table's axes stand on the grid where its pins do; the key replaces the last table's.
static void gvPlaceKey(GVdata* data, GVplainLoad* L) {
  if (!L->tableKey) {
    data->io.files.tableKey.reset();
    return;
  }
  GVtableKey& k = *L->tableKey;
  GVgridSpan grid = gvGridSpan(data);
  GVnode* g = data->map.roots && data->map.nodeRootCount > kGVrootGrid ? data->map.roots[kGVrootGrid] : nullptr;
  for (int i = 0; i < 3; i++) {
    GVtableAxis& ax = k.axis[i];
    if (ax.grid || !ax.on) {
      ax.lo = grid.lo[i];
      ax.hi = grid.hi[i];
    }
    // Roots stand at the grid's scale times their place (as the drawing puts them).
    float s = g && g->type == kGVnodeTypeGrid ? g->scale[i] : 1.0f;
    ax.lo *= s;
    ax.hi *= s;
    k.boxLo[i] = std::min(ax.lo, ax.hi);
    k.boxHi[i] = std::max(ax.lo, ax.hi);
  }
  data->io.files.tableKey = L->tableKey;
}

void gvPlainTableStep(GVdata* data, GVloadStepEvent& ev) {
  data = gvData(data);
  GVplainLoad* L = ev.table.get();
  if (!L) return;
  switch (ev.part) {
    case kGVplainPartGroups: gvApplyGroups(data, L); break;
    case kGVplainPartRows: gvApplyRows(data, L, ev.from, std::min(ev.to, L->order.size())); break;
    case kGVplainPartEnd:
      if (!gvTableEntry(data, L)) break;  // superseded: the later load reports
      if (L->firstRoot) gvSetActiveNode(L->firstRoot, data);
      gvPlaceKey(data, L);
      gvPostMsgf(data, kGVmsgLevelStatus, "table %.120s: %lld pins", L->name.c_str(), L->made);
      if (L->failed)
        gvPostMsgf(data, kGVmsgLevelError, "err 4968 - %lld rows of %.120s made no pin (capacity or memory)", L->failed,
                   L->name.c_str());
      break;
    default: break;
  }
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Rows read back
// ------------------------------------------------------------------------------------------------

bool gvPlainRowOf(GVdata* data, const GVnode* node, std::shared_ptr<const GVtableFile>* file, uint64_t* at) {
  data = gvData(data);
  if (!data || !node || !data->io.files.plainTables || node->table_id == 0) return false;
  const GVplainTables& t = *data->io.files.plainTables;
  for (size_t e = t.list.size(); e-- > 0;) {
    const GVplainTables::Entry& entry = t.list[e];
    if (!entry.file || entry.file->tableId != node->table_id || entry.at.size() != entry.ids.size()) continue;
    // Ids only grow as pins are made, so the list is in order; a list that is not is searched through.
    auto it = std::lower_bound(entry.ids.begin(), entry.ids.end(), node->id);
    size_t k = (size_t)(it - entry.ids.begin());
    if (k >= entry.ids.size() || entry.ids[k] != node->id) {
      k = (size_t)(std::find(entry.ids.begin(), entry.ids.end(), node->id) - entry.ids.begin());
      if (k >= entry.ids.size()) continue;
    }
    if (entry.at[k] == kGVrowNone) return false;
    *file = entry.file;
    *at = entry.at[k];
    return true;
  }
  return false;
}

bool gvPlainLastTable(GVdata* data, std::shared_ptr<const GVtableFile>* file, const std::vector<int>** ids,
                      const std::vector<uint64_t>** at) {
  data = gvData(data);
  if (!data || !data->io.files.plainTables) return false;
  const GVplainTables& t = *data->io.files.plainTables;
  const GVplainTables::Entry* best = nullptr;
  for (const GVplainTables::Entry& e : t.list)
    if (e.file && !e.ids.empty() && e.at.size() == e.ids.size() && (!best || e.serial > best->serial)) best = &e;
  if (!best) return false;
  *file = best->file;
  *ids = &best->ids;
  *at = &best->at;
  return true;
}
