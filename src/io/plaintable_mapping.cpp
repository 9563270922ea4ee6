// The mapping of columns to attributes: the defaults, the mapping file beside the table, the
// printed summary.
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
std::vector<GVplainMap> gvDefaultMapping(const std::vector<GVplainColumn>& cols,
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

bool gvWriteMappingFile(GVdata* data, const std::string& path, const std::vector<GVplainColumn>& cols,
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

std::string gvFileNameOf(const std::string& path) {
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
bool gvReadSmallFile(const std::string& path, std::string* out) {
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

bool gvIsMappingHeader(const char* text, size_t n) {
  size_t skip = n >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  size_t h = sizeof kGVmapHeader - 1;
  if (n - skip < h || strncmp(text + skip, kGVmapHeader, h) != 0) return false;
  return n - skip == h || text[skip + h] == '\r' || text[skip + h] == '\n';
}

// The mapping file's rows, each checked against the table's columns and the attribute names.
// False when the file is not a mapping (its header is wrong).
bool gvReadMapping(GVdata* data, const std::string& path, const std::string& text,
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

void gvPrintMapping(GVdata* data, const std::string& name, const std::vector<GVplainColumn>& cols,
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
