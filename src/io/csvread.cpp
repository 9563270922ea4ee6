// [SECTION] Storing fields and records
// [SECTION] Unterminated quotes
// [SECTION] The byte loop
//
// The reader is a small state machine over bytes; runs of ordinary bytes are found with a class
// table and copied at once. A quote that never closes would swallow the rest of the file: once
// it is known to be unterminated (open past kGVcsvQuotedMax bytes, or at the end of the text),
// its record is skipped and the text after the record's first line is read again, so only that
// record is lost. Re-reading is budgeted against the bytes read, so noise cannot make it slow.
#include "io/csvread.h"

#include <cstring>
#include <vector>

#include "io/parallel.h"

namespace {
enum : int { kFieldStart = 0, kUnquoted, kQuoted, kQuoteSeen, kAfterCR };
enum : unsigned char { kPlain = 0, kSpecial = 1 };
const char kBom[3] = {'\xEF', '\xBB', '\xBF'};

inline bool gvCsvControl(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F; }

struct GVcsvClasses {
  unsigned char plain[256];   // outside quotes: separator, quote, CR, LF, control bytes
  unsigned char quoted[256];  // inside quotes: quote, CR, LF, control bytes
};

const GVcsvClasses& gvCsvClassesFor(char sep) {
  static GVcsvClasses tables[2];
  static bool made = [] {
    for (int t = 0; t < 2; t++) {
      char s = t == 0 ? ',' : '\t';
      for (int c = 0; c < 256; c++) {
        bool special = c == '"' || c == '\r' || c == '\n' || gvCsvControl((unsigned char)c);
        tables[t].quoted[c] = special ? kSpecial : kPlain;
        tables[t].plain[c] = special || c == (unsigned char)s ? kSpecial : kPlain;
      }
    }
    return true;
  }();
  (void)made;
  return tables[sep == '\t' ? 1 : 0];
}
}  // namespace

const char* gvCsvFaultText(int fault) {
  switch (fault) {
    case kGVcsvFaultRagged: return "fields do not match the header";
    case kGVcsvFaultFieldLong: return "field over 65536 bytes";
    case kGVcsvFaultUnterminated: return "unterminated quote";
    case kGVcsvFaultBinary: return "binary data";
    default: return "";
  }
}

