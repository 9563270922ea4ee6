// [SECTION] Words
// [SECTION] Parsing (recursive descent into postfix steps)
// [SECTION] Evaluating
#include "io/rowfilter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "io/csvread.h"
#include "io/parallel.h"
#include "io/tablekey.h"  // gvParseTime: the dates the table's columns read

// ------------------------------------------------------------------------------------------------
// [SECTION] Words
// ------------------------------------------------------------------------------------------------

namespace {
enum : int { kTokEnd = 0, kTokWord, kTokQuoted, kTokOp, kTokOpen, kTokClose, kTokBad };

// The end token is a default GVtoken, since kTokEnd is zero. For kTokQuoted, text holds the
// content without its quotes. For kTokBad it holds either the offending character or the words "an
// unclosed quote", which the parser compares against to choose its message.
struct GVtoken {
  int kind = kTokEnd;
  std::string text;
  int op = 0;
  size_t at = 0;  // where it starts in the condition
};

// Only ASCII letters fold. Bytes of UTF-8 sequences pass unchanged, so accented letters still
// compare by case.
char gvLower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

std::string gvLowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = gvLower(c);
  return out;
}

bool gvSameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (gvLower(a[i]) != gvLower(b[i])) return false;
  return true;
}

bool gvOpChar(char c) { return c == '=' || c == '!' || c == '<' || c == '>' || c == '~'; }
// A single quote does not end a word: it's is one word, while a ' at the start of a token opens a
// quoted text. Signs and dots do not end a word either, so -3.5 is one token.
bool gvWordEnd(char c) { return c == ' ' || c == '\t' || c == '(' || c == ')' || c == '"' || gvOpChar(c); }

struct GVlexer {
  std::string_view s;
  size_t p = 0;

  GVtoken next() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) p++;
    GVtoken t;
    t.at = p;
    if (p >= s.size()) return t;
    char c = s[p];
    if (c == '(' || c == ')') {
      t.kind = c == '(' ? kTokOpen : kTokClose;
      t.text = std::string(1, c);
      p++;
      return t;
    }
    // Both quote characters work alike, and the other one is plain text inside: 'a''b' gives a'b,
    // and "it's" needs no doubling.
    if (c == '"' || c == '\'') {  // "" inside quotes is one quote
      char q = c;
      p++;
      for (;;) {
        if (p >= s.size()) {
          t.kind = kTokBad;
          t.text = "an unclosed quote";
          return t;
        }
        if (s[p] == q) {
          if (p + 1 < s.size() && s[p + 1] == q) {
            t.text += q;
            p += 2;
            continue;
          }
          p++;
          break;
        }
        t.text += s[p++];
      }
      t.kind = kTokQuoted;
      return t;
    }
    if (gvOpChar(c)) {
      std::string_view two = s.substr(p, 2);
      struct { const char* text; int op; } ops[] = {{"!=", kGVcmpNe}, {"<=", kGVcmpLe}, {">=", kGVcmpGe},
                                                    {"==", kGVcmpEq}, {"<>", kGVcmpNe}, {"=", kGVcmpEq},
                                                    {"<", kGVcmpLt},  {">", kGVcmpGt},  {"~", kGVcmpHas}};
      // The two-character operators come first in the list. With "<" tried earlier, "<=" would
      // split into "<" and a stray "=". A lone "!" matches no entry and becomes kTokBad.
      for (const auto& o : ops) {
        size_t n = strlen(o.text);
        if (two.substr(0, n) == o.text) {
          t.kind = kTokOp;
          t.op = o.op;
          t.text = o.text;
          p += n;
          return t;
        }
      }
      t.kind = kTokBad;
      t.text = std::string(1, c);
      p++;
      return t;
    }
    // Every character that ends a word was handled above, so the word has at least one character
    // and the lexer always moves on.
    size_t b = p;
    while (p < s.size() && !gvWordEnd(s[p])) p++;
    t.kind = kTokWord;
    t.text = std::string(s.substr(b, p - b));
    return t;
  }
};

// The whole text must be a finite number: "12kg", "inf" and "nan" all fail. from_chars takes no
// leading plus, so it is skipped first. *out may have been written even when the result is false.
bool gvNumber(std::string_view v, double* out) {
  if (v.empty()) return false;
  const char* b = v.data();
  const char* e = b + v.size();
  if (*b == '+') b++;
  auto [end, ec] = std::from_chars(b, e, *out);
  return ec == std::errc() && end == e && std::isfinite(*out);
}

