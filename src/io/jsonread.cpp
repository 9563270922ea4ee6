// [SECTION] Kinds of values and what a fault is
// [SECTION] Parsing and flattening one record
// [SECTION] The scan: where records start and end
// [SECTION] Pieces, parts and the store
// [SECTION] One record read again
//
// jansson builds each record as a tree; the tree is flattened into a part's store at once and
// freed. The scan ahead of it keeps jansson from ever seeing more than one record, so a bad
// record costs only itself, and nesting deeper than kGVjsonDepthMax is refused before jansson's
// own recursion meets it.
#include "io/jsonread.h"

#include <fcntl.h>
#include <jansson.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "io/csvread.h"
#include "io/parallel.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Kinds of values and what a fault is
// ------------------------------------------------------------------------------------------------

namespace {
enum : int { kKindObject, kKindArray, kKindString, kKindNumber, kKindBool, kKindNull, kKindOther, kKindCount };

int gvKindOf(char c) {
  switch (c) {
    case '{': return kKindObject;
    case '[': return kKindArray;
    case '"': return kKindString;
    case 't': case 'f': return kKindBool;
    case 'n': return kKindNull;
    default: return c == '-' || (c >= '0' && c <= '9') ? kKindNumber : kKindOther;
  }
}

// The kind of the value that starts at t (n bytes at hand): a word that only begins like true,
// false or null is no JSON.
int gvKindAt(const char* t, size_t n) {
  int kind = gvKindOf(t[0]);
  if (kind != kKindBool && kind != kKindNull) return kind;
  const char* word = t[0] == 't' ? "true" : t[0] == 'f' ? "false" : "null";
  size_t len = strlen(word);
  size_t i = 0;
  for (; i < len && i < n; i++)
    if (t[i] != word[i]) return kKindOther;
  if (i == len && i < n && ((t[i] >= 'a' && t[i] <= 'z') || (t[i] >= '0' && t[i] <= '9'))) return kKindOther;
  return kind;
}

const char* gvKindOne(int kind) {
  static const char* const k[] = {"an object", "an array", "a string", "a number", "a boolean", "null",
                                  "text that is not JSON"};
  return k[kind];
}

const char* gvKindMany(int kind) {
  static const char* const k[] = {"objects",  "arrays", "strings", "numbers",
                                  "booleans", "nulls",  "text that is not JSON"};
  return k[kind];
}

inline bool gvBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A byte of the UTF-8 byte-order mark at the very start (the pieces may cut it).
inline bool gvBomByte(uint64_t at, char c) { return at < 3 && c == "\xEF\xBB\xBF"[at]; }

// A parser's words as a line may show them: no control bytes, no broken characters, short.
std::string gvPrintable(const char* s, size_t cap) {
  std::string out;
  for (size_t i = 0; s[i] && out.size() < cap; i++) {
    unsigned char c = (unsigned char)s[i];
    out += c < 0x20 || c >= 0x7F ? '?' : (char)c;
  }
  return out;
}
}  // namespace

