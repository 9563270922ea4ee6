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
#include "io/tablekey.h"
#include "render/textbox_data.h"
#include "scene/idmap.h"
#include "scene/node.h"
#include "scene/nodechunk.h"
#include "scene/tree.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Attributes
// ------------------------------------------------------------------------------------------------

namespace {
enum : int { kAttrFloat, kAttrByte, kAttrInt, kAttrTitle, kAttrRecord, kAttrParent, kAttrGroup };
// Default target of each attribute: the main grid's extent on one axis, a fixed range, or the
// value as it stands.
enum : int { kToGridX, kToGridY, kToGridZ, kToRange, kToRaw, kToPalette, kToText };

struct GVplainAttr {
  const char* name;
  int kind;
  size_t offset;  // into GVnode
  int target;
  float lo, hi;   // kToRange
};

#define GV_F(name, field, k, target, lo, hi) {name, kAttrFloat, offsetof(GVnode, field) + (k) * sizeof(float), target, lo, hi}
#define GV_I(name, field, target) {name, kAttrInt, offsetof(GVnode, field), target, 0, 0}
#define GV_B(name, field, k, target, lo, hi) {name, kAttrByte, offsetof(GVnode, field) + (k), target, lo, hi}
#define GV_T(name, kind) {name, kind, 0, kToText, 0, 0}
// The channel maps' attribute names, then the table's own four.
const GVplainAttr kGVplainAttrs[] = {
    GV_F("translate_x", translate, 0, kToGridX, 0, 0),   GV_F("translate_y", translate, 1, kToGridY, 0, 0),
    GV_F("translate_z", translate, 2, kToGridZ, 0, 0),   GV_F("rotate_x", rotate, 0, kToRange, 0, 180),
    GV_F("rotate_y", rotate, 1, kToRange, 0, 360),       GV_F("rotate_z", rotate, 2, kToRange, -180, 180),
    GV_F("scale_x", scale, 0, kToRange, 0.2f, 3),        GV_F("scale_y", scale, 1, kToRange, 0.2f, 3),
    GV_F("scale_z", scale, 2, kToRange, 0.2f, 3),        GV_F("tag_offset_x", tag_offset, 0, kToRaw, 0, 0),
    GV_F("tag_offset_y", tag_offset, 1, kToRaw, 0, 0),   GV_F("tag_offset_z", tag_offset, 2, kToRaw, 0, 0),
    GV_F("translate_rate_x", translate_rate, 0, kToRaw, 0, 0),
    GV_F("translate_rate_y", translate_rate, 1, kToRaw, 0, 0),
    GV_F("translate_rate_z", translate_rate, 2, kToRaw, 0, 0),
    GV_F("rotate_rate_x", rotate_rate, 0, kToRaw, 0, 0), GV_F("rotate_rate_y", rotate_rate, 1, kToRaw, 0, 0),
    GV_F("rotate_rate_z", rotate_rate, 2, kToRaw, 0, 0), GV_F("scale_rate_x", scale_rate, 0, kToRaw, 0, 0),
    GV_F("scale_rate_y", scale_rate, 1, kToRaw, 0, 0),   GV_F("scale_rate_z", scale_rate, 2, kToRaw, 0, 0),
    GV_F("ratio", ratio, 0, kToRange, 0.05f, 1),         GV_F("color_shift", color_shift, 0, kToRaw, 0, 0),
    GV_F("lineWidth", line_width, 0, kToRaw, 0, 0),      GV_F("pointSize", point_size, 0, kToRaw, 0, 0),
    GV_B("color_r", color, 0, kToRange, 0, 255),         GV_B("color_g", color, 1, kToRange, 0, 255),
    GV_B("color_b", color, 2, kToRange, 0, 255),         GV_B("color_a", color, 3, kToRange, 0, 255),
    GV_B("hide", hide, 0, kToRaw, 0, 0),                 GV_I("geometry", geometry, kToRaw),
    GV_I("topo", topo, kToRaw),                          GV_I("facet", facet, kToRaw),
    GV_I("color_index", color_index, kToPalette),        GV_I("texture_id", texture_id, kToRaw),
    GV_I("tag_mode", tag_mode, kToRaw),                  GV_I("selected", selected, kToRaw),
    GV_I("shader", shader, kToRaw),                      GV_I("average", average, kToRaw),
    GV_I("interval", samples, kToRaw),
    GV_T("title", kAttrTitle),                           GV_T("record_id", kAttrRecord),
    GV_T("parent", kAttrParent),                         GV_T("group", kAttrGroup),
};
#undef GV_F
#undef GV_I
#undef GV_B
#undef GV_T
constexpr int kGVplainAttrCount = (int)(sizeof kGVplainAttrs / sizeof kGVplainAttrs[0]);

int gvAttrIndex(const char* name) {
  for (int i = 0; i < kGVplainAttrCount; i++)
    if (strcmp(kGVplainAttrs[i].name, name) == 0) return i;
  return -1;
}
}  // namespace

int gvPlainAttribute(const char* name) { return name ? gvAttrIndex(name) : -1; }

static bool gvEndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (tolower((unsigned char)s[s.size() - n + i]) != tolower((unsigned char)tail[i])) return false;
  return true;
}

bool gvPlainTableExt(const char* path) {
  if (!path) return false;
  std::string p(path);
  return gvEndsWithNoCase(p, ".csv") || gvEndsWithNoCase(p, ".tsv");
}

int gvPlainJsonExt(const char* path) {
  if (!path) return 0;
  std::string p(path);
  if (gvEndsWithNoCase(p, ".json")) return kGVplainJsonArray;
  return gvEndsWithNoCase(p, ".ndjson") || gvEndsWithNoCase(p, ".jsonl") ? kGVplainJsonLines : 0;
}

std::string gvPlainMapPath(const std::string& tablePath) {
  std::string base = tablePath;
  for (const char* ext : {".csv", ".tsv", ".json", ".ndjson", ".jsonl"})
    if (gvEndsWithNoCase(base, ext)) {
      base.resize(base.size() - strlen(ext));
      break;
    }
  return base + ".map.csv";
}