// The result points into s, so it is valid only as long as that text is.
std::string_view gvTrimmed(const char* s) {
  while (*s == ' ' || *s == '\t') s++;
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) n--;
  return std::string_view(s, n);
}

std::string gvShort(std::string_view s) {
  if (s.size() <= 60) return std::string(s);
  return std::string(s.substr(0, 57)) + "...";
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Parsing (recursive descent into postfix steps)
// ------------------------------------------------------------------------------------------------

struct GVparser {
  GVlexer lex;
  // One token of lookahead. Each parse method starts with tok on its first token and, on success,
  // leaves it on the first token it did not use.
  GVtoken tok;
  const std::vector<std::string>* columns;
  // Steps are postfix: zero or more is an index into terms, -1 is "and", -2 is "or". "a=1 or b=2
  // and c=3" gives 0 1 2 -1 -2, because andExpr finishes its steps before orExpr adds its own.
  GVfilter* out;
  std::string* error;
  int depth = 0;

  void advance() { tok = lex.next(); }
  // Returns false so that callers can fail and return in one statement. The first message is kept.
  bool fail(const std::string& what) {
    if (error->empty()) *error = what;
    return false;
  }
  // Both results start with "at ", which gvFilterParse cuts off with substr(3) for one of its
  // messages.
  std::string near() const {
    if (tok.kind == kTokEnd) return "at the end";
    return "at \"" + gvShort(lex.s.substr(tok.at)) + "\"";
  }
  // Quoted tokens never count as keywords, so a column named "and" can be used by quoting it.
  bool isWord(const char* w) const { return tok.kind == kTokWord && gvSameNoCase(tok.text, w); }

  bool orExpr() {
    if (!andExpr()) return false;
    while (isWord("or")) {
      advance();
      if (!andExpr()) return false;
      out->steps.push_back({-2});
    }
    return true;
  }
  bool andExpr() {
    if (!primary()) return false;
    while (isWord("and")) {
      advance();
      if (!primary()) return false;
      out->steps.push_back({-1});
    }
    return true;
  }
  bool primary() {
    if (tok.kind == kTokOpen) {
      // The limit bounds the recursion from primary through orExpr and back, and with it the call
      // stack a long run of "(" can use.
      if (++depth > kGVfilterDepthMax) return fail("parentheses nested deeper than 64");
      advance();
      if (!orExpr()) return false;
      if (tok.kind != kTokClose) return fail("a ) missing " + near());
      depth--;
      advance();
      return true;
    }
    return comparison();
  }
  bool comparison() {
    if (tok.kind == kTokBad) return fail(tok.text == "an unclosed quote" ? "an unclosed quote " + near()
                                                                         : "\"" + tok.text + "\" is no operator");
    if (tok.kind != kTokWord && tok.kind != kTokQuoted) {
      if (tok.kind == kTokEnd) return fail("a column name expected at the end");
      return fail("a column name expected " + near());
    }
    if (tok.kind == kTokWord && (isWord("and") || isWord("or")))
      return fail("a column name expected before \"" + tok.text + "\"");
    std::string name = tok.text;
    size_t nameAt = tok.at;
    advance();
    if (tok.kind != kTokOp) {
      if (tok.kind == kTokBad && tok.text != "an unclosed quote") return fail("\"" + tok.text + "\" is no operator");
      return fail("an operator (= != < <= > >= ~) expected after \"" + gvShort(name) + "\"" +
                  (tok.kind == kTokEnd ? "" : ", not \"" + gvShort(lex.s.substr(tok.at)) + "\""));
    }
    int op = tok.op;
    advance();
    if (tok.kind == kTokBad && tok.text == "an unclosed quote") return fail("an unclosed quote " + near());
    // Any word will do as a value, even and or or: "name = or" compares with the text "or".
    if (tok.kind != kTokWord && tok.kind != kTokQuoted)
      return fail("a value expected after \"" + gvShort(lex.s.substr(nameAt, tok.at - nameAt)) + "\"");
    // Names match without regard to ASCII case, and the first match wins when two columns differ
    // only in case.
    int column = -1;
    for (size_t c = 0; c < columns->size() && column < 0; c++)
      if (gvSameNoCase((*columns)[c], name)) column = (int)c;
    if (column < 0) {
      std::string list;
      for (size_t c = 0; c < columns->size() && list.size() < 200; c++) list += (c ? ", " : "") + (*columns)[c];
      if (list.size() >= 200) list += ", ...";
      return fail("no column \"" + gvShort(name) + "\" in the table (columns: " + list + ")");
    }
    // This limit also bounds the fixed stack in gvFilterMatch, where each term pushes one entry.
    if ((int)out->terms.size() >= kGVfilterTermsMax) return fail("more than 256 comparisons");
    GVfilterTerm t;
    t.column = column;
    t.op = op;
    t.text = tok.text;
    // Quotes make no difference here: "5" in quotes is still a number. The number is tried before
    // the date, so a text that reads as both counts as a number.
    t.number = gvNumber(gvTrimmed(t.text.c_str()), &t.value);
    if (!t.number && gvParseTime(gvTrimmed(t.text.c_str()), &t.value)) t.date = true;
    // Lowered only after the date was read from the text as written. gvContainsNoCase needs a
    // lowered needle; the orderings < <= > >= compare bytes and keep the case.
    if (op == kGVcmpHas || op == kGVcmpEq || op == kGVcmpNe) t.text = gvLowerText(t.text);
    // Pushed before the term itself, so the present size is the index the term will get.
    out->steps.push_back({(int)out->terms.size()});
    out->terms.push_back(std::move(t));
    // Each column is listed once, however many terms use it, so gvFilterPart fetches its cell once
    // per row.
    if (std::find(out->columns.begin(), out->columns.end(), column) == out->columns.end())
      out->columns.push_back(column);
    advance();
    return true;
  }
};
}  // namespace