char gvCsvGuessSeparator(const char* text, size_t length) {
  long commas = 0, tabs = 0;
  bool quoted = false;
  for (size_t i = 0; i < length; i++) {
    char c = text[i];
    if (c == '"') quoted = !quoted;
    else if (quoted) continue;
    else if (c == '\r' || c == '\n') break;
    else if (c == ',') commas++;
    else if (c == '\t') tabs++;
  }
  return tabs > commas ? '\t' : ',';
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Storing fields and records
// ------------------------------------------------------------------------------------------------

static void gvCsvSetFault(GVcsvReader* r, int fault, long long detail) {
  if (r->fault) return;
  r->fault = fault;
  r->faultDetail = detail;
  // Nothing more of a faulty record is stored.
  r->text.resize(r->recText);
  r->cell.resize(r->recCell);
  r->fieldStart = r->recText;
}

static inline void gvCsvAppend(GVcsvReader* r, const char* p, size_t n) {
  if (r->fault || n == 0) return;
  if (r->text.size() - r->fieldStart + n > (size_t)kGVcsvFieldMax) {
    gvCsvSetFault(r, kGVcsvFaultFieldLong, r->fieldCount + 1);
    return;
  }
  r->text.insert(r->text.end(), p, p + n);
}

static inline void gvCsvEndField(GVcsvReader* r) {
  r->fieldCount++;
  if (r->fault) return;
  if (r->columns > 0 && r->fieldCount > r->columns) {
    gvCsvSetFault(r, kGVcsvFaultRagged, 0);
    return;
  }
  r->cell.push_back(r->fieldStart);
  r->text.push_back('\0');
  r->fieldStart = r->text.size();
}

// The record is complete (its last field ended): kept, or rolled back and reported.
static void gvCsvEndRecord(GVcsvReader* r) {
  if (!r->fault && r->columns > 0 && r->fieldCount != r->columns) gvCsvSetFault(r, kGVcsvFaultRagged, 0);
  if (r->fault == kGVcsvFaultRagged) r->faultDetail = r->fieldCount;
  long long number = r->kept + r->skipped;
  if (r->fault) {
    r->skipped++;
    r->faults[r->fault]++;
    if (r->onFault) r->onFault(r->user, r->fault, number, r->recLine, r->faultDetail);
  } else {
    if (r->columns == 0) r->columns = r->fieldCount;
    r->recordCell.push_back(r->recCell);
    if (r->keepAt) r->recordAt.push_back((uint64_t)r->recAt);
    r->kept++;
  }
  r->recText = r->text.size();
  r->recCell = r->cell.size();
  r->fieldStart = r->recText;
  r->fieldCount = 0;
  r->fault = 0;
  r->faultDetail = 0;
  r->raw.clear();
  r->rawLost = false;
}

// The next record starts at p (after a line end, a blank line or a skipped record).
static inline void gvCsvMarkStart(GVcsvReader* r, const char* p) {
  r->rawFrom = p;
  if (p && r->pieceText) r->recAt = r->pieceAt + (long long)(p - r->pieceText);
}

static inline void gvCsvCountBreak(GVcsvReader* r, char c) {
  if (c == '\r' || !r->lastCR) r->line++;
  r->lastCR = c == '\r';
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Unterminated quotes
// ------------------------------------------------------------------------------------------------

static void gvCsvRun(GVcsvReader* r, const char* p, const char* end);

// The current record holds a quote that never closes; p is where reading stands in the piece.
static void gvCsvUnterminated(GVcsvReader* r, const char* p) {
  gvCsvSetFault(r, kGVcsvFaultUnterminated, r->fieldCount + 1);
  r->fault = kGVcsvFaultUnterminated;  // the cause, even when the open field grew too long first
  r->faultDetail = r->fieldCount + 1;
  long long startLine = r->recLine;
  std::string replay;
  if (!r->rawLost) {
    replay.swap(r->raw);
    if (r->rawFrom && p > r->rawFrom) replay.append(r->rawFrom, (size_t)(p - r->rawFrom));
  }
  r->fieldCount = 0;  // the record ends here
  r->state = kFieldStart;
  gvCsvEndRecord(r);
  r->raw.clear();
  size_t from = replay.size();
  for (size_t i = 0; i < replay.size(); i++) {
    if (replay[i] == '\r' || replay[i] == '\n') {
      from = i + 1 + (replay[i] == '\r' && i + 1 < replay.size() && replay[i + 1] == '\n' ? 1 : 0);
      break;
    }
  }
  size_t rest = replay.size() - from;
  bool afford = (double)r->replayed + (double)rest <= 4.0 * (double)r->consumed + 2.0 * kGVcsvQuotedMax;
  r->lastCR = false;
  if (rest > 0 && afford) {
    r->replayed += (long long)rest;
    r->line = startLine + 1;
    r->recLine = r->line;
    // The replay holds the skipped record from its first byte: offsets count on from there.
    const char* savedText = r->pieceText;
    long long savedAt = r->pieceAt;
    r->pieceAt = r->recAt;
    r->pieceText = replay.data();
    r->recAt += (long long)from;
    gvCsvRun(r, replay.data() + from, replay.data() + replay.size());
    r->pieceText = savedText;
    r->pieceAt = savedAt;
  } else {
    r->recLine = r->line;  // read on from where the quote was found
    gvCsvMarkStart(r, p);
  }
  r->rawFrom = p;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] The byte loop
// ------------------------------------------------------------------------------------------------

static void gvCsvRun(GVcsvReader* r, const char* p, const char* end) {
  const GVcsvClasses& cls = gvCsvClassesFor(r->sep);
  const char sep = r->sep;
  r->rawFrom = p;
  while (p < end) {
    switch (r->state) {
      case kAfterCR:
        r->state = kFieldStart;
        if (*p == '\n') {
          r->lastCR = false;
          p++;
        }
        gvCsvMarkStart(r, p);
        break;
      case kFieldStart:
      case kUnquoted: {
        const char* q = p;
        while (q < end && cls.plain[(unsigned char)*q] == kPlain) q++;
        if (q > p) {
          gvCsvAppend(r, p, (size_t)(q - p));
          r->lastCR = false;
          r->state = kUnquoted;
          p = q;
          if (p == end) break;
        }
        char c = *p;
        if (c == sep) {
          gvCsvEndField(r);
          r->state = kFieldStart;
          r->lastCR = false;
          p++;
        } else if (c == '\r' || c == '\n') {
          gvCsvCountBreak(r, c);
          p++;
          if (r->state == kFieldStart && r->fieldCount == 0) {
            r->recLine = r->line;  // a blank line holds no record
          } else {
            gvCsvEndField(r);
            gvCsvEndRecord(r);
            r->recLine = r->line;
          }
          gvCsvMarkStart(r, p);
          r->state = c == '\r' ? kAfterCR : kFieldStart;
        } else if (c == '"') {
          if (r->state == kFieldStart) {
            r->state = kQuoted;
            r->quotedBytes = 0;
          } else {
            gvCsvAppend(r, p, 1);  // a quote inside a plain field is text
          }
          r->lastCR = false;
          p++;
        } else {
          gvCsvSetFault(r, kGVcsvFaultBinary, (unsigned char)c);
          r->state = kUnquoted;
          r->lastCR = false;
          p++;
        }
        break;
      }
      case kQuoted: {
        const char* q = p;
        while (q < end && cls.quoted[(unsigned char)*q] == kPlain) q++;
        if (q > p) {
          gvCsvAppend(r, p, (size_t)(q - p));
          r->quotedBytes += q - p;
          r->lastCR = false;
          p = q;
        }
        if (r->quotedBytes > kGVcsvQuotedMax) {
          gvCsvUnterminated(r, p);
          break;
        }
        if (p == end) break;
        char c = *p;
        if (c == '"') {
          r->state = kQuoteSeen;
          r->lastCR = false;
        } else if (c == '\r' || c == '\n') {
          gvCsvCountBreak(r, c);
          gvCsvAppend(r, p, 1);
          r->quotedBytes++;
        } else {
          gvCsvSetFault(r, kGVcsvFaultBinary, (unsigned char)c);
          r->quotedBytes++;
          r->lastCR = false;
        }
        p++;
        break;
      }
      case kQuoteSeen: {
        char c = *p;
        if (c == '"') {  // a doubled quote is one quote of the text
          gvCsvAppend(r, p, 1);
          r->state = kQuoted;
          r->lastCR = false;
          p++;
        } else {
          // The quote closed the field: a separator or line end follows, or text that is
          // taken as part of the field.
          r->state = kUnquoted;
          if (c == sep) {
            gvCsvEndField(r);
            r->state = kFieldStart;
            r->lastCR = false;
            p++;
          }
        }
        break;
      }
    }
  }
  // A record still open keeps its bytes for a possible re-read.
  bool open = !((r->state == kFieldStart || r->state == kAfterCR) && r->fieldCount == 0);
  if (open && r->rawFrom && end > r->rawFrom && !r->rawLost) {
    size_t n = (size_t)(end - r->rawFrom);
    if (r->raw.size() + n > (size_t)kGVcsvQuotedMax * 2) {
      r->raw.clear();
      r->rawLost = true;
    } else {
      r->raw.append(r->rawFrom, n);
    }
  }
  r->rawFrom = nullptr;
}

void gvCsvFeed(GVcsvReader* r, const char* text, size_t length) {
  if (!r || !text) return;
  const char* p = text;
  const char* end = text + length;
  r->pieceText = text;
  r->pieceAt = r->consumed;
  r->consumed += (long long)length;
  while (!r->started && p < end) {
    if (*p == kBom[r->bomMatched]) {
      p++;
      if (++r->bomMatched == 3) r->started = true;
      continue;
    }
    r->started = true;
    if (r->bomMatched) {  // not a mark after all: text (the first bytes of the file)
      r->pieceText = kBom;
      r->pieceAt = 0;
      gvCsvRun(r, kBom, kBom + r->bomMatched);
      r->pieceText = text;
      r->pieceAt = r->consumed - (long long)length;
    }
  }
  if (p < end) {
    if (r->kept + r->skipped == 0 && r->fieldCount == 0 && r->state == kFieldStart && r->recAt == 0)
      r->recAt = r->pieceAt + (long long)(p - text);  // past a byte-order mark
    gvCsvRun(r, p, end);
  }
}

void gvCsvFinish(GVcsvReader* r) {
  if (!r) return;
  if (!r->started) {
    r->started = true;
    if (r->bomMatched && r->bomMatched < 3) {
      r->pieceText = kBom;
      r->pieceAt = 0;
      gvCsvRun(r, kBom, kBom + r->bomMatched);
    }
  }
  for (;;) {
    if (r->state == kQuoted) {
      gvCsvUnterminated(r, nullptr);
      r->rawFrom = nullptr;
      continue;
    }
    if ((r->state == kFieldStart || r->state == kAfterCR) && r->fieldCount == 0) break;
    gvCsvEndField(r);
    gvCsvEndRecord(r);
    r->state = kFieldStart;
    break;
  }
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Reading a long text in parts side by side
// ------------------------------------------------------------------------------------------------
//
// Each part after the first starts just after a line break and is read by a fresh reader as if a
// record started there. Once the reader before it has read up to that point, its state says
// whether one did: if so the part's records are taken over as they are (their faults reported
// with the rows and lines counted on), else the part is read again by that reader. Either way
// the result is what one reader over the whole text gives.

namespace {
struct GVcsvHeldFault {
  int fault;
  long long record, line, detail;
};

struct GVcsvPart {
  GVcsvReader reader;
  std::vector<GVcsvHeldFault> faults;
  const char* text = nullptr;
  size_t length = 0;
};

}  // namespace

struct GVcsvParts {
  std::vector<GVcsvPart> list;
};

namespace {
// A part's reader as new, its stores emptied but not given back.
void gvCsvResetPart(GVcsvPart& part) {
  GVcsvReader& r = part.reader;
  std::vector<char> text;
  std::vector<uint64_t> cell, recordCell, recordAt;
  text.swap(r.text);
  cell.swap(r.cell);
  recordCell.swap(r.recordCell);
  recordAt.swap(r.recordAt);
  r = GVcsvReader();
  text.clear();
  cell.clear();
  recordCell.clear();
  recordAt.clear();
  r.text.swap(text);
  r.cell.swap(cell);
  r.recordCell.swap(recordCell);
  r.recordAt.swap(recordAt);
  part.faults.clear();
}

void gvCsvHoldFault(void* user, int fault, long long record, long long line, long long detail) {
  static_cast<GVcsvPart*>(user)->faults.push_back({fault, record, line, detail});
}

struct GVcsvPartsJob {
  GVcsvReader* first;
  const char* text;
  size_t firstLength;
  GVcsvPart* parts;  // parts[0] unused: the first part is the caller's reader's
};

void gvCsvReadPart(void* arg, int job) {
  GVcsvPartsJob* j = static_cast<GVcsvPartsJob*>(arg);
  if (job == 0) {
    gvCsvFeed(j->first, j->text, j->firstLength);
    return;
  }
  GVcsvPart& part = j->parts[job];
  gvCsvFeed(&part.reader, part.text, part.length);
}

// Between records: the last byte read ended one (or a blank line), nothing of another is held.
bool gvCsvAtRecordStart(const GVcsvReader* r) {
  return r->state == kFieldStart && r->fieldCount == 0 && !r->lastCR && !r->fault && r->raw.empty();
}

// Appends the records part read after r, which stood at a record start where the part begins.
void gvCsvTakeOver(GVcsvReader* r, GVcsvPart& part) {
  GVcsvReader& p = part.reader;
  long long recordBase = r->kept + r->skipped;
  long long lineBase = r->line - 1;
  for (const GVcsvHeldFault& f : part.faults)
    if (r->onFault) r->onFault(r->user, f.fault, recordBase + f.record, lineBase + f.line, f.detail);
  size_t textBase = r->text.size();
  size_t cellBase = r->cell.size();
  r->text.insert(r->text.end(), p.text.begin(), p.text.end());
  r->cell.reserve(cellBase + p.cell.size());
  for (uint64_t c : p.cell) r->cell.push_back(c + textBase);
  r->recordCell.reserve(r->recordCell.size() + p.recordCell.size());
  for (uint64_t c : p.recordCell) r->recordCell.push_back(c + cellBase);
  r->recordAt.insert(r->recordAt.end(), p.recordAt.begin(), p.recordAt.end());  // offsets are whole-text already
  r->recAt = p.recAt;
  r->kept += p.kept;
  r->skipped += p.skipped;
  for (int f = 0; f < kGVcsvFaultCount; f++) r->faults[f] += p.faults[f];
  r->state = p.state;
  r->lastCR = p.lastCR;
  r->line = lineBase + p.line;
  r->recLine = lineBase + p.recLine;
  r->recBytes = p.recBytes;
  r->quotedBytes = p.quotedBytes;
  r->consumed += p.consumed;
  r->replayed += p.replayed;
  r->recText = textBase + p.recText;
  r->recCell = cellBase + p.recCell;
  r->fieldStart = textBase + p.fieldStart;
  r->fieldCount = p.fieldCount;
  r->fault = p.fault;
  r->faultDetail = p.faultDetail;
  r->raw.swap(p.raw);
  r->rawLost = p.rawLost;
}
}  // namespace

void gvCsvFeedParts(GVcsvReader* r, const char* text, size_t length, int jobs) {
  if (!r || !text) return;
  constexpr size_t kPartMin = 256 * 1024;
  if (jobs > kGVworkersMax) jobs = kGVworkersMax;
  if (!r->started || r->columns <= 0 || jobs < 2 || length < 2 * kPartMin) {
    gvCsvFeed(r, text, length);
    return;
  }
  if ((size_t)jobs > length / kPartMin) jobs = (int)(length / kPartMin);
  if (!r->parts) r->parts = std::make_shared<GVcsvParts>();
  std::vector<GVcsvPart>& parts = r->parts->list;
  if (parts.size() < (size_t)jobs) parts.resize((size_t)jobs);
  std::vector<size_t> cut((size_t)jobs + 1, length);
  cut[0] = 0;
  int made = 1;
  for (int k = 1; k < jobs; k++) {
    size_t at = length * (size_t)k / (size_t)jobs;
    if (at < cut[(size_t)made - 1]) at = cut[(size_t)made - 1];
    const void* lf = memchr(text + at, '\n', length - at);
    if (!lf) break;
    size_t next = (size_t)(static_cast<const char*>(lf) - text) + 1;
    if (next >= length) break;
    cut[(size_t)made++] = next;
  }
  cut[(size_t)made] = length;
  for (int k = 1; k < made; k++) {
    GVcsvPart& part = parts[(size_t)k];
    gvCsvResetPart(part);
    part.text = text + cut[(size_t)k];
    part.length = cut[(size_t)k + 1] - cut[(size_t)k];
    GVcsvReader& p = part.reader;
    p.sep = r->sep;
    p.columns = r->columns;
    p.keepAt = r->keepAt;
    p.recAt = r->consumed + (long long)cut[(size_t)k];
    p.started = true;
    p.consumed = r->consumed + (long long)cut[(size_t)k];  // the same budget for re-reads
    p.onFault = gvCsvHoldFault;
    p.user = &part;
    p.text.reserve(part.length + 64);
    p.cell.reserve(part.length / 8 + 64);
  }
  GVcsvPartsJob job{r, text, cut[1], parts.data()};
  gvParallelRun(made, gvCsvReadPart, &job);
  for (int k = 1; k < made; k++) {
    GVcsvPart& part = parts[(size_t)k];
    if (gvCsvAtRecordStart(r)) {
      part.reader.consumed = (long long)part.length;
      gvCsvTakeOver(r, part);
    } else {
      gvCsvFeed(r, part.text, part.length);  // a record ran on into the part: read it again here
    }
  }
}
