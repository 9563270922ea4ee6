// Memory and text helpers: the reporting allocation, the string duplicate and the
// in-place scanners that every table reader uses. Calls only the message layer (core/msg.h) and
// the C++ library; no state, reentrant, safe on the loader and database threads.
//
// [SECTION] Allocation
// [SECTION] Integer fields
// [SECTION] Float fields
// [SECTION] Lines, blanks and ranges
//
// The scanners read text that ends with a NUL (block readers terminate each block) and never
// look past it. The acceptance rules are the stored file format's, quirks included,
// with the mends the project decided: saturation instead of signed overflow (INT_MAX,
// INT64_MAX), a minus field that reads 0 but is still stepped over, an empty field that reads 0
// (a comma, the terminator or a line end where an integer field should begin; the cursor moves
// past a comma only, so a short row never reads into the next one), and floats rounded once
// from the exact decimal value, within the exponent limits.
#include "core/helpers.h"

#include <atomic>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/msg.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Allocation
// ------------------------------------------------------------------------------------------------

static std::atomic<int> gAllocCountdown{0};

void gvAllocFailAt(int n) { gAllocCountdown.store(n > 0 ? n : 0, std::memory_order_relaxed); }

bool gvAllocArmed() { return gAllocCountdown.load(std::memory_order_relaxed) > 0; }

bool gvAllocFault() {
  if (gAllocCountdown.load(std::memory_order_relaxed) <= 0) return false;
  return gAllocCountdown.fetch_sub(1, std::memory_order_relaxed) == 1;
}

void* gvTryMalloc(size_t size) { return gvAllocFault() ? nullptr : malloc(size); }

void* gvTryRealloc(void* mem, size_t size) { return gvAllocFault() ? nullptr : realloc(mem, size); }

void* gvMalloc(GVdata* data, size_t size) {
  void* mem = gvTryMalloc(size);
  if (!mem) {
    gvPostMsg(data, "err 1010 - malloc failed default", kGVmsgLevelError);
    // %zu rather than the historical %d: same text for every size an int can hold, and no
    // negative nonsense for the huge requests that are the likely cause of the failure.
    gvTermPrintf("err 1010 - malloc failed at size: %zu\n", size);
  }
  return mem;
}

char* gvNewStrcpy(const char* text, GVdata* data) {
  if (!text) text = "";  // callers get a string they can free, never null for a null source
  size_t len = strlen(text);
  char* copy = static_cast<char*>(malloc(len + 1));
  if (!copy) {
    gvPostMsg(data, "err 4299 - malloc failed, gvNewStrcpy\n", kGVmsgLevelError);
    return nullptr;
  }
  memcpy(copy, text, len + 1);
  return copy;
}

