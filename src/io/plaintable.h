// Anyone's table as glyphs: a .csv or .tsv whose first line is none of this program's own
// headers is a plain table of records, one pin per record. Which column drives which attribute
// comes from the mapping file beside the table (NAME.map.csv), or, when there is none, from the
// defaults below, which are then written there for the user to edit.
//
// The loader thread reads the whole table into a column store (the scaling needs every column's
// minimum and maximum first), works out the mapping, the values, the record tags and the trees,
// and hands the rows to the main thread in batches; only there do nodes and tags enter the scene.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GVdata;
struct GVloadStepEvent;
struct GVnode;

constexpr int kGVplainPaletteMax = 20;      // a text column with at most this many values colours the pins
constexpr int kGVplainBatchRows = 32768;    // rows per main-thread batch
constexpr int kGVplainFaultLines = 20;      // skipped-row lines printed per load; the rest are counted
constexpr int kGVplainProgressBlocks = 4;   // a progress line per this many blocks read

// Attribute modes of a mapping row (its range field).
enum : int {
  kGVplainDefault = 0,  // "": the attribute's own range (position: the main grid; scale 0.2..3; colour 0..255)
  kGVplainRange = 1,    // "lo..hi": linear from the column's minimum and maximum to lo..hi
  kGVplainRaw = 2,      // "raw": the value as it stands
  kGVplainPalette = 3,  // "palette": each distinct value one palette colour (color_index)
};

// The parts of a table's main-thread work, in the order they are posted.
enum : int { kGVplainPartGroups = 0, kGVplainPartRows = 1, kGVplainPartEnd = 2 };

// True for a path whose extension makes a table that may be a plain one (.csv, .tsv). Any thread.
bool gvPlainTableExt(const char* path);
// JSON records by the extension: kGVplainJsonArray (.json: an array of objects, or objects in a
// row), kGVplainJsonLines (.ndjson, .jsonl: one object a line), else 0. Any thread.
enum : int { kGVplainJsonArray = 1, kGVplainJsonLines = 2 };
int gvPlainJsonExt(const char* path);
// NAME.map.csv beside NAME.csv / NAME.tsv / NAME.json / NAME.ndjson / NAME.jsonl. Any thread.
std::string gvPlainMapPath(const std::string& tablePath);
// The table id the pins and tags of a table file carry: stable for the file name, so a reload
// keys its tags the same. Any thread.
int gvPlainTableId(const char* path);
// The index of an attribute name in the mapping table, -1 when unknown. Any thread.
int gvPlainAttribute(const char* name);

// Reads more of the file into buf (at most cap bytes); 0 at the end, -1 on failure or shutdown.
using GVplainReadFn = std::function<int(char* buf, int cap)>;
// The loader thread's half. block holds the first n bytes of the file and room for cap; the
// rest is read into it through readMore. A mapping file opened this way loads the table beside
// it. Returns the data rows read; the nodes are made later, on the main thread, by events posted
// here (the caller's end-of-load event runs after them). sizeHint: the file's size when known, else 0.
long long gvPlainTableLoad(GVdata* data, const std::string& path, char* block, int n, int cap, long long sizeHint,
                           const GVplainReadFn& readMore);
// Whether the loader thread's jobs build the pins of each batch (the default) or the main thread
// makes them one by one; the scene they make is the same. Any thread, between loads.
void gvPlainTableBuildNodes(bool built);
// Main thread: one posted part of a table (kGVloadStepTable).
void gvPlainTableStep(GVdata* data, GVloadStepEvent& ev);

// [SECTION] Reading a loaded table's rows again
// A loaded table keeps its file's name, size and time and, per pin, where its row starts in the
// file (8 bytes a pin): a pick reads that one row back, a filter the whole file, with the reader
// of the table's kind (io/tablerows.h). A JSON table's locator is the offset of its object.
constexpr uint64_t kGVrowNone = UINT64_MAX;  // a pin of no row (a group's root)
enum : int { kGVtableCsv = 0, kGVtableJson = 1, kGVtableKinds = 2 };

struct GVtableFile {
  int kind = kGVtableCsv;            // which reader reads it again
  std::string path;                  // as the load opened it
  std::string name;                  // the file name, for messages
  int tableId = 0;                   // the table id its pins carry
  char sep = ',';                    // CSV: the separator the load used
  long long size = -1;               // bytes when it was loaded
  long long mtimeNs = 0;             // its modification time then (ns)
  std::vector<std::string> columns;  // the header's names as the load read them
};

// The table a node's pin came from and where its row stands. False for a node of no table row.
// Main thread.
bool gvPlainRowOf(GVdata* data, const GVnode* node, std::shared_ptr<const GVtableFile>* file, uint64_t* at);
// The table loaded last that still has pins: its file and, per pin it made, the pin's id and its
// row's locator (kGVrowNone for a group root), in creation order. False when there is none.
// Main thread; the vectors stay valid until the next load.
bool gvPlainLastTable(GVdata* data, std::shared_ptr<const GVtableFile>* file, const std::vector<int>** ids,
                      const std::vector<uint64_t>** at);
