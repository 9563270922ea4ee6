// The worker's values from the whole table: scaled attributes, palette indices, record ids,
// trees and groups, the key, the record tags.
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
  return gvTagFit(t);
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
bool gvPlainPrepare(GVdata* data, const GVcsvReader& csv, std::vector<GVplainColumn>& cols,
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
  for (size_t g = 0; g < groups; g++) L->groupTag.push_back(gvTitleTag(L->groupName[g], L->tableId, L->groupRecord[g]));
  return true;
}

// The record tags and the pins' text tags of rows order[from, to), made side by side while the
// main thread makes the pins of the batches before. The pins get no text boxes: a title is
// drawn from its record tag, "record: N" from the record id.
// The batch's pins are built in its chunk by the same jobs, slot after slot in creation order.
void gvPlainMakeTags(const GVcsvReader& csv, GVplainLoad* L, size_t from, size_t to, GVnodeChunk* chunk) {
  struct Job {
    const GVcsvReader* csv;
    GVplainLoad* L;
    size_t from, to;
    int jobs;
    GVnodeChunk* chunk;
  } job{&csv, L, from, to, std::max(1, gvWorkerCount()), chunk};
  if (to - from < 4096) job.jobs = 1;
  gvParallelRun(job.jobs, [](void* arg, int k) {
    Job* j = static_cast<Job*>(arg);
    GVplainLoad* L = j->L;
    size_t count = j->to - j->from;
    for (size_t i = j->from + count * (size_t)k / (size_t)j->jobs; i < j->from + count * (size_t)(k + 1) / (size_t)j->jobs; i++) {
      size_t r = (size_t)L->order[i];
      if (j->chunk) L->built[i] = gvNodeBuildPin(j->chunk, (int)(i - j->from));
      if (L->titleCol >= 0) {
        std::string_view v = gvTrim(gvCsvField(j->csv, (long long)r + 1, L->titleCol));
        if (!v.empty()) L->rowTag[r] = gvTitleTag(v, L->tableId, L->recordId[r]);
      }
    }
  }, &job);
}