int gvPlainTableId(const char* path) {
  const char* name = path ? path : "";
  const char* slash = strrchr(name, '/');
  if (slash) name = slash + 1;
  uint32_t h = 2166136261u;  // FNV-1a of the file name
  for (const char* c = name; *c; c++) h = (h ^ (unsigned char)*c) * 16777619u;
  int id = (int)(h & 0x3FFFFFFF) + 1;  // positive: integer columns are written unsigned
  if (id >= kGVtableIdGitvizFirst && id <= kGVtableIdGitvizLast) id = kGVtableIdGitvizLast + 1;
  return id;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Columns
// ------------------------------------------------------------------------------------------------

namespace {
std::string_view gvTrim(const char* s) {
  while (*s == ' ' || *s == '\t') s++;
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) n--;
  return std::string_view(s, n);
}

// A finite number filling the whole (trimmed) cell.
bool gvCellNumber(std::string_view v, double* out) {
  if (v.empty()) return false;
  const char* b = v.data();
  const char* e = b + v.size();
  if (*b == '+') b++;
  auto [end, ec] = std::from_chars(b, e, *out);
  return ec == std::errc() && end == e && std::isfinite(*out);
}

struct GVplainColumn {
  std::string name;
  long long numbers = 0, empty = 0, texts = 0;
  long long dates = 0;                  // cells read as dates or date-times
  double min = 0, max = 0;
  bool whole = true;                    // every number a whole number
  int unit = kGVunitNumber;             // kGVunitTime: seconds, its ticks read as dates
  long long unreadable = 0;             // cells of a date column that are no date (or of a number column, dates)
  const char* ident = nullptr;          // why the column names records rather than measures them
  std::vector<double> value;            // per row: the number, NaN when empty or not a number
  std::vector<uint8_t> dated;           // per row, once the column has a date: 1 where the cell is one
  std::vector<std::string> distinct;    // non-empty texts, up to kGVplainPaletteMax + 1
  // A numeric column: numbers (and dates) make at least four fifths of its non-empty cells.
  bool numeric() const { return numbers + dates > 0 && texts * 4 <= numbers + dates; }
  bool many() const { return distinct.size() > (size_t)kGVplainPaletteMax; }
};

struct GVplainMap {
  int column = -1;
  int attr = -1;
  int mode = kGVplainDefault;
  double lo = 0, hi = 0;                // kGVplainRange
  bool log = false;                     // the column's logarithm is what is scaled
  std::string why;                      // the default mapping's reason, for the printed mapping
};

struct GVstatsJob {
  const GVcsvReader* csv;
  std::vector<GVplainColumn>* cols;
  long long rows;
  int jobs;
};

void gvColumnStats(void* arg, int job) {
  GVstatsJob* s = static_cast<GVstatsJob*>(arg);
  int ncol = (int)s->cols->size();
  for (int c = job; c < ncol; c += s->jobs) {
    GVplainColumn& col = (*s->cols)[c];
    col.value.resize((size_t)s->rows);
    bool first = true;
    for (long long r = 0; r < s->rows; r++) {
      std::string_view v = gvTrim(gvCsvField(s->csv, r + 1, c));
      double x;
      if (v.empty()) {
        col.empty++;
        col.value[(size_t)r] = NAN;
        continue;
      }
      bool date = false;
      if (gvCellNumber(v, &x) || (date = gvParseTime(v, &x))) {
        if (date) {
          col.dates++;
          if (col.dated.empty()) col.dated.assign((size_t)s->rows, 0);
          col.dated[(size_t)r] = 1;
        } else {
          col.numbers++;
        }
        col.value[(size_t)r] = x;
        if (first || x < col.min) col.min = x;
        if (first || x > col.max) col.max = x;
        first = false;
        if (x != std::floor(x)) col.whole = false;
      } else {
        col.texts++;
        col.value[(size_t)r] = NAN;
      }
      if (!col.many()) {
        bool seen = false;
        for (const std::string& d : col.distinct)
          if (d.size() == v.size() && memcmp(d.data(), v.data(), v.size()) == 0) {
            seen = true;
            break;
          }
        if (!seen) col.distinct.emplace_back(v);
      }
    }
  }
}

// The words of a column's name in lower case: split at anything but letters and digits, and
// where a lower-case letter meets a capital ("stationId").
std::vector<std::string> gvNameWords(const std::string& name) {
  std::vector<std::string> words;
  std::string w;
  for (size_t i = 0; i < name.size(); i++) {
    unsigned char c = (unsigned char)name[i];
    bool alnum = isalnum(c) != 0;
    if (!alnum || (isupper(c) && i > 0 && islower((unsigned char)name[i - 1]))) {
      if (!w.empty()) words.push_back(w);
      w.clear();
    }
    if (alnum) w += (char)tolower(c);
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

bool gvNameHas(const std::vector<std::string>& words, std::initializer_list<const char*> any) {
  for (const std::string& w : words)
    for (const char* a : any)
      if (w == a) return true;
  return false;
}

// Which table axis a column's name asks for: 0 x (longitude), 1 y (latitude), 2 z (height), -1 none.
int gvNamedAxis(const std::string& name, const char** why = nullptr) {
  std::vector<std::string> w = gvNameWords(name);
  static const char* const kWhy[] = {"named like a longitude", "named like a latitude", "named like a height",
                                     "named like the x axis", "named like the y axis", "named like the z axis"};
  int k = -1;
  if (gvNameHas(w, {"longitude", "lon", "lng", "long"})) k = 0;
  else if (gvNameHas(w, {"latitude", "lat"})) k = 1;
  else if (gvNameHas(w, {"elevation", "altitude", "alt", "height", "depth", "elev"})) k = 2;
  else if (w.size() == 1 && (w[0] == "x" || w[0] == "y" || w[0] == "z")) k = 3 + (w[0][0] - 'x');
  if (why && k >= 0) *why = kWhy[k];
  return k < 0 ? -1 : k % 3;
}

// After the column pass: dates, times and identifiers told apart from measures.
void gvClassifyColumn(GVplainColumn& col, long long rows) {
  std::vector<std::string> words = gvNameWords(col.name);
  if (col.dates > 0) {
    // Mostly dates: the numbers in it are no dates; mostly numbers: the dates are no numbers.
    bool time = col.dates * 2 > col.numbers + col.dates;
    if (time) col.unit = kGVunitTime;
    bool first = true;
    for (long long r = 0; r < rows; r++) {
      double& x = col.value[(size_t)r];
      if (x != x) continue;
      if ((col.dated[(size_t)r] != 0) != time) {
        x = NAN;
        col.unreadable++;
        continue;
      }
      if (first || x < col.min) col.min = x;
      if (first || x > col.max) col.max = x;
      first = false;
    }
    if (time) col.numbers = 0, col.texts += col.unreadable;
    else col.dates = 0, col.texts += col.unreadable;
    std::vector<uint8_t>().swap(col.dated);
    return;
  }
  if (!col.numeric()) return;
  // Unix seconds in a column named like a time: 1973 to 2103.
  if (col.whole && col.min >= 1e8 && col.max <= 4.2e9 &&
      gvNameHas(words, {"time", "timestamp", "epoch", "unix", "date", "datetime", "created", "updated", "ts"})) {
    col.unit = kGVunitTime;
    return;
  }
  if (gvNameHas(words, {"id", "key", "code", "zip", "zipcode", "postal", "postcode", "fips", "iata", "icao", "phone",
                        "uid", "uuid", "ssn", "isbn"})) {
    col.ident = "named like an identifier";
    return;
  }
  // Whole numbers, unique in nine rows of ten, that count up closely (row numbers, serials) or
  // all have one width of five digits or more (codes): not measures. Unless the name says where
  // they go, or that they are years, days or hours (a time series counts up too).
  if (!col.whole || rows < 20 || col.numbers * 10 < rows * 9 || gvNamedAxis(col.name) >= 0) return;
  if (gvNameHas(words, {"year", "years", "yr", "month", "week", "day", "days", "hour", "minute", "second"})) return;
  std::vector<double> v;
  v.reserve((size_t)col.numbers);
  bool rising = true;
  double last = -INFINITY;
  int width = -1;
  bool oneWidth = true;
  for (double x : col.value) {
    if (x != x) continue;
    if (x < last) rising = false;
    last = x;
    int w = x == 0 ? 1 : (int)std::floor(std::log10(fabs(x))) + 1;
    if (width < 0) width = w;
    else if (w != width) oneWidth = false;
    v.push_back(x);
  }
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  size_t unique = 1;
  for (size_t i = 1; i < v.size(); i++) unique += v[i] != v[i - 1];
  bool close = rising && v.back() - v.front() < 10.0 * (double)unique;
  bool code = oneWidth && width >= 5;
  if ((close || code) && unique * 10 >= v.size() * 9) col.ident = "unique whole numbers, like an identifier";
}

// A positive column over more than three decades reads best on a log scale; so does one over
// more than two whose middle value lies in the lowest tenth of its range (incomes, populations),
// where a linear scale piles nearly every pin at one edge.
bool gvWantsLog(const GVplainColumn& col) {
  if (!col.numeric() || col.unit != kGVunitNumber || !(col.min > 0)) return false;
  double ratio = col.max / col.min;
  if (ratio > 1000.0) return true;
  if (ratio <= 100.0) return false;
  std::vector<double> v;
  v.reserve(col.value.size());
  for (double x : col.value)
    if (x == x) v.push_back(x);
  if (v.empty()) return false;
  std::nth_element(v.begin(), v.begin() + (long)(v.size() / 2), v.end());
  return v[v.size() / 2] - col.min < 0.1 * (col.max - col.min);
}
}  // namespace

// What the worker hands to the main thread: per mapped attribute a value per row, the record
// ids, the creation order, the parents, the groups and the tag records.
struct GVplainOut {
  int attr;
  int mode;
  std::vector<float> value;  // NaN: the attribute's default; grid targets hold fractions 0..1
};

struct GVplainLoad {
  std::string path;
  std::string key;                      // the file as the reload finds it again (its real path)
  std::string name;                     // the file name, for messages
  int tableId = 0;
  long long rows = 0;
  std::vector<GVplainOut> outs;
  std::vector<int64_t> recordId;        // per row
  std::vector<int> parentRow;           // per row: the parent's row, -1 none (empty when no parent column)
  std::vector<int> groupOf;             // per row: the group, -1 none (empty when no group column)
  std::vector<int> order;               // rows in creation order: parents before their children
  std::vector<std::string> groupName;
  std::vector<float> groupPos[3];       // fractions, NaN when none
  std::vector<int64_t> groupRecord;
  std::vector<GVrecordTag*> rowTag;     // per row (null: no title); handed to the tag list in batches
  std::vector<GVtextBox*> rowBox;       // per row: its pin's text tag, written here and measured there
  std::vector<GVnodeChunk*> chunk;      // per batch: its pins built here, adopted there (null: made there)
  std::vector<GVnode*> built;           // per place in order: its built pin until linked
  int titleCol = -1;
  std::vector<GVrecordTag*> groupTag;
  std::shared_ptr<GVtableKey> tableKey;  // the axes and key, placed on the grid at the end of the table
  std::shared_ptr<GVtableFile> file;     // the file as loaded, for reading rows back
  std::vector<uint64_t> rowAt;           // per row: where it starts in the file
  // Main thread.
  size_t entry = 0;                     // the table's place in GVplainTables
  uint64_t serial = 0;                  // this load's turn: a later load of the same table supersedes it
  std::vector<GVnode*> nodeOfRow;       // when rows have parents
  std::vector<GVnode*> groupNode;
  long long made = 0;
  long long failed = 0;
  GVnode* firstRoot = nullptr;
  ~GVplainLoad() {
    for (GVrecordTag* t : rowTag) gvFreeTag(t);
    for (GVtextBox* b : rowBox) free(b);
    for (GVrecordTag* t : groupTag) gvFreeTag(t);
    for (GVnodeChunk* c : chunk) gvNodeChunkFree(c);  // batches never adopted: cancelled or taken over
  }
};

static std::atomic<bool> gPlainBuildNodes{true};
void gvPlainTableBuildNodes(bool built) { gPlainBuildNodes.store(built, std::memory_order_relaxed); }

// The tables loaded this run, each with the ids of the nodes its latest load made (ids are never
// reused, so an id either still names that node or nothing). A reload removes them first.
struct GVplainTables {
  struct Entry {
    std::string key;
    uint64_t serial = 0;   // the load whose rows are coming in
    std::vector<int> ids;  // rows and group roots made by it
    std::vector<uint64_t> at;  // per id: where its row starts in the file (kGVrowNone: a group root)
    std::shared_ptr<const GVtableFile> file;
  };
  std::vector<Entry> list;
  uint64_t serials = 0;
};

namespace {
struct GVfaultLog {
  const char* name;
  GVdata* data;
  long long shown = 0;
};

// What was wrong with a record the reader skipped, for the line that names it.
void gvFaultWhat(int fault, long long detail, char* what, size_t size) {
  switch (fault) {
    case kGVcsvFaultRagged: snprintf(what, size, "%lld fields, not as many as the header", detail); break;
    case kGVcsvFaultFieldLong: snprintf(what, size, "field %lld over 65536 bytes", detail); break;
    case kGVcsvFaultUnterminated: snprintf(what, size, "unterminated quote in field %lld", detail); break;
    case kGVcsvFaultBinary: snprintf(what, size, "binary data (byte 0x%02llx)", detail); break;
    default: snprintf(what, size, "unreadable"); break;
  }
}

void gvReportFault(void* user, int fault, long long record, long long line, long long detail) {
  GVfaultLog* log = static_cast<GVfaultLog*>(user);
  if (++log->shown > kGVplainFaultLines) return;
  char what[96];
  gvFaultWhat(fault, detail, what, sizeof what);
  if (record == 0)
    gvPostMsgf(log->data, kGVmsgLevelError, "err 4960 - %.120s header (line %lld): %s", log->name, line, what);
  else
    gvPostMsgf(log->data, kGVmsgLevelError, "err 4960 - %.120s row %lld (line %lld): %s, row skipped", log->name,
               record, line, what);
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// [SECTION] The mapping: defaults, the mapping file, the printed summary
// ------------------------------------------------------------------------------------------------

static bool gvNameIs(const std::string& name, const char* word) {
  if (name.size() != strlen(word)) return false;
  for (size_t i = 0; i < name.size(); i++)
    if (tolower((unsigned char)name[i]) != word[i]) return false;
  return true;
}

// The defaults: a column named id or key is the record id; columns named like a longitude,
// latitude or height place the pins on x, y and z (maps read north-up), the other numeric
// columns that do not name records fill the axes left and then drive scale_z; the first text
// column with many values is the title; the first text column with few values colours the pins
// by the palette. Each choice says why; columns left out say why too.
static std::vector<GVplainMap> gvDefaultMapping(const std::vector<GVplainColumn>& cols,
                                                std::vector<std::pair<int, std::string>>* skipped) {
  std::vector<GVplainMap> m;
  int key = -1;
  for (int c = 0; c < (int)cols.size() && key < 0; c++)
    if (gvNameIs(cols[c].name, "id") || gvNameIs(cols[c].name, "key")) key = c;
  if (key >= 0) m.push_back({key, gvAttrIndex("record_id"), kGVplainDefault, 0, 0, false, "named like a record key"});
  static const char* const kPlace[] = {"translate_x", "translate_y", "translate_z"};
  int axis[3] = {-1, -1, -1};
  std::vector<char> used(cols.size(), 0);
  if (key >= 0) used[(size_t)key] = 1;
  for (int c = 0; c < (int)cols.size(); c++) {
    if (used[(size_t)c] || !cols[c].numeric() || cols[c].ident) continue;
    const char* why = "";
    int k = gvNamedAxis(cols[c].name, &why);
    if (k >= 0 && axis[k] < 0) {
      axis[k] = c;
      used[(size_t)c] = 1;
      m.push_back({c, gvAttrIndex(kPlace[k]), kGVplainDefault, 0, 0, gvWantsLog(cols[c]), why});
    }
  }
  int size = -1;
  for (int c = 0; c < (int)cols.size(); c++) {
    const GVplainColumn& col = cols[c];
    if (used[(size_t)c] || !col.numeric()) continue;
    if (col.ident) {
      skipped->push_back({c, col.ident});
      used[(size_t)c] = 1;
      continue;
    }
    int k = 0;
    while (k < 3 && axis[k] >= 0) k++;
    // A measure rather than a time makes the better size: a time is kept for an axis.
    if (k == 3 && size < 0 && col.unit == kGVunitNumber) {
      size = c;
      used[(size_t)c] = 1;
      m.push_back({c, gvAttrIndex("scale_z"), kGVplainDefault, 0, 0, gvWantsLog(col), "the first numeric column left"});
      continue;
    }
    if (k < 3) {
      axis[k] = c;
      used[(size_t)c] = 1;
      m.push_back({c, gvAttrIndex(kPlace[k]), kGVplainDefault, 0, 0, gvWantsLog(col),
                   "the next numeric column"});
    }
  }
  int title = -1, palette = -1;
  for (int c = 0; c < (int)cols.size(); c++) {
    const GVplainColumn& col = cols[c];
    if (used[(size_t)c] || col.numeric() || col.texts == 0) continue;
    if (col.many() && title < 0) {
      title = c;
      m.push_back({c, gvAttrIndex("title"), kGVplainDefault, 0, 0, false, "text of many values"});
    } else if (!col.many() && palette < 0) {
      palette = c;
      m.push_back({c, gvAttrIndex("color_index"), kGVplainPalette, 0, 0, false, "text of few values"});
    }
  }
  for (int c = 0; c < (int)cols.size(); c++)
    if (!used[(size_t)c] && cols[c].numeric()) skipped->push_back({c, "every position and the size taken"});
  // Written and printed in the table's column order, as the user reads the table.
  std::stable_sort(m.begin(), m.end(), [](const GVplainMap& a, const GVplainMap& b) { return a.column < b.column; });
  return m;
}

static std::string gvRangeText(const GVplainMap& m) {
  char buf[80];
  switch (m.mode) {
    case kGVplainRange: snprintf(buf, sizeof buf, "%s%g..%g", m.log ? "log " : "", m.lo, m.hi); return buf;
    case kGVplainDefault: return m.log ? "log" : "";
    case kGVplainRaw: return "raw";
    case kGVplainPalette: return "palette";
    default: return "";
  }
}

// A field as this program writes CSV: quoted when it must be, quotes doubled.
static std::string gvCsvQuote(const std::string& s) {
  if (s.find_first_of(",\"\r\n\t") == std::string::npos && !s.empty() && s[0] != ' ') return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

static const char kGVmapHeader[] = "column,attribute,range";

static bool gvWriteMappingFile(GVdata* data, const std::string& path, const std::vector<GVplainColumn>& cols,
                               const std::vector<GVplainMap>& maps) {
  std::string text = std::string(kGVmapHeader) + "\r\n";
  for (const GVplainMap& m : maps)
    text += gvCsvQuote(cols[m.column].name) + "," + kGVplainAttrs[m.attr].name + "," + gvRangeText(m) + "\r\n";
  // Created only when missing: a file the user wrote meanwhile is never replaced.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    gvPostMsgf(data, kGVmsgLevelError, "warn 4965 - mapping file not written: %.200s (%s)", path.c_str(),
               strerror(errno));
    return false;
  }
  ssize_t w = write(fd, text.data(), text.size());
  bool ok = w == (ssize_t)text.size();
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(path.c_str());
    gvPostMsgf(data, kGVmsgLevelError, "warn 4965 - mapping file not written: %.200s", path.c_str());
  }
  return ok;
}

static std::string gvFileNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

static bool gvParseRange(std::string_view v, GVplainMap* m) {
  m->log = false;
  if (v.substr(0, 3) == "log" && (v.size() == 3 || v[3] == ' ')) {
    v.remove_prefix(3);
    while (!v.empty() && v[0] == ' ') v.remove_prefix(1);
    bool ok = v.empty() || (v.find("..") != std::string_view::npos && gvParseRange(v, m) && m->mode == kGVplainRange);
    if (!ok) return false;
    m->log = true;
    return true;
  }
  if (v.empty()) {
    m->mode = kGVplainDefault;
    return true;
  }
  if (v == "raw") {
    m->mode = kGVplainRaw;
    return true;
  }
  if (v == "palette") {
    m->mode = kGVplainPalette;
    return true;
  }
  size_t dots = v.find("..");
  if (dots == std::string_view::npos) return false;
  double lo, hi;
  if (!gvCellNumber(v.substr(0, dots), &lo) || !gvCellNumber(v.substr(dots + 2), &hi)) return false;
  m->mode = kGVplainRange;
  m->lo = lo;
  m->hi = hi;
  return true;
}

// The whole small file at path; false when it cannot be opened (it does not exist).
static bool gvReadSmallFile(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r > 0) {
      out->append(buf, (size_t)r);
      if (out->size() > (size_t)kGVcsvFieldMax * 16) break;  // a mapping is a few lines
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {  // a directory, a pipe with nothing in it, an I/O error: not a mapping to use
      int e = errno;
      close(fd);
      errno = e;
      return false;
    }
    break;
  }
  close(fd);
  return true;
}

static bool gvIsMappingHeader(const char* text, size_t n) {
  size_t skip = n >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  size_t h = sizeof kGVmapHeader - 1;
  if (n - skip < h || strncmp(text + skip, kGVmapHeader, h) != 0) return false;
  return n - skip == h || text[skip + h] == '\r' || text[skip + h] == '\n';
}

// The mapping file's rows, each checked against the table's columns and the attribute names.
// False when the file is not a mapping (its header is wrong).
static bool gvReadMapping(GVdata* data, const std::string& path, const std::string& text,
                          const std::vector<GVplainColumn>& cols, std::vector<GVplainMap>* maps) {
  if (!gvIsMappingHeader(text.data(), text.size())) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4964 - not a mapping file (header must be \"%s\"): %.200s", kGVmapHeader,
               path.c_str());
    return false;
  }
  // A row the field reader refuses is named with its line, as a table's rows are; the rows
  // after it keep their own numbers.
  struct Refused {
    GVdata* data;
    std::string name;
    std::vector<long long> rows;
  } refused{data, gvFileNameOf(path), {}};
  GVcsvReader r;
  r.columns = -1;
  r.user = &refused;
  r.onFault = [](void* user, int fault, long long record, long long line, long long detail) {
    Refused* f = static_cast<Refused*>(user);
    f->rows.push_back(record);
    if (f->rows.size() > (size_t)kGVplainFaultLines) return;
    char what[96];
    gvFaultWhat(fault, detail, what, sizeof what);
    gvPostMsgf(f->data, kGVmsgLevelError, "warn 4964 - %.120s row %lld (line %lld): %s, row skipped",
               f->name.c_str(), record, line, what);
  };
  gvCsvFeed(&r, text.data(), text.size());
  gvCsvFinish(&r);
  if (refused.rows.size() > (size_t)kGVplainFaultLines)
    gvPostMsgf(data, kGVmsgLevelError, "warn 4964 - %lld more rows of %.120s skipped",
               (long long)(refused.rows.size() - kGVplainFaultLines), refused.name.c_str());
  size_t passed = 0;  // refused rows passed so far
  long long row = 0;  // the kept row's number among all rows of the file
  for (long long k = 1; k < r.kept; k++) {
    row++;
    while (passed < refused.rows.size() && refused.rows[passed] == row) {
      passed++;
      row++;
    }
    int fields = gvCsvFieldCount(&r, k);
    std::string_view column = gvTrim(gvCsvField(&r, k, 0));
    std::string_view attribute = fields > 1 ? gvTrim(gvCsvField(&r, k, 1)) : std::string_view();
    std::string_view range = fields > 2 ? gvTrim(gvCsvField(&r, k, 2)) : std::string_view();
    if (column.empty() && attribute.empty()) continue;
    GVplainMap m;
    for (int c = 0; c < (int)cols.size() && m.column < 0; c++)
      if (cols[c].name == column) m.column = c;
    m.attr = gvAttrIndex(std::string(attribute).c_str());
    if (m.column < 0) {
      gvPostMsgf(data, kGVmsgLevelError, "warn 4964 - mapping row %lld: no column \"%.*s\" in the table", row,
                 (int)std::min<size_t>(column.size(), 80), column.data());
      continue;
    }
    if (m.attr < 0) {
      gvPostMsgf(data, kGVmsgLevelError, "warn 4964 - mapping row %lld: unknown attribute \"%.*s\"", row,
                 (int)std::min<size_t>(attribute.size(), 80), attribute.data());
      continue;
    }
    if (!gvParseRange(range, &m)) {
      gvPostMsgf(data, kGVmsgLevelError, "warn 4964 - mapping row %lld: range \"%.*s\" is not lo..hi, log, log lo..hi, raw or palette",
                 row, (int)std::min<size_t>(range.size(), 80), range.data());
      m.mode = kGVplainDefault;
    }
    maps->push_back(m);
  }
  return true;
}