const char* gvJsonFaultText(int fault) {
  switch (fault) {
    case kGVjsonFaultSyntax: return "not valid JSON";
    case kGVjsonFaultUtf8: return "invalid UTF-8";
    case kGVjsonFaultNotRecord: return "not an object";
    case kGVjsonFaultLong: return "record over 16 MiB";
    case kGVjsonFaultDeep: return "nested deeper than 512 levels";
    case kGVjsonFaultNul: return "a \\u0000 character";
    case kGVjsonFaultRange: return "a number out of range";
    default: return "";
  }
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Parsing and flattening one record
// ------------------------------------------------------------------------------------------------

namespace {
// Records parsed by one job: their cells, keyed by this part's own numbering of the column names.
struct GVjsonPart {
  std::deque<std::string> keys;                    // names in the order first seen here
  std::unordered_map<std::string_view, int> index;  // views into keys
  std::vector<char> text;                          // every value NUL-terminated
  std::vector<uint64_t> first;                     // per record: its first pair
  std::vector<int> key;                            // pairs: the name ...
  std::vector<uint64_t> at;                        // ... and the value's place in text
  std::vector<uint64_t> offset;                    // per record: its first byte in the file
  std::vector<long long> stamp;                    // per name: the last record that set it
  std::vector<uint64_t> pairOf;                    // per name: its pair in that record
  std::vector<int> prev;                           // the last record's names in order (the likely next)
  std::vector<int> cur;
  std::string name;                                // the flattened name being built
  std::string dump;
  long long duplicates = 0, cutValues = 0;  // records with a key twice; cells cut
  bool dupRecord = false;                    // the record being flattened has a name twice
  std::string duplicateKey, cutColumn;
};

int gvPartKey(GVjsonPart& P, const std::string& name) {
  size_t k = P.cur.size();
  if (k < P.prev.size() && P.keys[(size_t)P.prev[k]] == name) return P.prev[k];
  auto it = P.index.find(std::string_view(name));
  if (it != P.index.end()) return it->second;
  int id = (int)P.keys.size();
  P.keys.push_back(name);
  P.index.emplace(std::string_view(P.keys.back()), id);
  P.stamp.push_back(-1);
  P.pairOf.push_back(0);
  return id;
}

void gvPartValue(GVjsonPart& P, long long rec, const char* v, size_t n) {
  if (n > (size_t)kGVjsonValueMax) {
    n = kGVjsonValueMax;
    while (n > 0 && ((unsigned char)v[n] & 0xC0) == 0x80) n--;
    if (P.cutValues++ == 0) P.cutColumn = P.name;
  }
  int id = gvPartKey(P, P.name);
  uint64_t at = P.text.size();
  P.text.insert(P.text.end(), v, v + n);
  P.text.push_back('\0');
  if (P.stamp[(size_t)id] == rec) {
    // Two keys flattened to one name ("a.b" beside "a": {"b"}): the later value stands.
    P.at[(size_t)P.pairOf[(size_t)id]] = at;
    if (!P.dupRecord && P.duplicates == 0) P.duplicateKey = P.name;
    P.dupRecord = true;
    return;
  }
  P.stamp[(size_t)id] = rec;
  P.pairOf[(size_t)id] = P.key.size();
  P.key.push_back(id);
  P.at.push_back(at);
  P.cur.push_back(id);
}

void gvFlatten(GVjsonPart& P, json_t* obj, int depth, long long rec) {
  const char* key;
  json_t* v;
  json_object_foreach(obj, key, v) {
    size_t keep = P.name.size();
    if (depth > 0) P.name += '.';
    P.name += key;
    char num[40];
    switch (json_typeof(v)) {
      case JSON_OBJECT:
        if (json_object_size(v) > 0 && depth + 1 < kGVjsonFlattenMax && P.name.size() < (size_t)kGVjsonNameMax) {
          gvFlatten(P, v, depth + 1, rec);
          break;
        }
        [[fallthrough]];
      case JSON_ARRAY: {
        // Kept as its JSON text; reals at 15 digits, as they were most likely written.
        size_t flags = JSON_COMPACT | JSON_ENCODE_ANY | JSON_REAL_PRECISION(15);
        size_t need = json_dumpb(v, nullptr, 0, flags);
        P.dump.resize(need);
        if (need) json_dumpb(v, P.dump.data(), need, flags);
        gvPartValue(P, rec, P.dump.data(), need);
        break;
      }
      case JSON_STRING: gvPartValue(P, rec, json_string_value(v), json_string_length(v)); break;
      case JSON_INTEGER: {
        auto r = std::to_chars(num, num + sizeof num, (long long)json_integer_value(v));
        gvPartValue(P, rec, num, (size_t)(r.ptr - num));
        break;
      }
      case JSON_REAL: {
        auto r = std::to_chars(num, num + sizeof num, json_real_value(v));
        gvPartValue(P, rec, num, (size_t)(r.ptr - num));
        break;
      }
      case JSON_TRUE: gvPartValue(P, rec, "true", 4); break;
      case JSON_FALSE: gvPartValue(P, rec, "false", 5); break;
      case JSON_NULL: gvPartValue(P, rec, "", 0); break;
    }
    P.name.resize(keep);
  }
}

// Nesting of a record's text, strings skipped; stops counting past the limit.
bool gvTooDeep(const char* p, size_t n) {
  int depth = 0;
  bool str = false;
  for (size_t i = 0; i < n; i++) {
    char c = p[i];
    if (str) {
      if (c == '\\') i++;
      else if (c == '"') str = false;
    } else if (c == '"') {
      str = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kGVjsonDepthMax) return true;
    } else if (c == '}' || c == ']') {
      depth--;
    }
  }
  return false;
}

struct GVjsonParsed {
  json_t* root = nullptr;
  int fault = 0;
  std::string detail;
  int line = 0, column = 0;  // where in the record the parser stopped (from 1)
  bool duplicate = false;
};

// One record's text into a tree. A key twice is not a fault: the last value stands, as in most
// readers of JSON, and the load says so once. A whole number past 64 bits reads as a real.
GVjsonParsed gvParseRecord(const char* p, size_t n) {
  GVjsonParsed out;
  size_t flags = JSON_REJECT_DUPLICATES;
  json_error_t err;
  for (int attempt = 0; attempt < 3; attempt++) {
    out.root = json_loadb(p, n, flags, &err);
    if (out.root) return out;
    int code = json_error_code(&err);
    if (code == json_error_duplicate_key && (flags & JSON_REJECT_DUPLICATES)) {
      out.duplicate = true;
      flags &= ~(size_t)JSON_REJECT_DUPLICATES;
      continue;
    }
    if (code == json_error_numeric_overflow && !(flags & JSON_DECODE_INT_AS_REAL)) {
      flags |= JSON_DECODE_INT_AS_REAL;
      continue;
    }
    out.line = err.line;
    out.column = err.column;
    switch (code) {
      case json_error_invalid_utf8: out.fault = kGVjsonFaultUtf8; break;
      case json_error_null_character:
      case json_error_null_byte_in_key: out.fault = kGVjsonFaultNul; break;
      case json_error_numeric_overflow: out.fault = kGVjsonFaultRange; break;
      case json_error_stack_overflow: out.fault = kGVjsonFaultDeep; break;
      case json_error_premature_end_of_input:
        out.fault = kGVjsonFaultSyntax;
        out.detail = "the record ends before it is complete";
        break;
      default:
        out.fault = kGVjsonFaultSyntax;
        out.detail = gvPrintable(err.text, 80);
        break;
    }
    return out;
  }
  return out;
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// [SECTION] The scan: where records start and end
// ------------------------------------------------------------------------------------------------

namespace {
enum : int { kPhaseStart, kPhaseTop, kPhaseAfter, kPhaseDone };
enum : int { kModeNone, kModeArray, kModeStream, kModeLines, kModeOther };

// One element found by the scan: a record to parse, or a fault found already.
struct GVjsonSpan {
  const char* p = nullptr;
  size_t n = 0;
  long long no = 0, line = 0, column = 0;
  uint64_t off = 0;
  int fault = 0;
  int kind = kKindObject;
  std::string detail;
  int part = -1;  // the part it went to, when kept
};
}  // namespace

struct GVjsonState {
  int phase = kPhaseStart;
  int mode = kModeNone;
  uint64_t pos = 0;          // bytes scanned before this piece
  long long line = 1;
  uint64_t lineStart = 0;    // file offset of the current line
  // The element being scanned.
  bool in = false;
  int depth = 0;
  bool str = false, esc = false;
  uint64_t start = 0;
  long long startLine = 0, startColumn = 0;
  int kind = 0;
  bool tooLong = false, tooDeep = false;
  bool blankSoFar = true;    // lines: nothing but blanks on this line yet
  std::string carry;         // the element's bytes from earlier pieces
  std::string head;          // its first bytes (up to 8), for the kind of a word
  long long elements = 0;
  bool comma = true;         // array: a comma since the last element (or none yet)
  long long kinds[kKindCount] = {};
  // The first object's keys, for a file that is one object.
  bool firstObject = false;
  bool keyNext = false, inKey = false;
  std::string keyText;
  std::vector<std::string> topKeys;
  long long topKeyCount = 0;
  std::string otherText;     // the start of a text that is no JSON value
  long long missingComma = 0;
  bool objectSeen = false;       // an element that is an object has been seen
  std::vector<GVjsonSpan> held;  // faults of the elements before it
  long long trailingLine = 0;  // where text after the array's end begins
  // Parsed.
  std::vector<GVjsonPart> parts;
  long long kept = 0, skipped = 0;
};

namespace {
struct GVscanOut {
  std::vector<GVjsonSpan> spans;
  std::deque<std::string> carried;  // texts of the spans that crossed pieces
};

void gvBeginElement(GVjsonState& s, uint64_t at, const char* t, size_t n) {
  int kind = gvKindOf(t[0]);
  s.head.assign(t, std::min<size_t>(n, 8));
  s.in = true;
  s.depth = 0;
  s.str = s.esc = false;
  s.start = at;
  s.startLine = s.line;
  s.startColumn = (long long)(at - s.lineStart) + 1;
  s.kind = kind;
  s.tooLong = s.tooDeep = false;
  s.carry.clear();
  s.elements++;
  s.comma = false;
  s.kinds[kind]++;
  s.firstObject = s.elements == 1 && kind == kKindObject && s.mode == kModeStream;
  s.keyNext = s.inKey = false;
}

// The element ends just before piece[end]; from: where it began in this piece (npos: before).
void gvEndElement(GVjsonState& s, const char* piece, size_t from, size_t end, GVscanOut& out) {
  s.in = false;
  if (s.kind == kKindBool || s.kind == kKindNull) {
    // Known only now: the word may have been cut between pieces.
    int kind = gvKindAt(s.head.data(), s.head.size());
    s.kinds[s.kind]--;
    s.kinds[kind]++;
    s.kind = kind;
  }
  GVjsonSpan sp;
  sp.no = s.elements;
  sp.line = s.startLine;
  sp.column = s.startColumn;
  sp.off = s.start;
  sp.kind = s.kind;
  if (s.pos + end - s.start > (uint64_t)kGVjsonRecordMax) s.tooLong = true;
  if (s.tooLong) {
    sp.fault = kGVjsonFaultLong;
  } else if (s.tooDeep) {
    sp.fault = kGVjsonFaultDeep;
  } else if (s.kind != kKindObject) {
    sp.fault = kGVjsonFaultNotRecord;
    sp.detail = gvKindOne(s.kind);
  } else if (from != std::string::npos) {
    sp.p = piece + from;
    sp.n = end - from;
  } else {
    s.carry.append(piece, end);
    out.carried.push_back(std::move(s.carry));
    sp.p = out.carried.back().data();
    sp.n = out.carried.back().size();
  }
  s.carry = std::string();
  out.spans.push_back(std::move(sp));
}

// The element goes on past the piece: its bytes so far are kept, unless it is too long to read.
void gvCarry(GVjsonState& s, const char* piece, size_t from, size_t len) {
  if (s.tooLong || s.kind != kKindObject) return;
  if (from == std::string::npos) from = 0;
  if (s.carry.size() + (len - from) > (size_t)kGVjsonRecordMax) {
    s.tooLong = true;
    s.carry = std::string();
    return;
  }
  s.carry.append(piece + from, len - from);
}

// An element going on from the last piece: its first bytes complete.
void gvMoreHead(GVjsonState& s, const char* t, size_t len) {
  if (s.in && s.head.size() < 8) s.head.append(t, std::min(len, 8 - s.head.size()));
}

void gvScanLines(GVjsonState& s, const char* t, size_t len, GVscanOut& out) {
  gvMoreHead(s, t, len);
  size_t i = 0;
  size_t from = s.in ? std::string::npos : 0;
  while (i < len) {
    if (!s.in) {
      // Blanks before a line's record are skipped; a blank line is no record.
      while (i < len && t[i] != '\n' && gvBlank(t[i])) i++;
      if (i >= len) break;
      if (t[i] == '\n') {
        s.line++;
        s.lineStart = s.pos + i + 1;
        i++;
        continue;
      }
      if (gvBomByte(s.pos + i, t[i])) {
        i++;
        continue;
      }
      gvBeginElement(s, s.pos + i, t + i, len - i);
      from = i;
    }
    const void* lf = memchr(t + i, '\n', len - i);
    if (!lf) {
      gvCarry(s, t, from, len);
      return;
    }
    size_t end = (size_t)(static_cast<const char*>(lf) - t);
    gvEndElement(s, t, from, end, out);
    // A line's CR and trailing blanks are no part of its record.
    GVjsonSpan& sp = out.spans.back();
    while (sp.p && sp.n > 0 && gvBlank(sp.p[sp.n - 1])) sp.n--;
    from = std::string::npos;
    s.line++;
    s.lineStart = s.pos + end + 1;
    i = end + 1;
  }
}

void gvScanValues(GVjsonState& s, const char* t, size_t len, GVscanOut& out) {
  gvMoreHead(s, t, len);
  size_t i = 0;
  size_t from = s.in ? std::string::npos : 0;
  while (i < len) {
    char c = t[i];
    if (!s.in) {
      if (c == '\n') {
        s.line++;
        s.lineStart = s.pos + i + 1;
        i++;
        continue;
      }
      if (gvBlank(c)) {
        i++;
        continue;
      }
      switch (s.phase) {
        case kPhaseStart:
          if (gvBomByte(s.pos + i, c)) {
            i++;
            continue;
          }
          if (c == '[') {
            s.mode = kModeArray;
            s.phase = kPhaseTop;
            i++;
            continue;
          }
          if (c == '{') {
            s.mode = kModeStream;
            s.phase = kPhaseTop;
            continue;
          }
          // One value that is no record: nothing more to read.
          s.mode = kModeOther;
          s.otherText.assign(t + i, std::min<size_t>(len - i, 40));
          s.phase = kPhaseDone;
          return;
        case kPhaseTop:
          if (s.mode == kModeArray) {
            if (c == ',') {
              s.comma = true;
              i++;
              continue;
            }
            if (c == ']') {
              s.phase = kPhaseAfter;
              i++;
              continue;
            }
            if (!s.comma) s.missingComma++;
          }
          gvBeginElement(s, s.pos + i, t + i, len - i);
          from = i;
          break;
        case kPhaseAfter:
          s.trailingLine = s.line;
          s.phase = kPhaseDone;
          return;
        default: return;
      }
    }
    // Inside an element.
    if (s.kind == kKindNumber || s.kind == kKindBool || s.kind == kKindNull || s.kind == kKindOther) {
      while (i < len && !gvBlank(t[i]) && t[i] != ',' && t[i] != ']' && t[i] != '}' && t[i] != '[' && t[i] != '{' &&
             t[i] != '"')
        i++;
      if (i >= len) return;
      if (i == from) i++;  // a lone stray byte
      gvEndElement(s, t, from, i, out);
      from = std::string::npos;
      continue;
    }
    bool ended = false;
    while (i < len) {
      c = t[i];
      if (s.str) {
        // Runs inside strings are the bulk of a record: skip to the next byte that matters.
        if (s.esc) {
          s.esc = false;
          i++;
          continue;
        }
        size_t j = i;
        while (j < len && t[j] != '"' && t[j] != '\\' && t[j] != '\n') j++;
        if (s.inKey) s.keyText.append(t + i, std::min<size_t>(j - i, 64 - std::min<size_t>(64, s.keyText.size())));
        i = j;
        if (i >= len) break;
        c = t[i];
        if (c == '\\') s.esc = true;
        else if (c == '"') {
          s.str = false;
          if (s.inKey) {
            s.inKey = false;
            if (s.topKeys.size() < 9) s.topKeys.push_back(s.keyText);
            s.topKeyCount++;
          }
          if (s.depth == 0) {  // a string element
            i++;
            ended = true;
            break;
          }
        } else {
          s.line++;
          s.lineStart = s.pos + i + 1;
        }
        i++;
        continue;
      }
      switch (c) {
        case '"':
          s.str = true;
          if (s.firstObject && s.depth == 1 && s.keyNext) {
            s.inKey = true;
            s.keyNext = false;
            s.keyText.clear();
          }
          break;
        case '{':
        case '[':
          if (++s.depth > kGVjsonDepthMax) s.tooDeep = true;
          if (s.depth == 1 && c == '{') s.keyNext = true;
          break;
        case '}':
        case ']':
          if (--s.depth <= 0) {
            i++;
            ended = true;
          }
          break;
        case ',':
          if (s.depth == 1) s.keyNext = true;
          break;
        case '\n':
          s.line++;
          s.lineStart = s.pos + i + 1;
          break;
        default: break;
      }
      if (ended) break;
      i++;
    }
    if (!ended) {
      gvCarry(s, t, from, len);
      return;
    }
    gvEndElement(s, t, from, i, out);
    from = std::string::npos;
  }
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// [SECTION] Pieces, parts and the store
// ------------------------------------------------------------------------------------------------

namespace {
std::string gvFirstDuplicate(const char* p, size_t n);

struct GVparseJob {
  std::vector<GVjsonSpan>* spans;
  std::vector<size_t> cut;  // job k parses spans [cut[k], cut[k + 1])
  GVjsonPart* parts;        // one per job
  bool lines;
};

void gvParseJob(void* arg, int k) {
  GVparseJob* j = static_cast<GVparseJob*>(arg);
  GVjsonPart& P = j->parts[k];
  for (size_t i = j->cut[(size_t)k]; i < j->cut[(size_t)k + 1]; i++) {
    GVjsonSpan& sp = (*j->spans)[i];
    if (sp.fault) continue;
    if (j->lines && gvTooDeep(sp.p, sp.n)) {
      sp.fault = kGVjsonFaultDeep;
      continue;
    }
    GVjsonParsed r = gvParseRecord(sp.p, sp.n);
    if (!r.root) {
      sp.fault = r.fault;
      sp.detail = std::move(r.detail);
      // Where the parser stopped, in the file's lines.
      if (r.line > 0) {
        sp.column = r.line == 1 ? sp.column + r.column - 1 : r.column;
        sp.line += r.line - 1;
      }
      continue;
    }
    if (!json_is_object(r.root)) {  // the scan saw a brace: only a broken text gets here
      json_decref(r.root);
      sp.fault = kGVjsonFaultNotRecord;
      sp.detail = "not an object";
      continue;
    }
    long long rec = (long long)P.first.size();
    P.first.push_back(P.key.size());
    P.offset.push_back(sp.off);
    P.cur.clear();
    P.name.clear();
    P.dupRecord = false;
    gvFlatten(P, r.root, 0, rec);
    if (r.duplicate || P.dupRecord) {
      if (P.duplicates++ == 0 && r.duplicate) P.duplicateKey = gvFirstDuplicate(sp.p, sp.n);
    }
    std::swap(P.prev, P.cur);
    json_decref(r.root);
    sp.part = k;
  }
}

// The first key a record's text holds twice at one level, for the message that says so (the
// parser names none). Once a load at most.
std::string gvFirstDuplicate(const char* p, size_t n) {
  std::string found;
  bool got = false;  // a key may be ""
  // The keys at each level, in order, from the text itself.
  std::vector<std::vector<std::string>> levels;
  std::vector<bool> isObject;
  bool str = false, esc = false, key = false;
  std::string text;
  std::vector<bool> expectKey;
  for (size_t i = 0; i < n && !got; i++) {
    char c = p[i];
    if (str) {
      if (esc) {
        esc = false;
        if (key) text += c;
      } else if (c == '\\') {
        esc = true;
        if (key) text += c;
      } else if (c == '"') {
        str = false;
        if (key) {
          std::vector<std::string>& seen = levels.back();
          if (std::find(seen.begin(), seen.end(), text) != seen.end()) {
            found = text;
            got = true;
          }
          seen.push_back(text);
          key = false;
        }
      } else if (key) {
        text += c;
      }
      continue;
    }
    if (c == '"') {
      str = true;
      key = !isObject.empty() && isObject.back() && expectKey.back();
      if (key) {
        expectKey.back() = false;
        text.clear();
      }
    } else if (c == '{' || c == '[') {
      levels.emplace_back();
      isObject.push_back(c == '{');
      expectKey.push_back(c == '{');
    } else if (c == '}' || c == ']') {
      if (!levels.empty()) {
        levels.pop_back();
        isObject.pop_back();
        expectKey.pop_back();
      }
    } else if (c == ',' && !expectKey.empty()) {
      expectKey.back() = isObject.back();
    }
  }
  return found;
}
}  // namespace

static void gvParseSpans(GVjsonReader* r, GVscanOut& out, int jobs);

void gvJsonFeed(GVjsonReader* r, const char* text, size_t length, int jobs) {
  if (!r || !text || length == 0) return;
  if (!r->state) {
    r->state = std::make_shared<GVjsonState>();
    if (r->lines) r->state->mode = kModeLines;
  }
  GVjsonState& s = *r->state;
  if (s.phase == kPhaseDone) {
    if (s.mode == kModeOther && s.otherText.size() < 40)
      s.otherText.append(text, std::min<size_t>(length, 40 - s.otherText.size()));
    s.pos += length;
    return;
  }
  GVscanOut out;
  if (r->lines) gvScanLines(s, text, length, out);
  else gvScanValues(s, text, length, out);
  s.pos += length;
  gvParseSpans(r, out, jobs);
}

static void gvParseSpans(GVjsonReader* r, GVscanOut& out, int jobs) {
  GVjsonState& s = *r->state;
  if (out.spans.empty()) return;

  // The records in parts of about equal bytes, one part a job.
  size_t total = 0;
  for (const GVjsonSpan& sp : out.spans) total += sp.n + 16;
  jobs = std::max(1, std::min(jobs, kGVworkersMax));
  if (out.spans.size() < 256 || total < 64 * 1024) jobs = 1;
  GVparseJob job;
  job.spans = &out.spans;
  job.lines = r->lines;
  job.cut.assign(1, 0);
  size_t acc = 0;
  for (size_t i = 0; i < out.spans.size() && (int)job.cut.size() < jobs; i++) {
    acc += out.spans[i].n + 16;
    if (acc >= total * job.cut.size() / (size_t)jobs) job.cut.push_back(i + 1);
  }
  job.cut.push_back(out.spans.size());
  int made = (int)job.cut.size() - 1;
  size_t base = s.parts.size();
  s.parts.resize(base + (size_t)made);
  for (int k = 0; k < made; k++) {
    size_t bytes = 0;
    for (size_t i = job.cut[(size_t)k]; i < job.cut[(size_t)k + 1]; i++) bytes += out.spans[i].n;
    s.parts[base + (size_t)k].text.reserve(bytes);
  }
  job.parts = s.parts.data() + base;
  gvParallelRun(made, gvParseJob, &job);

  // Faults in file order.
  // Elements that are not objects wait for the first object: a text of none holds no records,
  // which its one message says, not a line for each element.
  auto report = [r](const GVjsonSpan& sp) {
    if (!r->onFault) return;
    std::string what = sp.detail.empty() ? gvJsonFaultText(sp.fault) : sp.detail;
    r->onFault(r->user, sp.fault, sp.no, sp.line, sp.column, what.c_str());
  };
  for (GVjsonSpan& sp : out.spans) {
    if (sp.kind == kKindObject && !s.objectSeen) {
      s.objectSeen = true;
      for (const GVjsonSpan& held : s.held) report(held);
      s.held.clear();
    }
    if (!sp.fault) {
      r->kept = ++s.kept;
      continue;
    }
    r->skipped = ++s.skipped;
    if (s.objectSeen) {
      report(sp);
    } else if (s.held.size() < 64) {  // as many as could be shown
      sp.p = nullptr;
      s.held.push_back(std::move(sp));
    }
  }
}

void gvJsonFinish(GVjsonReader* r, GVcsvReader* store) {
  if (!r) return;
  if (!r->state) r->state = std::make_shared<GVjsonState>();
  GVjsonState& s = *r->state;
  if (s.in && s.mode == kModeLines) {
    // The last line needs no line break.
    GVscanOut out;
    gvEndElement(s, "", std::string::npos, 0, out);
    GVjsonSpan& sp = out.spans.back();
    while (sp.p && sp.n > 0 && gvBlank(sp.p[sp.n - 1])) sp.n--;
    gvParseSpans(r, out, 1);
  }
  r->kept = s.kept;
  r->skipped = s.skipped;
  r->missingCommas = s.missingComma;
  // How the text ended.
  if (s.in) {
    char where[160];
    snprintf(where, sizeof where, "record %lld (line %lld) is cut short", s.elements, s.startLine);
    r->unfinished = where;
    s.kinds[s.kind]--;
  } else if (s.mode == kModeArray && s.phase == kPhaseTop) {
    r->unfinished = "the array is not closed";
  }
  if (s.trailingLine > 0) r->trailing = "line " + std::to_string(s.trailingLine);
  // Nothing that is a record: say what there is.
  long long objects = s.kinds[kKindObject];
  if (s.mode == kModeNone) {
    r->notRecords = "no JSON value";
  } else if (s.mode == kModeOther) {
    int k = gvKindAt(s.otherText.data(), s.otherText.size());
    r->notRecords = gvKindOne(k);
    if (k == kKindOther) r->notRecords += " (it begins \"" + gvPrintable(s.otherText.c_str(), 30) + "\")";
  } else if (s.mode == kModeStream && s.elements == 1 && objects == 1 && s.kept + s.skipped <= 1) {
    if (s.topKeyCount == 0) {
      r->notRecords = "an empty object";
    } else {
      r->notRecords = "an object with key" + std::string(s.topKeyCount > 1 ? "s " : " ");
      for (size_t i = 0; i < s.topKeys.size() && i < 8; i++)
        r->notRecords += (i ? ", " : "") + gvPrintable(s.topKeys[i].c_str(), 40);
      if (s.topKeyCount > 8) r->notRecords += " and " + std::to_string(s.topKeyCount - 8) + " more";
    }
  } else if (objects == 0) {
    std::string kinds;
    int named = 0;
    for (int i = 0; i < kKindCount; i++)
      if (s.kinds[i] > 0) {
        kinds += std::string(named ? " and " : "") + gvKindMany(i);
        named++;
      }
    if (s.mode == kModeLines) r->notRecords = named ? "lines of " + kinds : "only blank lines";
    else if (s.mode == kModeArray) r->notRecords = named ? "an array of " + kinds : "an empty array";
    else r->notRecords = kinds;
  }

  // The columns: every part's names in the order of the parts, each part's in its own order.
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, int> column;
  std::vector<std::vector<int>> mapOf(s.parts.size());
  long long rows = 0;
  for (size_t p = 0; p < s.parts.size(); p++) {
    GVjsonPart& P = s.parts[p];
    rows += (long long)P.first.size();
    mapOf[p].resize(P.keys.size());
    for (size_t k = 0; k < P.keys.size(); k++) {
      auto it = column.emplace(std::string_view(P.keys[k]), (int)names.size());
      if (it.second) names.push_back(P.keys[k]);
      mapOf[p][k] = it.first->second;
    }
    if (r->duplicates == 0 && P.duplicates) r->duplicateKey = P.duplicateKey;  // the first part's (a name may be "")
    if (r->cutValues == 0 && P.cutValues) r->cutColumn = P.cutColumn;
    r->duplicates += P.duplicates;
    r->cutValues += P.cutValues;
  }
  if (rows > 0 && names.empty() && r->notRecords.empty())
    r->notRecords = s.mode == kModeLines   ? "lines of empty objects"
                    : s.mode == kModeArray ? "an array of empty objects"
                                           : "empty objects";
  long long cols = (long long)names.size();
  cols = std::min<long long>(cols, kGVjsonColumnsMax);
  if (rows > 0) cols = std::min<long long>(cols, std::max<long long>(1, kGVjsonCellsMax / (rows + 1)));
  r->keysLeftOut = (long long)names.size() - cols;
  if (!store) return;
  *store = GVcsvReader();
  if (!r->notRecords.empty() || rows == 0) {
    r->kept = 0;
    s.parts.clear();
    return;
  }
  store->columns = (int)cols;
  // The text: an empty cell first (every missing key points there), the names, the parts' values.
  size_t bytes = 1;
  for (long long c = 0; c < cols; c++) bytes += names[(size_t)c].size() + 1;
  std::vector<uint64_t> partBase(s.parts.size());
  for (size_t p = 0; p < s.parts.size(); p++) {
    partBase[p] = bytes;
    bytes += s.parts[p].text.size();
  }
  store->text.resize(bytes);
  store->text[0] = '\0';
  store->cell.assign((size_t)(rows + 1) * (size_t)cols, 0);
  size_t at = 1;
  for (long long c = 0; c < cols; c++) {
    std::string_view n = names[(size_t)c];
    memcpy(store->text.data() + at, n.data(), n.size());
    store->text[at + n.size()] = '\0';
    store->cell[(size_t)c] = at;
    at += n.size() + 1;
  }
  store->recordCell.resize((size_t)rows + 1);
  for (long long k = 0; k <= rows; k++) store->recordCell[(size_t)k] = (uint64_t)k * (uint64_t)cols;
  std::vector<long long> partRow(s.parts.size());
  long long row = 1;
  for (size_t p = 0; p < s.parts.size(); p++) {
    partRow[p] = row;
    row += (long long)s.parts[p].first.size();
  }
  r->offset.resize((size_t)rows);
  struct Fill {
    GVjsonState* s;
    GVcsvReader* store;
    GVjsonReader* r;
    std::vector<std::vector<int>>* mapOf;
    std::vector<uint64_t>* partBase;
    std::vector<long long>* partRow;
    long long cols;
    int jobs;
  } fill{&s, store, r, &mapOf, &partBase, &partRow, cols, std::max(1, std::min(kGVworkersMax, gvWorkerCount()))};
  if (rows < 4096) fill.jobs = 1;
  gvParallelRun(fill.jobs, [](void* arg, int k) {
    Fill* f = static_cast<Fill*>(arg);
    for (size_t p = (size_t)k; p < f->s->parts.size(); p += (size_t)f->jobs) {
      GVjsonPart& P = f->s->parts[p];
      if (!P.text.empty()) memcpy(f->store->text.data() + (*f->partBase)[p], P.text.data(), P.text.size());
      const std::vector<int>& map = (*f->mapOf)[p];
      uint64_t base = (*f->partBase)[p];
      long long row0 = (*f->partRow)[p];
      for (size_t j = 0; j < P.first.size(); j++) {
        uint64_t* cell = f->store->cell.data() + (size_t)(row0 + (long long)j) * (size_t)f->cols;
        size_t end = j + 1 < P.first.size() ? P.first[j + 1] : P.key.size();
        for (size_t q = P.first[j]; q < end; q++) {
          int c = map[(size_t)P.key[q]];
          if (c < f->cols) cell[c] = base + P.at[q];
        }
        f->r->offset[(size_t)(row0 - 1) + j] = P.offset[j];
      }
      P = GVjsonPart();
    }
  }, &fill);
  s.parts.clear();
  store->kept = rows + 1;
  store->skipped = r->skipped;
  r->kept = rows;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] One record read again
// ------------------------------------------------------------------------------------------------

bool gvJsonReadRecord(const char* path, uint64_t offset, std::vector<std::pair<std::string, std::string>>* fields,
                      std::string* why) {
  auto fail = [why](const std::string& w) {
    if (why) *why = w;
    return false;
  };
  int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return fail(std::string("cannot open the file (") + strerror(errno) + ")");
  std::string text;
  char buf[65536];
  off_t at = (off_t)offset;
  GVjsonState s;
  s.mode = kModeArray;
  s.phase = kPhaseTop;
  s.pos = offset;
  GVscanOut out;
  bool begun = false;
  for (;;) {
    ssize_t got = pread(fd, buf, sizeof buf, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    at += got;
    if (!begun) {
      size_t i = 0;
      while (i < (size_t)got && gvBlank(buf[i])) i++;
      if (i < (size_t)got && buf[i] != '{') break;
      begun = i < (size_t)got;
    }
    gvScanValues(s, buf, (size_t)got, out);
    s.pos += (uint64_t)got;
    if (!out.spans.empty() || s.tooLong) break;
  }
  close(fd);
  if (out.spans.empty() || out.spans[0].fault || out.spans[0].kind != kKindObject)
    return fail("no record at byte " + std::to_string(offset) + " any more");
  GVjsonParsed r = gvParseRecord(out.spans[0].p, out.spans[0].n);
  if (!r.root || !json_is_object(r.root)) {
    if (r.root) json_decref(r.root);
    return fail("the record at byte " + std::to_string(offset) + " is no longer valid JSON");
  }
  GVjsonPart P;
  gvFlatten(P, r.root, 0, 0);
  json_decref(r.root);
  if (fields) {
    fields->clear();
    for (size_t q = 0; q < P.key.size(); q++)
      fields->emplace_back(P.keys[(size_t)P.key[q]], std::string(P.text.data() + P.at[q]));
  }
  return true;
}