long long gvEnvCount(const char* text, const char* name, int warnCode, const char* what) {
  if (!text || !*text) return 0;
  errno = 0;
  char* end = nullptr;
  long long n = strtoll(text, &end, 10);
  if (errno || end == text || *end || n < 0) {
    gvTermPrintf("warn %d - %s is not %s: %.32s\n", warnCode, name, what, text);
    return 0;
  }
  return n;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Integer fields
// ------------------------------------------------------------------------------------------------

namespace {

// "Stop" is any character below '0' in character order: comma, blank, NUL, minus, full stop,
// line ends. Bytes are compared unsigned, so text beyond ASCII is never a stop.
inline bool gvIsStop(unsigned char c) { return c < '0'; }
inline bool gvIsDigit(unsigned char c) { return static_cast<unsigned>(c - '0') <= 9u; }

// Skips a run of digits; returns the first character that is not one.
inline const unsigned char* gvSkipDigits(const unsigned char* s) {
  while (gvIsDigit(*s)) s++;
  return s;
}

// Accumulates a run of digits, saturating at `max`. Until the value reaches 10^18 another digit
// cannot overflow 64 bits; a digit after that means at least 10^19, above INT64_MAX.
inline uint64_t gvAccumulate(const unsigned char*& s, uint64_t max) {
  uint64_t value = 0;
  bool saturated = false;
  while (gvIsDigit(*s)) {
    if (value < 1000000000000000000ULL)
      value = value * 10 + (*s - '0');
    else
      saturated = true;
    s++;
  }
  return (saturated || value > max) ? max : value;
}

// One integer field by the stored format's rules. `*end` receives the position after the consumed
// text (before the one comma the *Next forms step over).
uint64_t gvScanUnsigned(const char* text, const char** end, uint64_t max) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  // 1. Fast path zero (the most frequent value in node tables), then a run of zeros.
  if (s[0] == '0' && gvIsStop(s[1])) {
    *end = reinterpret_cast<const char*>(s + 1);
    return 0;
  }
  while (*s == '0') s++;
  // 2. Fast path one.
  if (s[0] == '1' && gvIsStop(s[1])) {
    *end = reinterpret_cast<const char*>(s + 1);
    return 1;
  }
  // 3. Blanks.
  while (*s == ' ' || *s == '\t') s++;
  // 4. A stop before any digit.
  if (gvIsStop(*s)) {
    switch (*s) {
      case '-':
        // Negative numbers read as 0, but the field is still stepped over so that the columns
        // after it are not read from the wrong place.
        s = gvSkipDigits(s + 1);
        *end = reinterpret_cast<const char*>(s);
        return 0;
      case ',':   // an empty field; the *Next forms step over its comma
      case '\0':  // the terminator: nothing beyond it is ever read
      case '\r':  // a row ends: the missing fields read 0 and the position stays on the line end
      case '\n':
        *end = reinterpret_cast<const char*>(s);
        return 0;
      default:  // '+', a quote, a full stop ...: skipped once
        s++;
        if (gvIsStop(*s)) {
          *end = reinterpret_cast<const char*>(s);
          return 0;
        }
    }
  }
  // 5. Digits.
  uint64_t value = gvAccumulate(s, max);
  *end = reinterpret_cast<const char*>(s);
  return value;
}

inline const char* gvPastComma(const char* s) { return *s == ',' ? s + 1 : s; }

}  // namespace

int gvParseInt(const char* text) {
  const char* end;
  return static_cast<int>(gvScanUnsigned(text, &end, INT_MAX));
}

int64_t gvParseInt64(const char* text) {
  const char* end;
  return static_cast<int64_t>(gvScanUnsigned(text, &end, INT64_MAX));
}

int gvParseIntNext(const char** cursor) {
  const char* end;
  int value = static_cast<int>(gvScanUnsigned(*cursor, &end, INT_MAX));
  *cursor = gvPastComma(end);
  return value;
}

