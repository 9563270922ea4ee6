// Internal to the plain-table loader (io/plaintable*.cpp): the attribute table, the column
// store's records, what the loader thread hands to the main thread, and what one part of the
// loader calls in another.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data.h"
#include "io/csvread.h"
#include "io/plaintable.h"
#include "io/tablekey.h"
#include "render/textbox_data.h"
#include "scene/idmap.h"
#include "scene/nodechunk.h"

// ---- Attributes (plaintable_attrs.cpp)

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

extern const GVplainAttr kGVplainAttrs[];
int gvAttrIndex(const char* name);
bool gvEndsWithNoCase(const std::string& s, const char* tail);

// ---- Columns (plaintable_columns.cpp)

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

std::string_view gvTrim(const char* s);
bool gvCellNumber(std::string_view v, double* out);
void gvColumnStats(void* arg, int job);
std::vector<std::string> gvNameWords(const std::string& name);
bool gvNameHas(const std::vector<std::string>& words, std::initializer_list<const char*> any);
int gvNamedAxis(const std::string& name, const char** why = nullptr);
void gvClassifyColumn(GVplainColumn& col, long long rows);
bool gvWantsLog(const GVplainColumn& col);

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
    for (GVrecordTag* t : groupTag) gvFreeTag(t);
    for (GVnodeChunk* c : chunk) gvNodeChunkFree(c);  // batches never adopted: cancelled or taken over
  }
};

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

struct GVfaultLog {
  const char* name;
  GVdata* data;
  long long shown = 0;
};

void gvFaultWhat(int fault, long long detail, char* what, size_t size);
void gvReportFault(void* user, int fault, long long record, long long line, long long detail);

// ---- The mapping (plaintable_mapping.cpp)

std::vector<GVplainMap> gvDefaultMapping(const std::vector<GVplainColumn>& cols,
                                         std::vector<std::pair<int, std::string>>* skipped);
bool gvWriteMappingFile(GVdata* data, const std::string& path, const std::vector<GVplainColumn>& cols,
                        const std::vector<GVplainMap>& maps);
std::string gvFileNameOf(const std::string& path);
bool gvReadSmallFile(const std::string& path, std::string* out);
bool gvIsMappingHeader(const char* text, size_t n);
bool gvReadMapping(GVdata* data, const std::string& path, const std::string& text,
                   const std::vector<GVplainColumn>& cols, std::vector<GVplainMap>* maps);
void gvPrintMapping(GVdata* data, const std::string& name, const std::vector<GVplainColumn>& cols,
                    const std::vector<GVplainMap>& maps, const char* source,
                    const std::vector<std::pair<int, std::string>>& skipped);

// ---- Values, record ids, trees and tags (plaintable_values.cpp)

bool gvPlainPrepare(GVdata* data, const GVcsvReader& csv, std::vector<GVplainColumn>& cols,
                    const std::vector<GVplainMap>& maps, GVplainLoad* L);
void gvPlainMakeTags(const GVcsvReader& csv, GVplainLoad* L, size_t from, size_t to, GVnodeChunk* chunk);

// ---- Rows into the scene (plaintable_rows.cpp)

// The main grid's extent: x and y across its cells around its centre, z up to half its depth.
struct GVgridSpan {
  float lo[3], hi[3];
};

GVgridSpan gvGridSpan(GVdata* data);
GVplainTables::Entry* gvTableEntry(GVdata* data, const GVplainLoad* L);
void gvApplyGroups(GVdata* data, GVplainLoad* L);
void gvApplyRows(GVdata* data, GVplainLoad* L, size_t from, size_t to);