bool gvFilterParse(std::string_view text, const std::vector<std::string>& columns, GVfilter* out,
                   std::string* error) {
  *out = GVfilter();
  // Must be empty before parsing, as GVparser::fail writes only into an empty message.
  error->clear();
  if (text.size() > (size_t)kGVfilterTextMax) {
    *error = "a condition over 4096 bytes";
    return false;
  }
  // This also keeps out zero bytes, which would end a value early where comparison() reads it
  // through c_str().
  for (char c : text)
    if ((unsigned char)c < 0x20 && c != '\t') {
      *error = "a control character in the condition";
      return false;
    }
  GVparser p;
  p.lex.s = text;
  p.columns = &columns;
  p.out = out;
  p.error = error;
  p.advance();
  if (p.tok.kind == kTokEnd) {
    *error = "no condition (try: column=value)";
    return false;
  }
  bool ok = p.orExpr();
  // orExpr stops at the first token it cannot use. "a=1 b=2" stops at b, and "a=1)" at the bracket
  // that nothing opened.
  if (ok && p.tok.kind != kTokEnd) {
    if (p.tok.kind == kTokClose) ok = p.fail("a ( missing before " + p.near().substr(3));
    else ok = p.fail("and or or expected " + p.near());
  }
  // Steps and terms of a half-read condition are dropped, so a failed parse leaves an empty
  // filter.
  if (!ok) *out = GVfilter();
  return ok;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Evaluating
// ------------------------------------------------------------------------------------------------

namespace {
bool gvContainsNoCase(std::string_view hay, const std::string& lowNeedle) {
  // An empty needle matches any cell that reaches this point; gvTermMatch has already turned empty
  // cells away.
  if (lowNeedle.empty()) return true;
  if (hay.size() < lowNeedle.size()) return false;
  const char first = lowNeedle[0];
  for (size_t i = 0; i + lowNeedle.size() <= hay.size(); i++) {
    if (gvLower(hay[i]) != first) continue;
    size_t k = 1;
    while (k < lowNeedle.size() && gvLower(hay[i + k]) == lowNeedle[k]) k++;
    if (k == lowNeedle.size()) return true;
  }
  return false;
}

template <typename T>
bool gvOrder(int op, T a, T b) {
  switch (op) {
    case kGVcmpEq: return a == b;
    case kGVcmpNe: return a != b;
    case kGVcmpLt: return a < b;
    case kGVcmpLe: return a <= b;
    case kGVcmpGt: return a > b;
    case kGVcmpGe: return a >= b;
    default: return false;
  }
}

bool gvTermMatch(const GVfilterTerm& t, const char* cell) {
  std::string_view v = gvTrimmed(cell);
  // This holds for != too: "size != 5" does not select rows whose size is empty.
  if (v.empty()) return false;  // an empty cell has no value to compare
  if (t.op == kGVcmpHas) return gvContainsNoCase(v, t.text);
  if (t.number || t.date) {
    double x;
    // Compared as values, not as text: a cell of 7.0 equals a condition's 7.
    if (gvNumber(v, &x) || (t.date && gvParseTime(v, &x))) return gvOrder(t.op, x, t.value);
    // With "size < 10" a cell of n/a fails, while "size != 10" accepts it.
    if (t.op == kGVcmpNe) return true;  // a number is not this text
    return false;
  }
  if (t.op == kGVcmpEq) return gvSameNoCase(v, t.text);
  if (t.op == kGVcmpNe) return !gvSameNoCase(v, t.text);
  // Byte order, case included: "Zebra" sorts before "apple". The sign of the result is then held
  // against zero with the same operator.
  int c = v.compare(std::string_view(t.text));
  return gvOrder(t.op, c, 0);
}
}  // namespace

// cells is indexed by table column, and only the entries in f.columns are read. For steps 0 1 2 -1
// -2 with results true, false, true, the "and" turns the top two into false, the "or" then leaves
// true. A filter without steps matches nothing.
bool gvFilterMatch(const GVfilter& f, const char* const* cells) {
  bool stack[kGVfilterTermsMax + 1];
  int top = 0;
  for (const GVfilterStep& s : f.steps) {
    if (s.term >= 0) {
      const GVfilterTerm& t = f.terms[(size_t)s.term];
      stack[top++] = gvTermMatch(t, cells[t.column]);
    } else if (top >= 2) {
      bool b = stack[--top];
      bool a = stack[top - 1];
      stack[top - 1] = s.term == -1 ? (a && b) : (a || b);
    }
  }
  return top > 0 && stack[0];
}

namespace {
// Shared by all jobs without a lock: each one writes only its own rows of match and its own slot
// of count.
struct GVfilterJob {
  const GVfilter* f;
  const GVcsvReader* store;
  std::vector<uint8_t>* match;
  long long rows;
  int jobs;
  long long count[kGVworkersMax];
};

void gvFilterPart(void* arg, int job) {
  GVfilterJob* j = static_cast<GVfilterJob*>(arg);
  // The parts meet without gap or overlap: 10 rows in 3 jobs give 0..3, 3..6 and 6..10, each end
  // excluded.
  long long from = j->rows * job / j->jobs, to = j->rows * (job + 1) / j->jobs;
  // Wide enough for the highest column used, so that cells can be indexed by column number; the
  // unused places stay "".
  int width = (int)j->f->columns.size() ? *std::max_element(j->f->columns.begin(), j->f->columns.end()) + 1 : 0;
  std::vector<const char*> cells((size_t)std::max(width, 1), "");
  long long n = 0;
  for (long long r = from; r < to; r++) {
    // Row 0 of the store is the header, hence r + 1. match counts from the first data row.
    for (int c : j->f->columns) cells[(size_t)c] = gvCsvField(j->store, r + 1, c);
    uint8_t m = gvFilterMatch(*j->f, cells.data()) ? 1 : 0;
    (*j->match)[(size_t)r] = m;
    n += m;
  }
  // Stored once at the end, so that jobs do not keep writing to neighbouring counters in one cache
  // line.
  j->count[job] = n;
}
}  // namespace

// match is resized to one byte per data row and zeroed first, so the early returns leave every row
// unselected.
long long gvFilterRows(const GVfilter& f, const GVcsvReader& store, int jobs, std::vector<uint8_t>* match) {
  long long rows = store.kept > 0 ? store.kept - 1 : 0;
  match->assign((size_t)rows, 0);
  if (rows == 0 || f.steps.empty()) return 0;
  for (int c : f.columns)
    if (c >= store.columns) return 0;  // a store narrower than the condition (not the load's table)
  // Clamped to at least one job and at most the size of count.
  GVfilterJob j{&f, &store, match, rows, std::max(1, std::min(jobs, kGVworkersMax)), {}};
  if (rows < 4096) j.jobs = 1;
  gvParallelRun(j.jobs, gvFilterPart, &j);
  long long n = 0;
  for (int k = 0; k < j.jobs; k++) n += j.count[k];
  return n;
}