int64_t gvParseInt64Next(const char** cursor) {
  const char* end;
  int64_t value = static_cast<int64_t>(gvScanUnsigned(*cursor, &end, INT64_MAX));
  *cursor = gvPastComma(end);
  return value;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Float fields
// ------------------------------------------------------------------------------------------------

namespace {

constexpr float kGVpow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr double kGVpow10d[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kGVexpLimit = 38;           // an exponent of 38 or more is limited
constexpr float kGVfloatHigh = 3.4028234e38f;   // the limit of positive exponents (FLT_MAX)
constexpr float kGVfloatLow = 1.1754944e-38f;   // the limit of negative exponents (FLT_MIN)

// The decimal number the scanner saw: digits * 10^power, `digits` holding the first (at most
// 19) significant digits; `truncated` when non-zero digits beyond those were dropped.
struct GVdecimal {
  uint64_t digits = 0;
  int64_t power = 0;
  bool truncated = false;
};

// Decimal digits of a non-zero value: it lies in [10^(n+power-1), 10^(n+power)).
inline int gvDigitCount(uint64_t v) {
  int n = 0;
  for (; v; v /= 10) n++;
  return n;
}

// The digits and fraction of a long mantissa (more than 19 digits, leading zeros included):
// keeps the first 19 significant digits, counts the dropped integer digits into the power and
// notes whether anything non-zero was dropped. Returns the position after the fraction.
const unsigned char* gvScanLongMantissa(const unsigned char* s, GVdecimal* d) {
  constexpr uint64_t kFull = 1000000000000000000ULL;  // below this another digit still fits
  for (; gvIsDigit(*s); s++) {
    if (d->digits < kFull) {
      d->digits = d->digits * 10 + (*s - '0');
    } else {
      d->power++;
      d->truncated |= *s != '0';
    }
  }
  if (*s == '.') {
    for (s++; gvIsDigit(*s); s++) {
      if (d->digits < kFull) {
        d->digits = d->digits * 10 + (*s - '0');
        d->power--;
      } else {
        d->truncated |= *s != '0';
      }
    }
  }
  return s;
}

// The correctly rounded float of the text [begin, end), which the scanner has already checked to
// be digits, an optional fraction and an optional exponent. Out of range: FLT_MAX above (the
// result stays within the single-precision range), 0 below (the correctly rounded value).
float gvFloatExact(const char* begin, const char* end, const GVdecimal& d) {
  float value = 0.0f;
  std::from_chars_result r = std::from_chars(begin, end, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range)
    value = (gvDigitCount(d.digits) + d.power > 0) ? kGVfloatHigh : 0.0f;
  return value;
}

// The same value without the library call for the common shapes. A float operation on exact
// operands rounds once; a double operation rounds once to double, and converting that to float
// differs from rounding the exact value only when the double lands exactly on a midpoint
// between two floats, which is checked (the low 29 of its 52 fraction bits are 1000...0).
inline bool gvFloatFast(const GVdecimal& d, float* out) {
  if (d.truncated) return false;
  if (d.digits <= (1u << 24) && d.power >= -10 && d.power <= 10) {
    float w = static_cast<float>(d.digits);
    *out = d.power < 0 ? w / kGVpow10f[-d.power] : w * kGVpow10f[d.power];
    return true;
  }
  if (d.digits <= (1ULL << 53) && d.power >= -22 && d.power <= 22) {
    double w = static_cast<double>(d.digits);
    double v = d.power < 0 ? w / kGVpow10d[-d.power] : w * kGVpow10d[d.power];
    if (!(v >= static_cast<double>(FLT_MIN) && v <= static_cast<double>(FLT_MAX))) return false;
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    if ((bits & ((1ULL << 29) - 1)) == (1ULL << 28)) return false;
    *out = static_cast<float>(v);
    return true;
  }
  return false;
}

// "0," "0.000," "1," "1.000000,": the two most frequent values, cursor after the comma.
inline bool gvFloatFastZeroOne(const char** cursor, float* out) {
  const char* s = *cursor;
  if (s[0] != '0' && s[0] != '1') return false;
  const char* t = s + 1;
  if (*t == '.') {
    t++;
    while (*t == '0') t++;
  }
  if (*t != ',') return false;
  *out = s[0] == '0' ? 0.0f : 1.0f;
  *cursor = t + 1;
  return true;
}

}  // namespace

float gvParseFloatNext(const char** cursor) {
  float fast;
  if (gvFloatFastZeroOne(cursor, &fast)) return fast;

  const unsigned char* s = reinterpret_cast<const unsigned char*>(*cursor);
  while (*s == ' ' || *s == '\t') s++;
  float sign = 1.0f;
  if (*s == '-') {
    sign = -1.0f;
    s++;
  } else if (*s == '+') {
    s++;
  }
  const char* begin = reinterpret_cast<const char*>(s);

  // Up to 19 digits (the usual case) accumulate without checks; a longer mantissa is read again
  // with the careful scan, unsigned wrap-around in between being harmless.
  GVdecimal d;
  uint64_t w = 0;
  const unsigned char* digits = s;
  for (; gvIsDigit(*s); s++) w = w * 10 + (*s - '0');
  ptrdiff_t count = s - digits;
  ptrdiff_t fraction = 0;
  if (*s == '.') {
    const unsigned char* f = ++s;
    for (; gvIsDigit(*s); s++) w = w * 10 + (*s - '0');
    fraction = s - f;
    count += fraction;
  }
  if (count <= 19) {
    d.digits = w;
    d.power = -fraction;
  } else {
    s = gvScanLongMantissa(digits, &d);
  }
  int64_t exponent = 0;
  bool expNegative = false;
  if (*s == 'e' || *s == 'E') {
    s++;
    if (*s == '-') {
      expNegative = true;
      s++;
    } else if (*s == '+') {
      s++;
    }
    for (; gvIsDigit(*s); s++)
      if (exponent < 100000000) exponent = exponent * 10 + (*s - '0');  // saturates, never wraps
  }
  const char* end = reinterpret_cast<const char*>(s);
  *cursor = *end == ',' ? end + 1 : end;

  if (d.digits == 0) return sign * 0.0f;  // also 0e40: zero stays zero
  d.power += expNegative ? -exponent : exponent;

  float value;
  if (exponent >= kGVexpLimit) {
    // The exponent limit: treated as 38 with its coefficient limited to 3.4028234 (positive
    // exponent) or 1.1754944 (negative), so that the result stays within the single-precision
    // range: everything above 3.4028234e38 reads as FLT_MAX, a non-zero value below
    // 1.1754944e-38 as FLT_MIN (1e-40 gives FLT_MIN, not the denormal); in between the value
    // is exact.
    value = gvFloatExact(begin, end, d);
    if (expNegative && value < kGVfloatLow) value = kGVfloatLow;
  } else if (!gvFloatFast(d, &value)) {
    value = gvFloatExact(begin, end, d);
  }
  return sign * value;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Lines, blanks and ranges
// ------------------------------------------------------------------------------------------------

const char* gvSkipSpace(const char* text, int length) {
  for (int i = 0; i < length; i++) {
    char c = text[i];
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ') return text + i;
  }
  return nullptr;
}

int gvNextLine(const char* text, int length) {
  for (int i = 0; i < length; i++) {
    if (text[i] == '\n') return i + 1;
    if (text[i] == '\r') return (i + 1 < length && text[i + 1] == '\n') ? i + 2 : i + 1;
  }
  return length < 0 ? 0 : length;
}

int gvLastLineBreak(int position, const char* text) {
  for (int i = position - 1; i > 0; i--)
    if (text[i] == '\r' || text[i] == '\n') return i;
  return 0;
}

bool gvStartsWithDigit(const char* text, int length) {
  int i = 0;
  while (i < length && (text[i] == ' ' || text[i] == '\t')) i++;
  return i < length && gvIsDigit(static_cast<unsigned char>(text[i]));
}

int gvParseRange(int* first, const char* text, int* last, int length) {
  int a = gvParseInt(text);
  int b = a;
  // The separator must come before the last character: "3-" is the single value 3. The search
  // also ends at the terminator, should the length claim more than the text holds.
  for (int i = 0; i < length - 1 && text[i]; i++) {
    if (text[i] == ':' || text[i] == '-') {
      b = gvParseInt(text + i + 1);
      break;
    }
  }
  if (first) *first = a;
  if (last) *last = b;
  int64_t count = static_cast<int64_t>(b) - a + 1;  // both are 0..INT_MAX: 0-2147483647 saturates
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

// Room for about `bytes` of small allocations on this thread's heap before they come. glibc grows
// a thread's heap one page per mprotect call, and mprotect serialises on the process's memory
// map lock: a million small tags made on several threads at once spend more time waiting for
// that lock than allocating. Pieces below the mapping threshold, freed at once, grow the heap in
// a few calls; what they leave is kept for the allocations that follow.
void gvHeapReserve(size_t bytes) {
  constexpr size_t kPiece = 96 * 1024;
  constexpr int kPiecesMax = 64;
  void* pieces[kPiecesMax];
  int n = 0;
  for (size_t got = 0; got < bytes && n < kPiecesMax; got += kPiece) {
    pieces[n] = malloc(kPiece);
    if (!pieces[n]) break;
    n++;
  }
  while (n > 0) free(pieces[--n]);
}