static void gvPrintMapping(GVdata* data, const std::string& name, const std::vector<GVplainColumn>& cols,
                           const std::vector<GVplainMap>& maps, const char* source,
                           const std::vector<std::pair<int, std::string>>& skipped) {
  gvPostMsgf(data, kGVmsgLevelStatus, "table %.120s: %d columns, mapping %s", name.c_str(), (int)cols.size(), source);
  for (const GVplainMap& m : maps) {
    const GVplainAttr& a = kGVplainAttrs[m.attr];
    const GVplainColumn& c = cols[m.column];
    char to[96] = "";
    if (a.kind == kAttrTitle || a.kind == kAttrRecord || a.kind == kAttrParent || a.kind == kAttrGroup) {
      snprintf(to, sizeof to, "text");
    } else if (m.mode == kGVplainRange) {
      snprintf(to, sizeof to, "%g..%g", m.lo, m.hi);
    } else if (m.mode == kGVplainRaw || a.target == kToRaw) {
      snprintf(to, sizeof to, "as read");
    } else if (m.mode == kGVplainPalette || a.target == kToPalette) {
      snprintf(to, sizeof to, "palette");
    } else if (a.target == kToGridX || a.target == kToGridY || a.target == kToGridZ) {
      snprintf(to, sizeof to, "the main grid");
    } else if (a.target == kToRange) {
      snprintf(to, sizeof to, "%g..%g", a.lo, a.hi);
    } else {
      snprintf(to, sizeof to, "as read");
    }
    char from[128];
    if (c.numeric() && c.unit == kGVunitTime)
      snprintf(from, sizeof from, "dates %s..%s", gvKeyTimeText(c.min, c.max - c.min).c_str(),
               gvKeyTimeText(c.max, c.max - c.min).c_str());
    else if (c.numeric()) snprintf(from, sizeof from, "numbers %g..%g", c.min, c.max);
    else snprintf(from, sizeof from, "text, %s%d values", c.many() ? "more than " : "", c.many() ? kGVplainPaletteMax : (int)c.distinct.size());
    char scale[96] = "";
    if (m.log && c.min > 0)
      snprintf(scale, sizeof scale, ", log scale: %.1f decades", std::log10(c.max / c.min));
    if (m.why.empty())
      gvPostMsgf(data, kGVmsgLevelStatus, "  %.60s -> %s (%s, to %s%s)", c.name.c_str(), a.name, from, to, scale);
    else
      gvPostMsgf(data, kGVmsgLevelStatus, "  %.60s -> %s: %s (%s, to %s%s)", c.name.c_str(), a.name, m.why.c_str(), from,
                 to, scale);
  }
  std::vector<std::pair<int, std::string>> left = skipped;
  std::sort(left.begin(), left.end());
  for (const auto& k : left)
    gvPostMsgf(data, kGVmsgLevelStatus, "  %.60s -> nothing: %s", cols[(size_t)k.first].name.c_str(), k.second.c_str());
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Values, record ids, trees and tags
// ------------------------------------------------------------------------------------------------

namespace {
// Palette index per row for a column: each distinct value (sorted) its own colour; past the
// palette's 20 colours the values get hues of their own (gvKeyColor). `keyOrder` receives the
// values in index order, for the key.
// The palette's order of values: numbers as numbers, other texts by their bytes.
bool gvPaletteBefore(std::string_view a, std::string_view b) {
  double x, y;
  if (gvCellNumber(a, &x) && gvCellNumber(b, &y)) return x < y;
  return a < b;
}

std::vector<float> gvPaletteValues(const GVcsvReader& csv, int column, long long rows, const GVplainColumn& col,
                                   std::vector<std::string>* keyOrder) {
  std::vector<float> out((size_t)rows, NAN);
  if (!col.many()) {
    // Few values, all known from the column pass: each row finds its value among them, side by side.
    struct Job {
      const GVcsvReader* csv;
      const GVplainColumn* col;
      std::vector<int> rank;
      std::vector<float>* out;
      int column, jobs;
      long long rows;
    } job{&csv, &col, {}, &out, column, std::max(1, gvWorkerCount()), rows};
    std::vector<int> byOrder(col.distinct.size());
    for (size_t i = 0; i < byOrder.size(); i++) byOrder[i] = (int)i;
    std::sort(byOrder.begin(), byOrder.end(), [&](int a, int b) { return gvPaletteBefore(col.distinct[(size_t)a], col.distinct[(size_t)b]); });
    job.rank.resize(byOrder.size());
    for (size_t i = 0; i < byOrder.size(); i++) job.rank[(size_t)byOrder[i]] = (int)i;
    for (int i : byOrder) keyOrder->push_back(col.distinct[(size_t)i]);
    gvParallelRun(job.jobs, [](void* arg, int k) {
      Job* j = static_cast<Job*>(arg);
      const std::vector<std::string>& d = j->col->distinct;
      for (long long r = j->rows * k / j->jobs; r < j->rows * (k + 1) / j->jobs; r++) {
        std::string_view v = gvTrim(gvCsvField(j->csv, r + 1, j->column));
        if (v.empty()) continue;
        for (size_t i = 0; i < d.size(); i++)
          if (d[i].size() == v.size() && memcmp(d[i].data(), v.data(), v.size()) == 0) {
            (*j->out)[(size_t)r] = (float)j->rank[i];
            break;
          }
      }
    }, &job);
    return out;
  }
  std::unordered_map<std::string_view, int> index;
  std::vector<std::string_view> order;
  for (long long r = 0; r < rows; r++) {
    std::string_view v = gvTrim(gvCsvField(&csv, r + 1, column));
    if (v.empty()) continue;
    if (index.emplace(v, (int)order.size()).second) order.push_back(v);
  }
  {
    std::vector<std::string_view> sorted = order;
    // Numbers sort as numbers, other texts by their bytes.
    std::sort(sorted.begin(), sorted.end(), gvPaletteBefore);
    for (size_t i = 0; i < sorted.size(); i++) index[sorted[i]] = (int)i;
    for (size_t i = 0; i < sorted.size() && i < (size_t)kGVkeyListMax; i++) keyOrder->emplace_back(sorted[i]);
    if (sorted.size() > (size_t)kGVkeyListMax) keyOrder->resize((size_t)kGVkeyListMax + 1);  // the last: a count
    if (sorted.size() > (size_t)kGVkeyListMax) keyOrder->back() = std::to_string(sorted.size() - kGVkeyListMax);
  }
  for (long long r = 0; r < rows; r++) {
    std::string_view v = gvTrim(gvCsvField(&csv, r + 1, column));
    if (!v.empty()) out[(size_t)r] = (float)index[v];
  }
  return out;
}

// The title cut to what a tag holds, never inside a UTF-8 sequence.
GVrecordTag* gvTitleTag(std::string_view title, int tableId, int64_t recordId) {
  GVrecordTag* t = gvNewTag();
  if (!t) return nullptr;
  size_t n = std::min(title.size(), (size_t)kGVtagTitleMax);
  if (n < title.size())
    while (n > 0 && ((unsigned char)title[n] & 0xC0) == 0x80) n--;
  memcpy(t->title, title.data(), n);
  t->title[n] = '\0';
  t->titleLength = (int)n + 1;
  t->table_id = tableId;
  t->record_id = recordId;
  t->id = (int)std::min<int64_t>(recordId, 0x7FFFFFFF);
  return t;
}
}  // namespace

// The key's palette: the values in colour order, at most kGVkeyListMax, then a count of the rest
// (gvPaletteValues gives the count as the last entry of a longer list).
static void gvKeyPalette(GVtableKey* key, const std::string& column, const std::vector<std::string>& order) {
  key->color = kGVkeyColorPalette;
  key->colorTitle = "colour: " + column;
  size_t listed = std::min(order.size(), (size_t)kGVkeyListMax);
  for (size_t i = 0; i < listed; i++) {
    GVkeyEntry e;
    e.label = order[i];
    gvKeyColor((int)i, e.rgb);
    key->entries.push_back(std::move(e));
  }
  if (order.size() > (size_t)kGVkeyListMax) key->more = atoll(order.back().c_str());
}

// What a scaled attribute adds to the key: an axis for a position, a bar for a colour, a line
// for a size. lo..hi is its target range, least the column's smallest value used (log scales).
static void gvKeyAttribute(GVtableKey* key, const GVplainAttr& a, const GVplainMap& m, const GVplainColumn& col,
                           bool log, double lo, double hi, double least) {
  if (!col.numeric()) return;
  auto text = [&](double v) { return col.unit == kGVunitTime ? gvKeyTimeText(v, col.max - col.min) : gvKeyNumberText(v); };
  if (a.kind == kAttrFloat && strncmp(a.name, "translate_", 10) == 0) {
    int k = a.name[10] - 'x';
    if (k < 0 || k > 2) return;
    GVtableAxis& ax = key->axis[k];
    ax.on = true;
    ax.title = col.name + (log ? " (log)" : "");
    ax.grid = m.mode == kGVplainDefault && a.target >= kToGridX && a.target <= kToGridZ;
    ax.lo = (float)lo;
    ax.hi = (float)hi;
    if (!ax.grid && m.mode != kGVplainRange) ax.lo = (float)col.min, ax.hi = (float)col.max;  // as read
    double vlo = log ? least : col.min, vhi = col.max;
    double flo = log ? std::log10(vlo) : vlo, fhi = log ? std::log10(vhi) : vhi;
    // Years read as years: 1990, not 1,990.
    bool years = col.unit == kGVunitNumber && col.whole && gvNameHas(gvNameWords(col.name), {"year", "years", "yr"});
    for (const GVtick& t : gvAxisTicks(vlo, vhi, col.unit, log)) {
      double f = log ? std::log10(t.value) : t.value;
      ax.at.push_back(fhi > flo ? (float)((f - flo) / (fhi - flo)) : 0.5f);
      ax.label.push_back(years ? std::to_string((long long)std::llround(t.value)) : t.label);
    }
    return;
  }
  if (a.kind == kAttrByte && strncmp(a.name, "color_", 6) == 0 && key->color == kGVkeyColorNone) {
    key->color = kGVkeyColorRange;
    key->colorTitle = std::string(a.name) + ": " + col.name + (log ? " (log)" : "");
    key->rangeLo = text(log ? least : col.min);
    key->rangeHi = text(col.max);
    int ch = a.name[6] == 'r' ? 0 : a.name[6] == 'g' ? 1 : a.name[6] == 'b' ? 2 : 3;
    for (int k = 0; k < 3; k++) key->rgbLo[k] = key->rgbHi[k] = ch == 3 ? 255 : 60;
    if (ch < 3) {
      key->rgbLo[ch] = (uint8_t)std::max(0.0, std::min(255.0, lo));
      key->rgbHi[ch] = (uint8_t)std::max(0.0, std::min(255.0, hi));
    }
    return;
  }
  if (a.kind == kAttrInt && a.target == kToPalette && key->color == kGVkeyColorNone) {
    key->color = kGVkeyColorRange;
    key->colorTitle = "colour: " + col.name + (log ? " (log)" : "");
    key->rangeLo = text(log ? least : col.min);
    key->rangeHi = text(col.max);
    gvKeyColor(0, key->rgbLo);
    gvKeyColor(kGVplainPaletteMax - 1, key->rgbHi);
    return;
  }
  if (a.kind == kAttrFloat && strncmp(a.name, "scale_", 6) == 0) {
    static const char* const kWhat[] = {"width", "depth", "height"};
    int k = a.name[6] - 'x';
    if (k < 0 || k > 2) return;
    // "height: rain 0 .. 2,400" on one line when it fits, else the values on a line of their own.
    char line[256], values[128];
    snprintf(values, sizeof values, "%s .. %s", text(log ? least : col.min).c_str(), text(col.max).c_str());
    snprintf(line, sizeof line, "%s: %.60s %s", kWhat[k], col.name.c_str(), values);
    if ((int)strlen(line) <= kGVkeyLineChars) {
      key->sizeLines.push_back(line);
    } else {
      snprintf(line, sizeof line, "%s: %.60s", kWhat[k], col.name.c_str());
      key->sizeLines.push_back(line);
      key->sizeLines.push_back(std::string("  ") + values);
    }
    snprintf(line, sizeof line, "  scale %g .. %g%s", lo, hi, log ? " (log)" : "");
    key->sizeLines.push_back(line);
  }
}

// Everything the main thread needs, from the whole table. False when nothing can be made.
static bool gvPlainPrepare(GVdata* data, const GVcsvReader& csv, std::vector<GVplainColumn>& cols,
                           const std::vector<GVplainMap>& maps, GVplainLoad* L) {
  const long long rows = L->rows;
  int recordCol = -1, titleCol = -1, parentCol = -1, groupCol = -1;
  std::vector<long long> defaulted(cols.size(), 0);
  std::vector<long long> notPositive(cols.size(), 0);
  auto key = std::make_shared<GVtableKey>();
  key->table = L->name;
  bool placed = false;
  for (const GVplainMap& m : maps) {
    const GVplainAttr& a = kGVplainAttrs[m.attr];
    switch (a.kind) {
      case kAttrRecord: recordCol = m.column; continue;
      case kAttrTitle: titleCol = m.column; continue;
      case kAttrParent: parentCol = m.column; continue;
      case kAttrGroup: groupCol = m.column; continue;
      default: break;
    }
    const GVplainColumn& col = cols[m.column];
    GVplainOut o;
    o.attr = m.attr;
    o.mode = m.mode;
    if (a.target >= kToGridX && a.target <= kToGridZ) placed = true;
    if (m.mode == kGVplainPalette || (m.mode == kGVplainDefault && a.target == kToPalette && !col.numeric())) {
      std::vector<std::string> order;
      o.value = gvPaletteValues(csv, m.column, rows, col, &order);
      o.mode = kGVplainPalette;
      if (a.target == kToPalette && key->color == kGVkeyColorNone) gvKeyPalette(key.get(), col.name, order);
    } else {
      o.value.resize((size_t)rows);
      // Linear from the column's range to the target; a column of one value lands in the middle.
      double lo = 0, hi = 1;
      bool scaled = true;
      if (m.mode == kGVplainRange) {
        lo = m.lo;
        hi = m.hi;
      } else if (m.mode == kGVplainRaw || a.target == kToRaw) {
        scaled = false;
      } else if (a.target == kToRange) {
        lo = a.lo;
        hi = a.hi;
      } else if (a.target == kToPalette) {
        lo = 0;
        hi = kGVplainPaletteMax - 1;
      }  // grid targets: fractions 0..1, placed on the grid by the main thread
      // On a log scale the logarithms are scaled; cells of zero or less have none.
      bool log = m.log && scaled && col.max > 0;
      double cmin = col.min, cmax = col.max;
      if (log) {
        double least = INFINITY;
        for (double x : col.value)
          if (x > 0 && x < least) least = x;
        cmin = std::log10(least);
        cmax = std::log10(col.max);
      }
      double span = cmax - cmin;
      for (long long r = 0; r < rows; r++) {
        double x = col.value[(size_t)r];
        if (x != x || (log && !(x > 0))) {
          if (x == x) notPositive[(size_t)m.column]++;
          o.value[(size_t)r] = NAN;
          continue;
        }
        if (log) x = std::log10(x);
        if (scaled) x = span > 0 ? lo + (x - cmin) / span * (hi - lo) : (lo + hi) / 2;
        o.value[(size_t)r] = (float)std::max(-(double)FLT_MAX, std::min((double)FLT_MAX, x));
      }
      gvKeyAttribute(key.get(), a, m, col, log, scaled ? lo : col.min, scaled ? hi : col.max,
                     log ? std::pow(10.0, cmin) : col.min);
    }
    for (long long r = 0; r < rows; r++)
      if (o.value[(size_t)r] != o.value[(size_t)r]) defaulted[(size_t)m.column]++;
    L->outs.push_back(std::move(o));
  }
  // Once per column: how many of its cells gave no value.
  for (size_t c = 0; c < cols.size(); c++) {
    if (defaulted[c] == 0) continue;
    long long notDates = defaulted[c] - cols[c].empty - notPositive[c];
    if (cols[c].unit == kGVunitTime && notDates > 0)
      gvPostMsgf(data, kGVmsgLevelError, "warn 4970 - column \"%.60s\": %lld cells are not dates or times, defaults used",
                 cols[c].name.c_str(), notDates);
    else if (notPositive[c] > 0)
      gvPostMsgf(data, kGVmsgLevelError, "warn 4971 - column \"%.60s\": %lld cells zero or less on a log scale, defaults used",
                 cols[c].name.c_str(), notPositive[c]);
    else
      gvPostMsgf(data, kGVmsgLevelError, "warn 4963 - column \"%.60s\": %lld cells empty or not numbers, defaults used",
                 cols[c].name.c_str(), defaulted[c]);
  }
  for (const GVplainMap& m : maps) {
    const GVplainColumn& col = cols[(size_t)m.column];
    int target = kGVplainAttrs[m.attr].target;
    if (col.numeric() && col.min == col.max && target != kToText && m.mode != kGVplainRaw && target != kToRaw)
      gvPostMsgf(data, kGVmsgLevelError, "warn 4972 - column \"%.60s\" holds one value (%s): %s stands in the middle of its range",
                 col.name.c_str(), gvKeyNumberText(col.min).c_str(), kGVplainAttrs[m.attr].name);
  }
  // No column places the pins: they stand in rows across the grid, in the order of the table.
  if (!placed) {
    bool anyNumeric = false;
    for (const GVplainColumn& c : cols) anyNumeric = anyNumeric || c.numeric();
    gvPostMsgf(data, kGVmsgLevelError, "warn 4973 - table %.120s: %s, pins placed in rows", L->name.c_str(),
               anyNumeric ? "no column maps to a position" : "no numeric column");
    long long across = std::max(1LL, (long long)std::ceil(std::sqrt((double)rows)));
    long long down = std::max(1LL, (rows + across - 1) / across);
    GVplainOut ox, oy;
    ox.attr = gvAttrIndex("translate_x");
    oy.attr = gvAttrIndex("translate_y");
    ox.mode = oy.mode = kGVplainDefault;
    ox.value.resize((size_t)rows);
    oy.value.resize((size_t)rows);
    for (long long r = 0; r < rows; r++) {
      ox.value[(size_t)r] = across > 1 ? (float)(r % across) / (float)(across - 1) : 0.5f;
      oy.value[(size_t)r] = down > 1 ? 1.0f - (float)(r / across) / (float)(down - 1) : 0.5f;
    }
    L->outs.push_back(std::move(ox));
    L->outs.push_back(std::move(oy));
  }
  if (!key->empty()) L->tableKey = std::move(key);

  // Record ids: the key column when it holds unique whole numbers of zero or more, else the row
  // numbers (from 1); the key's text still names the row for the parent column.
  L->recordId.resize((size_t)rows);
  for (long long r = 0; r < rows; r++) L->recordId[(size_t)r] = r + 1;
  if (recordCol >= 0) {
    std::vector<int64_t> ids((size_t)rows);
    bool ok = true;
    for (long long r = 0; r < rows && ok; r++) {
      std::string_view v = gvTrim(gvCsvField(&csv, r + 1, recordCol));
      long long x = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
      ok = !v.empty() && ec == std::errc() && end == v.data() + v.size() && x >= 0;
      ids[(size_t)r] = x;
    }
    // Keys that only rise are unique: no sort needed.
    if (ok && std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<int64_t>()) != ids.end()) {
      std::vector<int64_t> sorted = ids;
      std::sort(sorted.begin(), sorted.end());
      ok = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    }
    if (ok) L->recordId = std::move(ids);
    else
      gvPostMsgf(data, kGVmsgLevelError,
                 "warn 4967 - column \"%.60s\" is not unique whole numbers: record ids are the row numbers",
                 cols[recordCol].name.c_str());
  }
  int64_t maxRecord = 0;
  for (int64_t id : L->recordId) maxRecord = std::max(maxRecord, id);

  // Groups: one root per distinct value, in order of first appearance.
  if (groupCol >= 0) {
    L->groupOf.assign((size_t)rows, -1);
    std::unordered_map<std::string_view, int> index;
    for (long long r = 0; r < rows; r++) {
      std::string_view v = gvTrim(gvCsvField(&csv, r + 1, groupCol));
      if (v.empty()) continue;
      auto it = index.emplace(v, (int)L->groupName.size());
      if (it.second) L->groupName.emplace_back(v);
      L->groupOf[(size_t)r] = it.first->second;
    }
  }
  // Parents: by the key column's text (the row number when there is no key column).
  long long selfParents = 0;
  if (parentCol >= 0) {
    L->parentRow.assign((size_t)rows, -1);
    std::unordered_map<std::string, int> byKey;
    byKey.reserve((size_t)rows);
    for (long long r = 0; r < rows; r++) {
      std::string key = recordCol >= 0 ? std::string(gvTrim(gvCsvField(&csv, r + 1, recordCol))) : std::to_string(r + 1);
      byKey.emplace(std::move(key), (int)r);
    }
    long long missing = 0;
    for (long long r = 0; r < rows; r++) {
      std::string_view v = gvTrim(gvCsvField(&csv, r + 1, parentCol));
      if (v.empty()) continue;
      auto it = byKey.find(std::string(v));
      if (it == byKey.end()) {
        missing++;
        continue;
      }
      if (it->second == (int)r) {
        selfParents++;  // a loop of one: a root, counted with the other loops
        continue;
      }
      L->parentRow[(size_t)r] = it->second;
    }
    if (missing)
      gvPostMsgf(data, kGVmsgLevelError, "warn 4966 - %lld rows name a parent that is not in the table: made roots",
                 missing);
  }
  // Creation order: every root row, each followed depth first by its descendants; rows caught
  // in a loop of parents become roots where the loop is entered.
  L->order.reserve((size_t)rows);
  if (parentCol < 0) {
    for (long long r = 0; r < rows; r++) L->order.push_back((int)r);
  } else {
    std::vector<int> first((size_t)rows + 1, 0), kids((size_t)rows);
    for (long long r = 0; r < rows; r++)
      if (L->parentRow[(size_t)r] >= 0) first[(size_t)L->parentRow[(size_t)r] + 1]++;
    for (long long r = 0; r < rows; r++) first[(size_t)r + 1] += first[(size_t)r];
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (long long r = 0; r < rows; r++)
      if (L->parentRow[(size_t)r] >= 0) kids[(size_t)fill[(size_t)L->parentRow[(size_t)r]]++] = (int)r;
    std::vector<char> done((size_t)rows, 0);
    std::vector<int> stack;
    auto walk = [&](int top) {
      stack.push_back(top);
      while (!stack.empty()) {
        int r = stack.back();
        stack.pop_back();
        if (done[(size_t)r]) continue;
        done[(size_t)r] = 1;
        L->order.push_back(r);
        for (int k = first[(size_t)r + 1] - 1; k >= first[(size_t)r]; k--) stack.push_back(kids[(size_t)k]);
      }
    };
    for (long long r = 0; r < rows; r++)
      if (L->parentRow[(size_t)r] < 0) walk((int)r);
    long long looped = selfParents;
    for (long long r = 0; r < rows; r++)
      if (!done[(size_t)r]) {
        L->parentRow[(size_t)r] = -1;
        looped++;
        walk((int)r);
      }
    if (looped)
      gvPostMsgf(data, kGVmsgLevelError, "warn 4966 - %lld loops of parents in the table: each made a root", looped);
  }
  // Group roots: placed where their members' positions average, titled with the group's value.
  size_t groups = L->groupName.size();
  for (int k = 0; k < 3; k++) L->groupPos[k].assign(groups, NAN);
  for (const GVplainOut& o : L->outs) {
    int target = kGVplainAttrs[o.attr].target;
    if (o.mode != kGVplainDefault || target < kToGridX || target > kToGridZ || groups == 0) continue;
    std::vector<double> sum(groups, 0.0);
    std::vector<long long> n(groups, 0);
    for (long long r = 0; r < rows; r++) {
      int g = L->groupOf[(size_t)r];
      float v = o.value[(size_t)r];
      if (g >= 0 && v == v) {
        sum[(size_t)g] += v;
        n[(size_t)g]++;
      }
    }
    for (size_t g = 0; g < groups; g++)
      if (n[g]) L->groupPos[target - kToGridX][g] = (float)(sum[g] / (double)n[g]);
  }
  for (size_t g = 0; g < groups; g++) L->groupRecord.push_back(maxRecord + 1 + (int64_t)g);
  // Tags: one record tag per titled row and per group, keyed by the table and the record id.
  L->titleCol = titleCol;
  if (titleCol >= 0) L->rowTag.assign((size_t)rows, nullptr);
  L->rowBox.assign((size_t)rows, nullptr);
  for (size_t g = 0; g < groups; g++) L->groupTag.push_back(gvTitleTag(L->groupName[g], L->tableId, L->groupRecord[g]));
  return true;
}

