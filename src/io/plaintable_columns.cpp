// The column pass: each column's statistics, its kind told from its name and values.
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
// [SECTION] Columns
// ------------------------------------------------------------------------------------------------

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
int gvNamedAxis(const std::string& name, const char** why) {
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
