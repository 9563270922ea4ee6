// Fields of anyone's CSV or TSV text (RFC 4180): quoted fields, doubled quotes, separators and
// line breaks inside quotes, CR LF or LF or CR line ends, a UTF-8 byte-order mark skipped. The
// text may arrive in pieces cut anywhere (the loader's 8 MiB blocks): a record may span pieces.
// Kept records land in one compact store: every field NUL-terminated, one after another, with
// the start of each. A faulty record (ragged, a field too long, an unterminated quote, binary
// bytes) is rolled back, reported through the fault call and skipped; the records around it are
// kept. Any thread; touches nothing outside the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int kGVcsvFieldMax = 65536;         // bytes of one field once unquoted
constexpr int kGVcsvQuotedMax = 1 << 20;      // a quoted field still open after this many bytes is unterminated

enum : int {
  kGVcsvFaultRagged = 1,        // detail: fields in the record
  kGVcsvFaultFieldLong = 2,     // detail: field number (from 1)
  kGVcsvFaultUnterminated = 3,  // detail: field number
  kGVcsvFaultBinary = 4,        // detail: the byte
  kGVcsvFaultCount = 5
};

struct GVcsvParts;  // gvCsvFeedParts' readers, kept between pieces so their stores are reused

struct GVcsvReader {
  char sep = ',';
  int columns = 0;                 // fields a record must have; 0: the first record (the header) sets
                                   // it; -1: any number (recordCell tells where each record starts)
  // The store of kept records, the header first: field k starts at text[cell[k]].
  std::vector<char> text;
  std::vector<uint64_t> cell;
  std::vector<uint64_t> recordCell;  // index in cell of each kept record's first field
  bool keepAt = false;             // fill recordAt (a table kept for reading its rows back)
  std::vector<uint64_t> recordAt;  // with keepAt: each kept record's first byte in the whole text
  long long kept = 0;              // records kept, the header included
  long long skipped = 0;           // records skipped with a fault
  long long faults[kGVcsvFaultCount] = {};
  // Called for every skipped record: record number (0 the header, 1 the first row after it),
  // the line it started on (from 1), the fault and its detail.
  void (*onFault)(void* user, int fault, long long record, long long line, long long detail) = nullptr;
  void* user = nullptr;

  // Reading state (the reader's own).
  int state = 0;
  int bomMatched = 0;              // bytes of a byte-order mark seen at the very start
  bool started = false;            // past the place a byte-order mark could be
  bool lastCR = false;             // the last byte was a CR (a following LF is the same line end)
  long long line = 1;              // line being read
  long long recLine = 1;           // line the current record started on
  long long recBytes = 0;          // raw bytes of the current record so far
  long long quotedBytes = 0;       // raw bytes of the open quoted field so far
  long long consumed = 0;          // raw bytes read in all
  long long replayed = 0;          // bytes read twice after unterminated quotes
  size_t recText = 0;              // store sizes when the current record started (for roll-back)
  size_t recCell = 0;
  size_t fieldStart = 0;           // start of the current field in text
  int fieldCount = 0;              // fields of the current record so far
  int fault = 0;                   // the current record's first fault, 0 none
  long long faultDetail = 0;
  std::string raw;                 // the current record's bytes from earlier pieces (for a replay)
  bool rawLost = false;            // the record outgrew raw: no replay for it
  const char* rawFrom = nullptr;   // where the current record starts in the piece being read
  long long recAt = 0;             // the current record's first byte in the whole text
  const char* pieceText = nullptr; // the bytes being read and the offset of their first one
  long long pieceAt = 0;
  std::shared_ptr<GVcsvParts> parts;
};

// Reads a piece of text.
void gvCsvFeed(GVcsvReader* r, const char* text, size_t length);
// The same, with the text read in up to `jobs` parts side by side (io/parallel.h) once the
// header is read; a short text is read as gvCsvFeed would. The result is gvCsvFeed's.
void gvCsvFeedParts(GVcsvReader* r, const char* text, size_t length, int jobs);
// The end of the text: a last record without a line break is taken; an open quote is a fault.
void gvCsvFinish(GVcsvReader* r);
// The text of field c of kept record k (the header is record 0) and a record's field count.
inline const char* gvCsvField(const GVcsvReader* r, long long record, int c) {
  return r->text.data() + r->cell[r->recordCell[(size_t)record] + (size_t)c];
}
inline int gvCsvFieldCount(const GVcsvReader* r, long long record) {
  size_t next = (size_t)record + 1 < r->recordCell.size() ? r->recordCell[(size_t)record + 1] : r->cell.size();
  return (int)(next - r->recordCell[(size_t)record]);
}
// Tab when the first line holds more tabs than commas outside quotes, else comma.
char gvCsvGuessSeparator(const char* text, size_t length);
const char* gvCsvFaultText(int fault);
