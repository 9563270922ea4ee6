// The attribute table: the node field each mapping attribute names, and its default target.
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
// [SECTION] Attributes
// ------------------------------------------------------------------------------------------------

#define GV_F(name, field, k, target, lo, hi) {name, kAttrFloat, offsetof(GVnode, field) + (k) * sizeof(float), target, lo, hi}
// offsetof keeps only a byte position, so the kind beside it is the sole record of the field's
// type. The compiler won't catch an int row that names a float field.
#define GV_I(name, field, target) {name, kAttrInt, offsetof(GVnode, field), target, 0, 0}
// Here k counts bytes, not floats as in GV_F: color_a is the byte at color + 3.
#define GV_B(name, field, k, target, lo, hi) {name, kAttrByte, offsetof(GVnode, field) + (k), target, lo, hi}
// These rows name no node field. Their 0 is a filler, yet also a valid offset into GVnode, so the
// kind has to be looked at before the offset is used.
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
// Taken from the array itself, so a new row is counted without an edit here.
constexpr int kGVplainAttrCount = (int)(sizeof kGVplainAttrs / sizeof kGVplainAttrs[0]);

// Linear search by exact, case-sensitive name: "Ratio" does not find "ratio". The result is a
// position in kGVplainAttrs, so reordering the rows changes it. name must not be null, as strcmp
// would read through it.
int gvAttrIndex(const char* name) {
  for (int i = 0; i < kGVplainAttrCount; i++)
    if (strcmp(kGVplainAttrs[i].name, name) == 0) return i;
  return -1;
}

// Adds the null check that gvAttrIndex leaves to its caller.
int gvPlainAttribute(const char* name) { return name ? gvAttrIndex(name) : -1; }

bool gvEndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  // Without this test the unsigned s.size() - n below would wrap for a short string and index far
  // out of bounds.
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (tolower((unsigned char)s[s.size() - n + i]) != tolower((unsigned char)tail[i])) return false;
  return true;
}

// Looks at the ending alone, so a mapping file such as a.map.csv is accepted too.
bool gvPlainTableExt(const char* path) {
  if (!path) return false;
  std::string p(path);
  return gvEndsWithNoCase(p, ".csv") || gvEndsWithNoCase(p, ".tsv");
}

int gvPlainJsonExt(const char* path) {
  if (!path) return 0;
  std::string p(path);
  // The match is anchored at the end of the path, so "x.jsonl" fails here and reaches the next
  // test.
  if (gvEndsWithNoCase(p, ".json")) return kGVplainJsonArray;
  return gvEndsWithNoCase(p, ".ndjson") || gvEndsWithNoCase(p, ".jsonl") ? kGVplainJsonLines : 0;
}

// The ending is matched in any case but written in lower case: "d/a.CSV" gives "d/a.map.csv".
// Tables a.csv and a.tsv in one directory share a mapping file, and a path with none of these
// endings keeps its whole name: "a.txt" gives "a.txt.map.csv".
std::string gvPlainMapPath(const std::string& tablePath) {
  std::string base = tablePath;
  for (const char* ext : {".csv", ".tsv", ".json", ".ndjson", ".jsonl"})
    if (gvEndsWithNoCase(base, ext)) {
      base.resize(base.size() - strlen(ext));
      // One ending at most is removed: "a.json.csv" becomes "a.json.map.csv". Going on would strip
      // ".json" as well.
      break;
    }
  return base + ".map.csv";
}

// The directory is left out of the hash, so files of the same name in two directories get the same
// id. Upper and lower case do count.
int gvPlainTableId(const char* path) {
  const char* name = path ? path : "";
  const char* slash = strrchr(name, '/');
  if (slash) name = slash + 1;
  uint32_t h = 2166136261u;  // FNV-1a of the file name
  // The cast keeps bytes above 127 from being sign-extended, which would make the id depend on
  // whether char is signed.
  for (const char* c = name; *c; c++) h = (h ^ (unsigned char)*c) * 16777619u;
  // The mask keeps 30 bits, so the id lies in 1..1073741824 and is never 0.
  int id = (int)(h & 0x3FFFFFFF) + 1;  // positive: integer columns are written unsigned
  // An id inside the reserved range moves to the first one after it, so all names that hash into
  // the range share that id.
  if (id >= kGVtableIdGitvizFirst && id <= kGVtableIdGitvizLast) id = kGVtableIdGitvizLast + 1;
  return id;
}