// The record tags and the pins' text tags of rows order[from, to), made side by side while the
// main thread makes the pins of the batches before. Each text tag is written as the tag code
// would write it from the record (the title, else "record: N"): the main thread finds it up to
// date and only measures it.
// The batch's pins are built in its chunk by the same jobs, slot after slot in creation order.
static void gvPlainMakeTags(const GVcsvReader& csv, GVplainLoad* L, size_t from, size_t to, GVnodeChunk* chunk,
                            GVtextBox* (*newTag)()) {
  struct Job {
    const GVcsvReader* csv;
    GVplainLoad* L;
    size_t from, to;
    int jobs;
    GVnodeChunk* chunk;
    GVtextBox* (*newTag)();
  } job{&csv, L, from, to, std::max(1, gvWorkerCount()), chunk, newTag};
  if (to - from < 4096) job.jobs = 1;
  gvParallelRun(job.jobs, [](void* arg, int k) {
    Job* j = static_cast<Job*>(arg);
    GVplainLoad* L = j->L;
    size_t count = j->to - j->from;
    for (size_t i = j->from + count * (size_t)k / (size_t)j->jobs; i < j->from + count * (size_t)(k + 1) / (size_t)j->jobs; i++) {
      size_t r = (size_t)L->order[i];
      if (j->chunk) L->built[i] = gvNodeBuildPin(j->chunk, (int)(i - j->from));
      GVrecordTag* t = nullptr;
      int64_t record = L->recordId[r];
      if (L->titleCol >= 0) {
        std::string_view v = gvTrim(gvCsvField(j->csv, (long long)r + 1, L->titleCol));
        if (!v.empty()) t = L->rowTag[r] = gvTitleTag(v, L->tableId, record);
      }
      if (!t && record == 0) continue;  // "id: N" needs the node's id: written there
      GVtextBox* box = j->newTag ? j->newTag() : nullptr;
      if (!box) continue;
      box->record_id = record;
      box->table_id = L->tableId;
      if (t) {
        size_t n = strnlen(t->title, kGVtextBoxMax);
        memcpy(box->text, t->title, n);
        box->text[n] = '\0';
        box->titled = 1;
      } else {
        snprintf(box->text, sizeof box->text, "record: %lld", (long long)record);
      }
      L->rowBox[r] = box;
    }
  }, &job);
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Rows into the scene (main thread)
// ------------------------------------------------------------------------------------------------

namespace {
// The main grid's extent: x and y across its cells around its centre, z up to half its depth.
struct GVgridSpan {
  float lo[3], hi[3];
};

GVgridSpan gvGridSpan(GVdata* data) {
  GVgridSpan s = {{-180, -90, 0}, {180, 90, 90}};
  GVnode* g = data->map.roots && data->map.nodeRootCount > kGVrootGrid ? data->map.roots[kGVrootGrid] : nullptr;
  if (!g || g->type != kGVnodeTypeGrid) return s;
  float w = (float)g->segments[0] * g->aux_a[0] * g->scale[0];
  float d = (float)g->segments[1] * g->aux_a[1] * g->scale[1];
  float h = g->segments[2] > 0 ? (float)g->segments[2] * g->aux_a[2] * g->scale[2] : d / 2;
  if (!(w > 0) || !(d > 0)) return s;
  s.lo[0] = g->translate[0] - w / 2;
  s.hi[0] = g->translate[0] + w / 2;
  s.lo[1] = g->translate[1] - d / 2;
  s.hi[1] = g->translate[1] + d / 2;
  s.lo[2] = g->translate[2];
  s.hi[2] = g->translate[2] + h;
  return s;
}

int gvClampInt(float v, int lo, int hi) {
  if (!(v == v)) return lo;
  double r = std::floor((double)v + 0.5);
  return r < lo ? lo : r > hi ? hi : (int)r;
}

void gvStoreAttr(GVdata* data, GVnode* n, const GVplainOut& o, float v, const GVgridSpan& grid) {
  const GVplainAttr& a = kGVplainAttrs[o.attr];
  char* field = reinterpret_cast<char*>(n) + a.offset;
  if (o.mode == kGVplainDefault && a.target >= kToGridX && a.target <= kToGridZ) {
    int k = a.target - kToGridX;
    v = grid.lo[k] + v * (grid.hi[k] - grid.lo[k]);
  }
  switch (a.kind) {
    case kAttrFloat: memcpy(field, &v, sizeof v); return;
    case kAttrByte: *reinterpret_cast<unsigned char*>(field) = (unsigned char)gvClampInt(v, 0, 255); return;
    default: break;
  }
  int* f = reinterpret_cast<int*>(field);
  if (f == &n->color_index) {
    int index = gvClampInt(v, 0, 0x7FFFFFFF);
    n->color_index = index;
    gvSetIndexColor(&n->color_index, n->color);
    if (o.mode == kGVplainPalette && index >= kGVpaletteSize) gvKeyColor(index, n->color);  // a colour of its own
  } else if (f == &n->topo) {
    n->topo = gvClampInt(v, 0, kGVtopoCount - 1);
    int geo = gvTopoGeometry(n->topo, n->parent == nullptr);
    if (geo >= 0) n->geometry = geo;
    gvSetTagOffset(n);
  } else if (f == &n->geometry) {
    // As a node table reads it; codes between the shapes and the models name nothing: the last shape.
    int g = gvClampInt(v, 0, 0x7FFFFFFF);
    if (g < kGVgeometryModelFirst) g = std::min(g, 19);  // the built-in shapes are 0..19
    gvGeometryCodeFields(n, g);
    gvGeometryCodeScene(data, n, g);
    gvSetTagOffset(n);
  } else if (f == &n->texture_id) {
    n->extTextureId = gvClampInt(v, 0, 0x7FFFFFFF);
    GVioHooks& h = data->io.files.hooks;
    if (n->extTextureId && h.textureSyncAdd) h.textureSyncAdd(data, n->id);
  } else if (f == &n->facet || f == &n->shader || f == &n->tag_mode) {
    *f = gvClampInt(v, 0, 6);
  } else if (f == &n->selected) {
    *f = gvClampInt(v, 0, 1);
  } else {
    *f = gvClampInt(v, 0, 0x7FFFFFFF);
  }
}

bool gvTakeTag(GVdata* data, GVrecordTag** slot) {
  GVrecordTag* t = *slot;
  if (!t) return false;
  *slot = nullptr;
  if (gvAddTag(data, t)) return true;
  gvFreeTag(t);
  return false;
}

// The node's tag is made once its ids are set: the nodes are made without the tag of creation,
// so each gets its tag once instead of an id tag first and its title after.
void gvFinishNode(GVdata* data, GVnode* n, int tableId, int64_t recordId) {
  n->table_id = tableId;
  n->record_id = recordId;
  n->worldPos[0] = n->translate[0];
  n->worldPos[1] = n->translate[1];
  n->worldPos[2] = n->translate[2] + 5.0f;
  if (data->map.hooks.setNodeTag) data->map.hooks.setNodeTag(n, data);
}

// Record tags out of the scene, freed off the main thread.
void gvFreeTagsThread(void* arg) {
  auto* tags = static_cast<std::vector<GVrecordTag*>*>(arg);
  for (GVrecordTag* t : *tags) gvFreeTag(t);
  delete tags;
}

GVplainTables::Entry* gvTableEntry(GVdata* data, const GVplainLoad* L) {
  GVplainTables* t = data->io.files.plainTables.get();
  if (!t || L->entry >= t->list.size() || t->list[L->entry].serial != L->serial) return nullptr;
  return &t->list[L->entry];
}

// A load of a table already loaded this run replaces what the earlier one made: its rows and
// group roots are deleted as the delete command would (with anything below them that came from
// them), and so are their record tags, so the new mapping is all that shows. Nodes of others
// hung below them (made by the user, or by another file) are moved to the root list and kept.
// Runs once the new rows are read and mapped: a load that fails before that keeps the old pins.
void gvPlainReplace(GVdata* data, GVplainLoad* L) {
  GVfilePaths& f = data->io.files;
  if (!f.plainTables) f.plainTables = std::make_shared<GVplainTables>();
  GVplainTables& t = *f.plainTables;
  size_t e = 0;
  while (e < t.list.size() && t.list[e].key != L->key) e++;
  bool again = e < t.list.size();
  if (!again) {
    t.list.emplace_back();
    t.list.back().key = L->key;
  }
  GVplainTables::Entry& entry = t.list[e];
  L->entry = e;
  L->serial = entry.serial = ++t.serials;  // an earlier load still coming in stops here
  entry.file = L->file;
  if (!again) return;
  GVmap& m = data->map;
  std::vector<GVnode*> made;
  made.reserve(entry.ids.size());
  int last = m.nodeIdCounter < kGVnodeMax ? m.nodeIdCounter : kGVnodeMax - 1;
  std::vector<unsigned char> mine((size_t)last + 1, 0);
  for (int id : entry.ids) {
    GVnode* n = id > 0 && id <= last ? m.nodeById[id] : nullptr;
    if (!n || mine[(size_t)id]) continue;
    mine[(size_t)id] = 1;
    made.push_back(n);
  }
  std::vector<int>().swap(entry.ids);
  std::vector<uint64_t>().swap(entry.at);
  std::vector<GVnode*> others;
  for (GVnode* n : made)
    for (int i = 0; i < n->child_count; i++) {
      GVnode* c = n->child[i];
      if (c && c->parent == n && c->type != kGVnodeTypeLink && !mine[(size_t)c->id]) others.push_back(c);
    }
  for (GVnode* c : others) gvNodeReparent(data, c, nullptr);
  auto* gone = new (std::nothrow) std::vector<GVrecordTag*>();
  int tags = gvRemoveTagsOf(data, made.data(), made.size(), gone);
  if (gone && gvosBeginThread(gvFreeTagsThread, gone) == 0) gvFreeTagsThread(gone);
  int removed = gvNodesDelete(data, made.data(), made.size());
  gvUpdateTouch(data);
  gvPostMsgf(data, kGVmsgLevelStatus, "table %.120s loaded again: %d nodes and %d tags of the last load replaced",
             L->name.c_str(), removed, tags);
  if (!others.empty())
    gvPostMsgf(data, kGVmsgLevelStatus, "table %.120s: %d nodes below its old pins kept as roots", L->name.c_str(),
               (int)others.size());
}

void gvApplyGroups(GVdata* data, GVplainLoad* L) {
  gvPlainReplace(data, L);
  GVplainTables::Entry* entry = gvTableEntry(data, L);
  if (entry) {
    entry->ids.reserve(L->groupName.size() + L->order.size());
    entry->at.reserve(L->groupName.size() + L->order.size());
  }
  GVgridSpan grid = gvGridSpan(data);
  L->groupNode.assign(L->groupName.size(), nullptr);
  for (size_t g = 0; g < L->groupName.size(); g++) {
    GVnode* n = gvNodeNewUntagged(nullptr, data, kGVnodeTypePin);
    if (!n) {
      L->failed++;
      continue;
    }
    for (int k = 0; k < 3; k++) {
      float v = L->groupPos[k][g];
      if (v == v) n->translate[k] = grid.lo[k] + v * (grid.hi[k] - grid.lo[k]);
    }
    gvTakeTag(data, &L->groupTag[g]);
    gvFinishNode(data, n, L->tableId, L->groupRecord[g]);
    if (entry) {
      entry->ids.push_back(n->id);
      entry->at.push_back(kGVrowNone);
    }
    L->groupNode[g] = n;
    if (!L->firstRoot) L->firstRoot = n;
  }
}

// Rows order[from, to) become pins.
void gvApplyRows(GVdata* data, GVplainLoad* L, size_t from, size_t to) {
  // The batch's built pins join the scene's node storage; each is linked below or handed back.
  GVnodeChunk* chunk = nullptr;
  size_t batch = from / (size_t)kGVplainBatchRows;
  if (batch < L->chunk.size()) std::swap(chunk, L->chunk[batch]);
  GVplainTables::Entry* entry = gvTableEntry(data, L);
  if (!entry) {  // a later load of the same table took over
    gvNodeChunkFree(chunk);
    return;
  }
  bool built = chunk && gvNodeChunkAdopt(data, chunk);
  if (chunk && !built) gvNodeChunkFree(chunk);  // the rows make their nodes here
  GVgridSpan grid = gvGridSpan(data);
  bool trees = !L->parentRow.empty();
  if (trees && L->nodeOfRow.empty()) L->nodeOfRow.assign((size_t)L->rows, nullptr);
  // Each record tag goes in just before its pin, whose tag call looks it up again at once; the
  // tags and their hash slots (found from the row's key) are far apart in a large table, so both
  // are fetched a few rows ahead.
  const bool tagged = !L->rowTag.empty();
  constexpr size_t kAhead = 8;
  auto tagOf = [&](size_t i) { return i < to ? L->rowTag[(size_t)L->order[i]] : nullptr; };
  auto slotAhead = [&](size_t i) {
    if (i < to) gvTagPrefetch(data, L->tableId, L->recordId[(size_t)L->order[i]]);
  };
  if (tagged) {
    for (size_t i = from; i < from + kAhead && i < to; i++) {
      __builtin_prefetch(tagOf(i));
      slotAhead(i);
    }
  }
  for (size_t i = from; i < to; i++) {
    if (tagged) {
      if (GVrecordTag* t = tagOf(i + kAhead)) __builtin_prefetch(t);
      slotAhead(i + kAhead);
      gvTakeTag(data, &L->rowTag[(size_t)L->order[i]]);
    }
    if (i + kAhead < to) {
      if (const GVtextBox* b = L->rowBox[(size_t)L->order[i + kAhead]]) {
        __builtin_prefetch(b);
        __builtin_prefetch(&b->record_id);
      }
    }
    int r = L->order[i];
    GVnode* parent = nullptr;
    if (trees && L->parentRow[(size_t)r] >= 0) parent = L->nodeOfRow[(size_t)L->parentRow[(size_t)r]];
    if (!parent && !L->groupOf.empty() && L->groupOf[(size_t)r] >= 0) parent = L->groupNode[(size_t)L->groupOf[(size_t)r]];
    GVnode* b = nullptr;
    if (built) std::swap(b, L->built[i]);
    if (data->map.nodeCount >= kGVnodeMax || data->map.nodeIdCounter >= kGVnodeMax - 1) {
      gvNodeDiscardBuilt(data, b);
      L->failed++;  // said once, at the end of the table
      continue;
    }
    GVnode* n = built ? gvNodeNewBuiltUntagged(parent, data, b) : gvNodeNewUntagged(parent, data, kGVnodeTypePin);
    if (!n) {
      if (built) gvNodeDiscardBuilt(data, b);
      L->failed++;
      continue;
    }
    for (const GVplainOut& o : L->outs) {
      float v = o.value[(size_t)r];
      if (v != v) continue;
      // Positions scaled to the grid place roots; a child keeps its place on its parent's shape.
      int target = kGVplainAttrs[o.attr].target;
      if (parent && o.mode == kGVplainDefault && target >= kToGridX && target <= kToGridZ) continue;
      gvStoreAttr(data, n, o, v, grid);
    }
    if (!n->tag) std::swap(n->tag, L->rowBox[(size_t)r]);
    gvFinishNode(data, n, L->tableId, L->recordId[(size_t)r]);
    entry->ids.push_back(n->id);
    entry->at.push_back((size_t)r < L->rowAt.size() ? L->rowAt[(size_t)r] : kGVrowNone);
    if (trees) L->nodeOfRow[(size_t)r] = n;
    if (!parent && !L->firstRoot) L->firstRoot = n;
    L->made++;
  }
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// [SECTION] The loader thread's half
// ------------------------------------------------------------------------------------------------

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
    gvPlainMakeTags(csv, L.get(), from, to, chunk, data->map.hooks.newTag);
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
