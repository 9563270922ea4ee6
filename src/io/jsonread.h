// Records in JSON, read into the same store the CSV field reader fills, so a JSON table maps,
// frames and tags as a CSV one does. A .json file holds an array of objects (or objects one after
// another); a .ndjson / .jsonl file one object a line. The columns are the union of the records'
// keys in the order they are first seen; nested objects become a.b columns, arrays keep their
// JSON text, booleans read true / false, null an empty cell.
//
// The text arrives in pieces cut anywhere. A light scan finds where each record starts and ends
// (line ends for one object a line); the records of a piece are then parsed with jansson and
// flattened side by side (io/parallel.h). A faulty record is reported through the fault call and
// skipped; the records around it are kept. Any thread; touches nothing outside the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct GVcsvReader;

constexpr int kGVjsonRecordMax = 16 << 20;  // raw bytes of one record; a longer one is skipped unread
constexpr int kGVjsonDepthMax = 512;        // nesting levels within one record
constexpr int kGVjsonFlattenMax = 16;       // object levels made into a.b columns; deeper ones kept as text
constexpr int kGVjsonNameMax = 256;         // bytes of a flattened column name; longer ones kept as text
constexpr int kGVjsonColumnsMax = 1024;     // columns kept; later keys are counted and left out
constexpr long long kGVjsonCellsMax = 1LL << 27;  // rows times columns the store may hold
constexpr int kGVjsonValueMax = 65536;      // bytes of one cell; longer values are cut at a character

enum : int {
  kGVjsonFaultSyntax = 1,     // detail: what the parser found
  kGVjsonFaultUtf8 = 2,       // a string that is not UTF-8
  kGVjsonFaultNotRecord = 3,  // detail: what the element is ("a number")
  kGVjsonFaultLong = 4,       // over kGVjsonRecordMax bytes
  kGVjsonFaultDeep = 5,       // nested deeper than kGVjsonDepthMax
  kGVjsonFaultNul = 6,        // a \u0000 in a string or a key
  kGVjsonFaultRange = 7,      // a number out of range
  kGVjsonFaultCount = 8
};

struct GVjsonState;  // the scan and the parsed parts, kept between pieces

struct GVjsonReader {
  bool lines = false;  // one record a line (.ndjson, .jsonl); else an array or objects in a row
  // Called for every skipped record, in file order: record number (from 1: the array element or
  // the line), the line and column it starts at (from 1), the fault and its detail.
  void (*onFault)(void* user, int fault, long long record, long long line, long long column,
                  const char* detail) = nullptr;
  void* user = nullptr;

  // After gvJsonFinish.
  long long kept = 0;                // records in the store
  long long skipped = 0;             // records reported through onFault
  std::string notRecords;            // not empty: the text holds no records; what it holds
  std::string unfinished;            // not empty: the text ends too soon; where
  std::string trailing;              // not empty: text after the records, not read; where
  long long duplicates = 0;          // records with a key twice: the last value kept
  std::string duplicateKey;          // the first such key
  long long cutValues = 0;           // cells cut to kGVjsonValueMax bytes
  std::string cutColumn;             // the first column with one
  long long keysLeftOut = 0;         // keys past the columns kept
  long long missingCommas = 0;       // array elements without a comma before them: read anyway
  std::vector<uint64_t> offset;      // per record in the store: its first byte in the text

  std::shared_ptr<GVjsonState> state;
};

// Reads a piece of text; its records are parsed in up to `jobs` parts at once.
void gvJsonFeed(GVjsonReader* r, const char* text, size_t length, int jobs);
// The end of the text: fills store as the CSV reader would (record 0 the column names, then a
// record per kept JSON record, every one as wide as the header) and the reader's results.
void gvJsonFinish(GVjsonReader* r, GVcsvReader* store);
// What a fault is, in a few words.
const char* gvJsonFaultText(int fault);
// One record read again from the file: the object that starts at byte offset (a kept record's
// offset), flattened as the load flattened it, its columns in its own key order. False with why
// set when the file no longer holds an object there.
bool gvJsonReadRecord(const char* path, uint64_t offset,
                      std::vector<std::pair<std::string, std::string>>* fields, std::string* why);
