// Memory and text helpers: the number scanners' acceptance rules with the project's
// mends, correct rounding of floats against the library, and that no scanner reads past the
// terminator of its text. Every scanner case runs on a heap copy of exactly strlen + 1 bytes, so
// the sanitizer build turns any over-read into a failure.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "core/msg_data.h"
#include "record_fixture.h"
#include "test_support.h"

namespace {

// A heap copy of exactly the text and its terminator.
class HeapText {
 public:
  // buf_ is set in the body, not in the initializer list: it is declared before size_, so an
  // initializer for it would run while size_ is still unset.
  explicit HeapText(const std::string& s) : size_(s.size()) {
    buf_ = static_cast<char*>(malloc(size_ + 1));
    memcpy(buf_, s.data(), size_);
    buf_[size_] = '\0';
  }
  // Pairs with the malloc in the constructor. Cursors taken from c_str() point into this buffer,
  // so the HeapText must outlive them.
  ~HeapText() { free(buf_); }
  // A copy would hold the same pointer and free it a second time.
  HeapText(const HeapText&) = delete;
  HeapText& operator=(const HeapText&) = delete;
  const char* c_str() const { return buf_; }
  // This byte may still be read, so a cursor equal to end() is valid; one step further is outside
  // the allocation.
  const char* end() const { return buf_ + size_; }  // the terminator
  size_t size() const { return size_; }
 private:
  char* buf_;
  size_t size_;
};

// memcpy gets at the representation without breaking the aliasing rules a pointer cast would
// break.
uint32_t bitsOf(float f) {
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}

// Any 32-bit pattern is accepted, infinities and NaNs included, so tests that feed it random bits
// have to filter the result.
float floatOfBits(uint32_t b) {
  float f;
  memcpy(&f, &b, sizeof f);
  return f;
}

// What the library makes of the text (after an optional sign, which from_chars does not take).
float libraryFloat(const std::string& text) {
  // from_chars leaves v untouched when it finds no number or the value is out of range, so such
  // text gives 0. It stops at the first character that does not belong to the number, so a
  // trailing comma does no harm.
  float v = 0.0f;
  const char* b = text.c_str();
  std::from_chars(b, b + text.size(), v, std::chars_format::general);
  return v;
}

::testing::AssertionResult sameFloat(float got, float want) {
  // Compares bits because == calls 0.0 and -0.0 equal, and the table has cases such as "-0.000000"
  // where the sign of the zero is part of the expected result.
  if (bitsOf(got) == bitsOf(want)) return ::testing::AssertionSuccess();
  char line[160];
  // Nine significant digits tell any two neighbouring floats apart, and the hex shows differences
  // the decimal may hide.
  snprintf(line, sizeof line, "got %.9g (0x%08x), want %.9g (0x%08x)", got, bitsOf(got), want, bitsOf(want));
  return ::testing::AssertionFailure() << line;
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

}  // namespace

// The limits the float scanner names are the single-precision extremes.
static_assert(3.4028234e38f == FLT_MAX, "positive-exponent limit is FLT_MAX");
// The f suffix rounds the eight-digit literal to the nearest float, which is why a shortened
// decimal can equal the limit exactly. The tables below expect FLT_MAX and FLT_MIN for limited
// values, so a mismatch stops the build here.
static_assert(1.1754944e-38f == FLT_MIN, "negative-exponent limit is FLT_MIN");

// ================================================================================================
// Integers
// ================================================================================================

struct IntCase {
  const char* text;
  // Expected from the 32-bit and the 64-bit scanners alike, so cases that differ by width belong
  // in SatCase.
  int value;
  int next;  // offset of the cursor after gvParseIntNext
  const char* why;
};

// The documented cases first, then the stop rules, then the mends.
static const IntCase kIntCases[] = {
    {"42,", 42, 3, "42 and its comma"},
    {"007", 7, 3, "a run of zeros is skipped"},
    {"-5", 0, 2, "negative reads 0; mend: the cursor still leaves the field"},
    {" 12", 12, 3, "a leading blank"},
    {"1,", 1, 2, "fast path one"},
    {"10", 10, 2, "1 not followed by a stop is no fast path"},
    {"0", 0, 1, "fast path zero at the terminator"},
    {"0,", 0, 2, "fast path zero and its comma"},
    {"0,5", 0, 2, "fast path zero leaves the next field alone"},
    {"1-", 1, 1, "minus is a stop after the fast path"},
    {"5\r\n", 5, 1, "a row end stops the digits"},
    {"255,", 255, 4, "colour byte"},
    {"\t9,", 9, 3, "a leading tab"},
    {"12a,", 12, 2, "digits end at the first non-digit, no comma skipped"},
    {"a,", 0, 0, "a non-digit above '0' reads 0 and is not consumed"},
    {"+5", 5, 2, "a stop other than minus is skipped once"},
    {"\"42\",", 42, 3, "a quote is skipped once; the closing quote stays"},
    {".5", 5, 2, "a full stop is skipped once (quirk kept)"},
    {"+,", 0, 2, "a skipped stop followed by a stop reads 0"},
    {"+", 0, 1, "the skipped stop never carries the scan past the terminator"},
    {"-5,6", 0, 3, "mend: minus field and its comma are stepped over"},
    {"-123456,7", 0, 8, "mend: the whole minus field"},
    {"-0,", 0, 3, "minus zero"},
    {"-", 0, 1, "a bare minus"},
    {"0-3", 0, 1, "fast path zero before a minus"},
    {"", 0, 0, "mend: the terminator reads 0 and is never passed"},
    {",", 0, 1, "mend: an empty field reads 0, cursor after its comma"},
    {",7", 0, 1, "mend: an empty field does not swallow the next one"},
    {"  ,4", 0, 3, "a blank field is empty"},
    {"000,5", 0, 4, "zeros then a comma: the field is 0, the next is left alone"},
    {"00", 0, 2, "zeros up to the terminator"},
    {"\r\n5", 0, 0, "decision: a line end ends an empty field and is not consumed"},
    {"\n5", 0, 0, "decision: LF alone likewise"},
    {"\r5", 0, 0, "decision: CR alone likewise"},
};

// Puts each text through four scanners, two that return a value and two that also move a cursor,
// and requires them to agree. For "-5,6" all four give 0, and both cursors stop at offset 3, on
// the 6.
TEST(HelpersInt, TableParseIntAndNext) {
  for (const IntCase& c : kIntCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\": " + c.why);
    HeapText t(c.text);
    EXPECT_EQ(gvParseInt(t.c_str()), c.value);
    EXPECT_EQ(gvParseInt64(t.c_str()), static_cast<int64_t>(c.value));
    const char* cur = t.c_str();
    EXPECT_EQ(gvParseIntNext(&cur), c.value);
    EXPECT_EQ(cur - t.c_str(), c.next);
    // The call above moved the cursor, so it goes back to the start; otherwise the 64-bit scanner
    // would read the following field.
    cur = t.c_str();
    EXPECT_EQ(gvParseInt64Next(&cur), static_cast<int64_t>(c.value));
    EXPECT_EQ(cur - t.c_str(), c.next);
  }
}

// The two widths need their own expected values because each saturates at its own limit:
// 2147483648 reads as INT_MAX in 32 bits and as itself in 64. The text is a std::string since some
// cases are built with repeat().
struct SatCase {
  std::string text;
  int value32;
  int64_t value64;
  const char* why;
};

TEST(HelpersInt, LongDigitRunsSaturate) {
  const std::vector<SatCase> cases = {
      {"2147483647", INT_MAX, 2147483647LL, "INT_MAX exactly"},
      {"2147483648", INT_MAX, 2147483648LL, "one above INT_MAX"},
      {"4294967296", INT_MAX, 4294967296LL, "2^32"},
      {"999999999999999999", INT_MAX, 999999999999999999LL, "18 digits"},
      {"9223372036854775807", INT_MAX, INT64_MAX, "INT64_MAX exactly"},
      {"9223372036854775808", INT_MAX, INT64_MAX, "one above INT64_MAX"},
      {"9999999999999999999", INT_MAX, INT64_MAX, "19 nines"},
      {"18446744073709551615", INT_MAX, INT64_MAX, "UINT64_MAX"},
      {"18446744073709551616", INT_MAX, INT64_MAX, "2^64 would wrap to 0 unsigned"},
      {"36893488147419103232", INT_MAX, INT64_MAX, "2^65"},
      {repeat('9', 10000), INT_MAX, INT64_MAX, "ten thousand nines"},
      {repeat('1', 10000), INT_MAX, INT64_MAX, "ten thousand ones"},
      {repeat('0', 5000) + "12", 12, 12, "leading zeros are not digits of the value"},
      {" " + repeat('0', 5000) + "12", 12, 12, "leading zeros after a blank"},
  };
  for (const SatCase& c : cases) {
    SCOPED_TRACE(c.why);
    // Each run is tried at the end of the text and again with a field after it. The second form
    // shows that digits beyond the saturation point are still stepped over, not left for the next
    // call.
    for (const char* tail : {"", ",5"}) {
      std::string text = c.text + tail;
      HeapText t(text);
      EXPECT_EQ(gvParseInt(t.c_str()), c.value32);
      EXPECT_EQ(gvParseInt64(t.c_str()), c.value64);
      const char* cur = t.c_str();
      EXPECT_EQ(gvParseIntNext(&cur), c.value32);
      // The cursor has to pass the whole run, plus one for the comma if there is one: "2147483648"
      // ends at 10, "2147483648,5" at 11.
      EXPECT_EQ(cur - t.c_str(), static_cast<long>(c.text.size() + (*tail ? 1 : 0)));
      if (*tail) {
        EXPECT_EQ(gvParseIntNext(&cur), 5);
      }
      cur = t.c_str();
      EXPECT_EQ(gvParseInt64Next(&cur), c.value64);
      if (*tail) {
        EXPECT_EQ(gvParseInt64Next(&cur), 5);
      }
      // Holds for both tails: without one the digits end at the terminator, with one the call just
      // above consumed the final 5.
      EXPECT_EQ(cur, t.end());
    }
  }
  // A minus in front of a long run: 0, and the whole run is stepped over.
  HeapText t("-" + repeat('9', 3000) + ",3");
  // The first call has to move from 0 to 3002, past the minus, 3000 nines and the comma, for the
  // second to find the 3.
  const char* cur = t.c_str();
  EXPECT_EQ(gvParseIntNext(&cur), 0);
  EXPECT_EQ(gvParseIntNext(&cur), 3);
  EXPECT_EQ(cur, t.end());
}

// values and offsets run in parallel, one entry per call, and must have the same length because
// the loops index both by values.size().
struct IntRowCase {
  const char* text;
  std::vector<int> values;
  std::vector<int> offsets;  // cursor after each call
  const char* why;
};

// Carries one cursor through a whole row, so an error in one step shows up in the columns after
// it. In "5,,7" the offsets 2, 3, 4 show the empty field using up exactly its own comma. In
// "1,2\r\n3,4" the cursor stays at 3, so moving on to the next row is up to the caller.
TEST(HelpersInt, NextOverRows) {
  const std::vector<IntRowCase> cases = {
      {"5,6,7", {5, 6, 7}, {2, 4, 5}, "three calls end at the end of the text"},
      {"5,,7", {5, 0, 7}, {2, 3, 4}, "mend: the empty field reads 0 and the cursor passes its comma"},
      {"5,,,7", {5, 0, 0, 7}, {2, 3, 4, 5}, "two empty fields"},
      {",5", {0, 5}, {1, 2}, "a leading empty field"},
      {"-5,6,-7,8", {0, 6, 0, 8}, {3, 5, 8, 9}, "mend: later columns are not re-read after a minus"},
      {"1,0,1,0,1", {1, 0, 1, 0, 1}, {2, 4, 6, 8, 9}, "fast paths in a row"},
      {"1,2\r\n3,4", {1, 2, 0, 0}, {2, 3, 3, 3}, "a short row reads 0 for its missing fields"},
      {"7,\r\n", {7, 0, 0}, {2, 2, 2}, "an empty last field before the line end"},
      {"5,6", {5, 6, 0, 0}, {2, 3, 3, 3}, "calls past the end stay on the terminator"},
  };
  for (const IntRowCase& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\": " + c.why);
    HeapText t(c.text);
    const char* cur = t.c_str();
    for (size_t i = 0; i < c.values.size(); i++) {
      EXPECT_EQ(gvParseIntNext(&cur), c.values[i]) << "call " << i;
      // Offsets count from the start of the row, not from the previous call.
      EXPECT_EQ(cur - t.c_str(), c.offsets[i]) << "call " << i;
    }
    // A cursor of its own, so the 64-bit scanner walks the same row from the beginning.
    const char* cur64 = t.c_str();
    for (size_t i = 0; i < c.values.size(); i++) {
      EXPECT_EQ(gvParseInt64Next(&cur64), c.values[i]) << "call " << i;
      EXPECT_EQ(cur64 - t.c_str(), c.offsets[i]) << "call " << i;
    }
  }
}

// The id is above INT_MAX, so a 32-bit read would saturate at 2147483647. The test also mixes the
// two widths on one cursor: the first call takes the comma with it and leaves the 420 ready for
// the second.
TEST(HelpersInt, RecordIdIs64Bit) {
  HeapText t("4000000000123,420");
  const char* cur = t.c_str();
  EXPECT_EQ(gvParseInt64Next(&cur), 4000000000123LL);
  EXPECT_EQ(gvParseIntNext(&cur), 420);
  EXPECT_EQ(cur, t.end());
}

// ================================================================================================
// Floats
// ================================================================================================

struct FloatCase {
  std::string text;
  // Compared bit for bit, so the entry must be the exact float wanted, including the sign of a
  // zero.
  float value;
  int next;  // offset of the cursor afterwards
  const char* why;
};

// One call per text, checking both the value and where the cursor stops. An exponent brings the
// range limits into play: "1e-40" is raised to FLT_MIN, while a similarly tiny number written out
// in plain decimals keeps its denormal value.
TEST(HelpersFloat, Table) {
  const std::vector<FloatCase> cases = {
      // The documented cases.
      {"-1.5", -1.5f, 4, "a negative fraction"},
      {"2.5e3", 2500.0f, 5, "a positive exponent"},
      {"1e-3", 0.001f, 4, "a negative exponent, correctly rounded"},
      {"+7", 7.0f, 2, "a plus sign"},
      {"1.000,", 1.0f, 6, "the fast path one, cursor after the comma"},
      {"1e40", 3.4028234e38f, 4, "an exponent of 38 or more is limited"},
      // The fast paths and the writer's "%f" forms.
      {"0,", 0.0f, 2, "fast path zero"},
      {"0.000000,", 0.0f, 9, "fast path zero as %f writes it"},
      {"1,", 1.0f, 2, "fast path one"},
      {"1.000000,", 1.0f, 9, "fast path one as %f writes it"},
      {"0", 0.0f, 1, "0 at the terminator"},
      {"1.000000", 1.0f, 8, "1 at the terminator"},
      {"1.0000001,", 1.0000001f, 10, "not all zeros: no fast path"},
      {"-0.000000", -0.0f, 9, "a negative zero keeps its sign"},
      {"123.456789,", 123.456789f, 11, "%f output"},
      {"-180.000000,", -180.0f, 12, "%f output, negative"},
      {"30.000000\r\n", 30.0f, 9, "last column before the line end"},
      // Correct rounding: mend (summing the fraction in single precision drifts).
      {"0.1", 0.1f, 3, "mend: the float nearest 0.1"},
      {"0.3", 0.3f, 3, "mend: the float nearest 0.3"},
      {"3.14159265358979", 3.14159265358979f, 16, "more digits than a float holds"},
      {"16777217", 16777216.0f, 8, "an exact midpoint rounds to even"},
      {"16777217.000000001", 16777218.0f, 18, "just above the midpoint"},
      {"16777216.999999999", 16777216.0f, 18, "just below the midpoint"},
      {"1.000000059604644775390625", 1.0f, 26, "the exact midpoint above 1 rounds to even"},
      {"1.00000005960464477539062500000001", 1.00000012f, 34, "beyond it rounds up"},
      {"12345678901234567890123", 12345678901234567890123.0f, 23, "more than 19 digits"},
      {"0.000000000000000000000000000000000000000000001", 1e-45f, 47,
       "no exponent, no limit: the denormal"},
      // Syntax.
      {"3.5E2", 350.0f, 5, "capital E"},
      {"  2.5", 2.5f, 5, "leading blanks"},
      {"\t-2.5,", -2.5f, 6, "a tab and a sign"},
      {".5", 0.5f, 2, "no integer digits"},
      {"5.", 5.0f, 2, "no fraction digits"},
      {"5.e1", 50.0f, 4, "no fraction digits, exponent"},
      {"5e", 5.0f, 2, "an exponent without digits is 0"},
      {"5e+", 5.0f, 3, "an exponent sign without digits"},
      {"e5", 0.0f, 2, "an exponent without a mantissa"},
      {"1.5x,", 1.5f, 3, "the number ends at an unknown character; no comma skipped"},
      {"abc", 0.0f, 0, "nothing consumed"},
      {"", 0.0f, 0, "the terminator"},
      {",", 0.0f, 1, "decision: an empty field reads 0 and the cursor passes its comma"},
      {"-,", -0.0f, 2, "a bare minus reads as a negative zero"},
      {"\r\n", 0.0f, 0, "a line end is not consumed"},
      // The exponent limits.
      {"1e38", 1e38f, 4, "exponent 38: the value is kept when within range"},
      {"2.5e38", 2.5e38f, 6, "exponent 38, below FLT_MAX"},
      {"3.40282347e+38", FLT_MAX, 14, "FLT_MAX as %.9g writes it"},
      {"3.4028236e38", FLT_MAX, 12, "just beyond FLT_MAX: limited, never infinity"},
      {"5e38", FLT_MAX, 4, "coefficient limited to 3.4028234"},
      {"-1e40", -FLT_MAX, 5, "negative numbers are limited too"},
      {"1e99999999999999999999", FLT_MAX, 22, "a huge exponent saturates"},
      {"0e40", 0.0f, 4, "zero stays zero whatever its exponent"},
      {"0.0e-99", 0.0f, 7, "zero stays zero"},
      {"9.99999968e+37", 1e38f, 14, "exponent 37: no limit"},
      {"1e-37", 1e-37f, 5, "exponent -37: no limit"},
      {"1.17549435e-38", FLT_MIN, 14, "FLT_MIN as %.9g writes it"},
      {"1.5e-38", 1.5e-38f, 7, "exponent -38, above FLT_MIN: exact"},
      {"1e-38", FLT_MIN, 5, "exponent -38, below FLT_MIN: limited to FLT_MIN"},
      {"1e-40", FLT_MIN, 5,
       "DECISION: 1e-40 reads as the limited value FLT_MIN (1.1754944e-38), not the "
       "correctly rounded denormal 9.99995e-41"},
      {"-1e-40", -FLT_MIN, 6, "the limit keeps the sign"},
      {"1e-99999", FLT_MIN, 8, "a huge negative exponent"},
      {"1.40129846e-45", FLT_MIN, 14, "the smallest denormal written with an exponent"},
      // Saturation of long digit runs without an exponent.
      {"340282346638528859811704183484516925440.000000", FLT_MAX, 46, "FLT_MAX as %f writes it"},
      {"340282366920938463463374607431768211456.0", FLT_MAX, 41, "2^128: saturates"},
      {repeat('1', 1000), FLT_MAX, 1000, "a thousand digits: saturates, never infinity"},
      {"0." + repeat('3', 1000), 0.333333333f, 1002, "a thousand fraction digits"},
      {repeat('0', 1000) + "7.25", 7.25f, 1004, "a thousand leading zeros"},
  };
  for (const FloatCase& c : cases) {
    // The trace shows at most 60 characters, as some cases are a thousand digits long.
    SCOPED_TRACE("text \"" + c.text.substr(0, 60) + "\": " + c.why);
    HeapText t(c.text);
    const char* cur = t.c_str();
    EXPECT_TRUE(sameFloat(gvParseFloatNext(&cur), c.value));
    EXPECT_EQ(cur - t.c_str(), c.next);
  }
}

// As in IntRowCase, values and offsets must be equally long, and offsets count from the start of
// the row.
struct FloatRowCase {
  const char* text;
  std::vector<float> values;
  std::vector<int> offsets;
  const char* why;
};

TEST(HelpersFloat, NextOverRows) {
  const std::vector<FloatRowCase> cases = {
      {"5,,7", {5.0f, 0.0f, 7.0f}, {2, 3, 4}, "decision: the empty field reads 0, cursor past its comma"},
      {"0,1,0.5,1.000000,0.000000,2", {0, 1, 0.5f, 1, 0, 2}, {2, 4, 8, 17, 26, 27}, "fast paths mixed"},
      {"1.000000,0.000000,-2.500000\r\n9", {1, 0, -2.5f, 0, 0}, {9, 18, 27, 27, 27},
       "a row end is not crossed"},
      {"2.5e3,1e-3,", {2500.0f, 0.001f, 0.0f}, {6, 11, 11}, "exponents, then the terminator"},
  };
  for (const FloatRowCase& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\": " + c.why);
    HeapText t(c.text);
    // One cursor serves the whole row. In the case with a line end it reaches 27 after the third
    // field and stays there, so the remaining calls return 0 and do not reach the 9.
    const char* cur = t.c_str();
    for (size_t i = 0; i < c.values.size(); i++) {
      EXPECT_TRUE(sameFloat(gvParseFloatNext(&cur), c.values[i])) << "call " << i;
      EXPECT_EQ(cur - t.c_str(), c.offsets[i]) << "call " << i;
    }
  }
}

// Parses `text` as one field and checks it equals the library's reading, which for a finite
// float printed with enough digits is the float itself.
static void expectRoundTrip(const char* fmt, float x, bool sameAsInput, int* failures) {
  // The longest text comes from -FLT_MAX with %f: a sign, 39 digits, a point and six decimals, 47
  // characters plus the terminator.
  char text[128];
  snprintf(text, sizeof text, fmt, static_cast<double>(x));
  std::string s = text;
  std::string unsignedPart = (s[0] == '-') ? s.substr(1) : s;
  float lib = libraryFloat(unsignedPart);
  // Negating the parsed magnitude also turns 0 into -0.0, which the bit comparison below needs for
  // texts such as "-0.000000".
  if (s[0] == '-') lib = -lib;
  // A second reference. The check fails if the two library readings disagree, so a wrong expected
  // value cannot pass unnoticed.
  float viaStrtof = strtof(text, nullptr);
  HeapText t(s);
  const char* cur = t.c_str();
  float got = gvParseFloatNext(&cur);
  // Besides matching both libraries, the scanner must have consumed the entire text. sameAsInput
  // adds the stricter demand that x itself comes back, which holds only for formats that lose
  // nothing.
  bool ok = bitsOf(got) == bitsOf(lib) && bitsOf(lib) == bitsOf(viaStrtof) && cur == t.end() &&
            (!sameAsInput || bitsOf(got) == bitsOf(x));
  // The counter goes up on each failure, but only the first ten are reported in full; the calling
  // test checks the total afterwards.
  if (!ok && ++*failures <= 10)
    ADD_FAILURE() << fmt << " of " << x << " -> \"" << text << "\" read " << got
                  << " library " << lib << " strtof " << viaStrtof;
}

TEST(HelpersFloat, RoundTripPrecise9g) {
  // Every normal float written with %.9g reads back as itself, across the whole exponent range
  // (the exponent limits included: 2.5e38 and 1.5e-38 survive).
  std::mt19937 rng(20240521);
  int failures = 0;
  for (int i = 0; i < 300000; i++) {
    // Random bit patterns spread evenly over the exponents, unlike a uniform distribution over
    // values, which would hardly touch the small ones.
    float x = floatOfBits(rng());
    // Infinities and NaNs are not numbers the scanner is asked to return, and denormals written
    // with an exponent read as FLT_MIN, so neither can round-trip. Zero is kept.
    if (!std::isfinite(x) || (x != 0.0f && std::fabs(x) < FLT_MIN)) continue;
    expectRoundTrip("%.9g", x, true, &failures);
    // Also nine significant digits, but always with an exponent, so ordinary values go through the
    // exponent code as well.
    expectRoundTrip("%.8e", x, true, &failures);
  }
  // The random patterns may miss these boundary values, so they are listed explicitly.
  for (float x : {FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, 1.0f, 0.0f, -0.0f, 0.1f, 1e38f, 1e-37f})
    expectRoundTrip("%.9g", x, true, &failures);
  EXPECT_EQ(failures, 0);
}

TEST(HelpersFloat, RoundTripFixedF) {
  // %f is what the node table writer uses: six decimals, no exponent. Compared with the
  // library's reading of the same text (the six decimals themselves round).
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> typical(-1000.0f, 1000.0f);
  // Divided by 64 below, these give fractions that are multiples of 0.015625, which six decimals
  // write exactly. The integers are under 2^24, so the conversion to float is exact too, and x can
  // be expected back.
  std::uniform_int_distribution<int> ints(-100000, 100000);
  int failures = 0;
  for (int i = 0; i < 100000; i++) {
    float any = floatOfBits(rng());
    // Denormals are allowed here: %f prints them as 0.000000 or -0.000000, with no exponent to
    // trigger the limit.
    if (std::isfinite(any)) expectRoundTrip("%f", any, false, &failures);  // long digit runs
    expectRoundTrip("%f", typical(rng), false, &failures);
    expectRoundTrip("%f", static_cast<float>(ints(rng)) / 64.0f, true, &failures);  // exact in %f
  }
  EXPECT_EQ(failures, 0);
}

TEST(HelpersFloat, DenormalsWithAnExponentReadAsTheLimit) {
  // The decision pinned by "1e-40" above, across all denormals as %.9g writes them.
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; i++) {
    // The mask keeps the sign bit and the 23 fraction bits and clears the exponent. Setting the
    // lowest bit keeps the result from being zero, which would not be limited.
    uint32_t b = (rng() & 0x807fffffu) | 1u;  // exponent field 0: a denormal
    float x = floatOfBits(b);
    char text[64];
    // Below 1e-4, %.9g switches to exponent form, so each of these texts has the exponent that
    // brings in the FLT_MIN limit.
    snprintf(text, sizeof text, "%.9g", static_cast<double>(x));
    HeapText t(text);
    const char* cur = t.c_str();
    ASSERT_TRUE(sameFloat(gvParseFloatNext(&cur), std::copysign(FLT_MIN, x))) << text;
  }
}

TEST(HelpersFloat, RowOfManyValues) {
  // A CSV row of %f and %.9g values read back in order with the cursor.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dist(-5000.0f, 5000.0f);
  std::vector<float> values;
  std::string row;
  char text[64];
  for (int i = 0; i < 5000; i++) {
    // Two values in five are 0 or 1, so the fast paths alternate with full parses. As the format
    // changes on every other i, zero appears both as "0.000000," (i = 0) and as "0," (i = 5).
    float x = (i % 5 == 0) ? 0.0f : (i % 5 == 1) ? 1.0f : dist(rng);
    snprintf(text, sizeof text, (i % 2) ? "%.9g," : "%f,", static_cast<double>(x));
    row += text;
    // The expected value comes from the printed text, not from x, because %f rounds to six
    // decimals. Multiplying by -1 restores the sign, including that of a negative zero.
    values.push_back(libraryFloat(text[0] == '-' ? text + 1 : text) * (text[0] == '-' ? -1.0f : 1.0f));
  }
  // Replaces the last comma, so the final field is ended by a line break, which the scanner must
  // leave in place for the check at the end.
  row.back() = '\n';
  HeapText t(row);
  const char* cur = t.c_str();
  // Stops at the first mismatch, since a cursor that went wrong would make the later fields fail
  // too.
  for (size_t i = 0; i < values.size(); i++) ASSERT_TRUE(sameFloat(gvParseFloatNext(&cur), values[i])) << i;
  EXPECT_EQ(*cur, '\n');
}

// ================================================================================================
// Never past the terminator
// ================================================================================================

// Runs every scanner from every position of the text; the cursor must stay within it and the
// values within range. The sanitizer build catches a read beyond the exact-size buffer.
static void scanEverywhere(const std::string& text) {
  HeapText t(text);
  const char* base = t.c_str();
  // The terminator is a starting position as well. Starting inside a field yields fragments the
  // rows do not hold by themselves, such as the 5 of "-5".
  for (size_t pos = 0; pos <= t.size(); pos++) {
    const char* at = base + pos;
    // Negative fields read as 0 and long runs saturate, so a negative result would point to an
    // overflow that wrapped.
    EXPECT_GE(gvParseInt(at), 0);
    EXPECT_GE(gvParseInt64(at), 0);
    const char* c = at;
    EXPECT_GE(gvParseIntNext(&c), 0);
    // The cursor may stay where it is or reach the terminator, but may not go back. A failed
    // ASSERT leaves this helper only; the calling test carries on with its next text.
    ASSERT_TRUE(c >= at && c <= t.end());
    c = at;
    EXPECT_GE(gvParseInt64Next(&c), 0);
    ASSERT_TRUE(c >= at && c <= t.end());
    c = at;
    float f = gvParseFloatNext(&c);
    // Values too large for a float must come back limited, so neither infinity nor NaN is
    // acceptable from any position.
    EXPECT_TRUE(std::isfinite(f)) << "at " << pos << " of \"" << text << "\"";
    ASSERT_TRUE(c >= at && c <= t.end());
  }
  // Walking the whole text as fields ends on the terminator or stops moving.
  const char* c = base;
  // The count is needed because a scanner may refuse to move, for instance at a letter or a line
  // end, and *c alone would then loop for ever. A walk that does move advances at least one
  // character per call, so the bound is enough to finish the text.
  for (size_t n = 0; n <= t.size() + 1 && *c; n++) gvParseIntNext(&c);
  ASSERT_LE(c, t.end());
  c = base;
  for (size_t n = 0; n <= t.size() + 1 && *c; n++) gvParseFloatNext(&c);
  ASSERT_LE(c, t.end());
}

// Cutting the row after each character puts the terminator in the middle of numbers, signs and
// exponents, as in "-2.5e", where a scanner that looks ahead is most likely to run over. The empty
// prefix is included.
TEST(HelpersBounds, EveryPrefixOfARow) {
  const std::string row =
      "17,5,17,0,3,1,0,0,2,0,0,0,0,1,0.000000,-2.5e3,1e40,1e-40,+7,\"42\",-5,,7,"
      "1.000000,0.000000,123.456789,-0.5,.5,5.,5e,5e-,0,1,00,007,18446744073709551616,420\r\n";
  for (size_t len = 0; len <= row.size(); len++) scanEverywhere(row.substr(0, len));
}

TEST(HelpersBounds, RandomFragments) {
  // The tail repeats 0 and 1 to make the fast paths more frequent, and x stands for a character no
  // number contains.
  const char alphabet[] = "0123456789+-.,eE \t\r\n\"x1000";
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; i++) {
    std::string s(rng() % 14, ' ');
    // The length is reduced by one so that the array's own terminator is not drawn into the text.
    for (char& ch : s) ch = alphabet[rng() % (sizeof alphabet - 1)];
    scanEverywhere(s);
  }
}

TEST(HelpersBounds, LinesAndRangesWithinLength) {
  // The length bounds the line scanners; these buffers hold no terminator at all.
  const char raw[] = {'a', 'b', '\r'};
  char* buf = static_cast<char*>(malloc(sizeof raw));
  memcpy(buf, raw, sizeof raw);
  // The CR is the last byte within the length, so the scanner has to check the length before
  // looking for an LF after it.
  EXPECT_EQ(gvNextLine(buf, 3), 3);
  EXPECT_EQ(gvSkipSpace(buf + 2, 1), nullptr);
  EXPECT_FALSE(gvStartsWithDigit(buf, 3));
  EXPECT_EQ(gvLastLineBreak(3, buf), 2);
  free(buf);
  // The range search stops at the terminator even when the length claims more.
  HeapText t("3");
  // Starts at -1, a value the range does not contain, so an output left unwritten is noticed.
  int first = -1, last = -1;
  EXPECT_EQ(gvParseRange(&first, t.c_str(), &last, 40), 1);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 3);
}

// ================================================================================================
// Lines, blanks, ranges
// ================================================================================================

TEST(HelpersLines, NextLine) {
  // length is what the scanner is told and may be shorter than the text; next is the offset of the
  // first character after the line end.
  struct Case { std::string text; int length; int next; const char* why; };
  const std::vector<Case> cases = {
      {"ab\r\ncd", 6, 4, "CR LF"},
      {"ab\ncd", 5, 3, "LF"},
      {"ab\rcd", 5, 3, "CR alone"},
      {"abcd", 4, 4, "no line end: the length"},
      {"ab\r\n", 3, 3, "the LF beyond the length is not looked at"},
      {"\n", 1, 1, "an empty line"},
      {"\r\n", 2, 2, "an empty CR LF line"},
      {"", 0, 0, "nothing"},
      {"ab\n\ncd", 6, 3, "only the first line end"},
      {"ab\n\rcd", 6, 3, "LF CR is two line ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(gvNextLine(c.text.data(), c.length), c.next);
  }
}

// The result is the index of the break itself, not of the line after it, and only characters
// before the position count. Since 0 also means "none", a break at index 0 cannot be told apart
// from no break.
TEST(HelpersLines, LastLineBreak) {
  struct Case { std::string text; int position; int index; const char* why; };
  const std::vector<Case> cases = {
      {"ab\r\ncd", 6, 3, "the LF of CR LF"},
      {"ab\r\ncd", 3, 2, "before the position only"},
      {"ab\r\n", 2, 0, "none before the position"},
      {"ab\ncd\nef", 8, 5, "the last of several"},
      {"abc", 3, 0, "none at all"},
      {"\nab", 3, 0, "index 0 reads as none"},
      {"ab", 0, 0, "position 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(gvLastLineBreak(c.position, c.text.data()), c.index);
  }
}

// A run of blanks that reaches the length gives null even if other text follows, as with "  x" and
// length 2, so callers have to test the pointer before using it.
TEST(HelpersLines, SkipSpace) {
  struct Case { std::string text; int length; int offset; const char* why; };  // -1: null
  const std::vector<Case> cases = {
      {" \t\r\nx", 5, 4, "all four blanks"},
      {"x", 1, 0, "nothing to skip"},
      {"   ", 3, -1, "all blank: null"},
      {"  x", 2, -1, "the run reaches the length"},
      {"", 0, -1, "empty"},
      {"\v", 1, 0, "a vertical tab is not one of the four"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const char* got = gvSkipSpace(c.text.data(), c.length);
    // Null is checked separately, because adding -1 to data() would form a pointer before the
    // text.
    if (c.offset < 0)
      EXPECT_EQ(got, nullptr);
    else
      EXPECT_EQ(got, c.text.data() + c.offset);
  }
}

// Skips blanks and tabs but not line ends, unlike gvSkipSpace, so a digit on the following line
// does not count for this one.
TEST(HelpersLines, StartsWithDigit) {
  struct Case { std::string text; int length; bool digit; const char* why; };
  const std::vector<Case> cases = {
      {"5", 1, true, "a digit"},
      {"  5", 3, true, "after blanks"},
      {"\t 0,", 4, true, "after a tab"},
      {"x5", 2, false, "a letter"},
      {"-5", 2, false, "a sign is not a digit"},
      {"\n5", 2, false, "line ends are not skipped"},
      {"  ", 2, false, "blanks only"},
      {"  5", 2, false, "the digit beyond the length"},
      {"", 0, false, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(gvStartsWithDigit(c.text.data(), c.length), c.digit);
  }
}

TEST(HelpersLines, ParseRange) {
  // count is last - first + 1: 3-7 gives 5, and the reversed 7-3 gives -3. For 0-2147483647 the
  // sum would be 2^31, one more than an int holds, so INT_MAX is expected.
  struct Case { const char* text; int length; int first, last, count; const char* why; };
  const Case cases[] = {
      {"3-7", 3, 3, 7, 5, "minus"},
      {"3:7", 3, 3, 7, 5, "colon"},
      {"9", 1, 9, 9, 1, "a single value"},
      {"3-", 2, 3, 3, 1, "a separator as the last character"},
      {"3-7", 2, 3, 3, 1, "the length ends before the second number"},
      {"7-3", 3, 7, 3, -3, "a reversed range counts negative"},
      {"10-10", 5, 10, 10, 1, "one item"},
      {"0-2147483647", 12, 0, INT_MAX, INT_MAX, "the count saturates"},
      {" 2 - 4", 6, 2, 4, 3, "blanks around"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    HeapText t(c.text);
    int first = -1, last = -1;
    EXPECT_EQ(gvParseRange(&first, t.c_str(), &last, c.length), c.count);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

// ================================================================================================
// Memory
// ================================================================================================

TEST(HelpersMemory, NewStrcpy) {
  // A null source yields an allocated empty string rather than null, and the caller has to free it
  // like any other result.
  char* empty = gvNewStrcpy(nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  free(empty);
  const char source[] = "abc";
  char* copy = gvNewStrcpy(source, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  EXPECT_STREQ(copy, "abc");
  // Writing to the copy must leave the source unchanged, which shows that the two share no memory.
  copy[0] = 'x';
  EXPECT_STREQ(source, "abc");
  free(copy);
}

TEST(HelpersMemory, MallocReturnsMemory) {
  void* p = gvMalloc(nullptr, 64);
  ASSERT_NE(p, nullptr);
  // Writes to the full 64 bytes, so a block that is too short shows up in the sanitizer build.
  memset(p, 0, 64);
  free(p);
}

using HelpersMemoryFail = RecordTest;

TEST_F(HelpersMemoryFail, MallocFailurePostsAndPrints) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers abort on an impossible allocation; the plain build runs this";
#else
  // Set up before the call, so that what gvMalloc prints while failing is captured.
  vt::TermCapture cap;
  // No allocator can supply SIZE_MAX bytes, so this takes the failure path, which must hand null
  // back to the caller instead of ending the program.
  void* p = gvMalloc(d, SIZE_MAX);
  EXPECT_EQ(p, nullptr);
  std::vector<std::string> lines = vt::splitLines(cap.text());
  EXPECT_GE(vt::findLine(lines, "err 1010 - malloc failed default"), 0) << cap.text();
  // The number is 2^64 - 1, the value of SIZE_MAX where size_t has 64 bits.
  EXPECT_GE(vt::findLine(lines, "err 1010 - malloc failed at size: 18446744073709551615"), 0) << cap.text();
  EXPECT_EQ(d->io.msg.index, 1);  // posted to the queue, level 1
  EXPECT_STREQ(d->io.msg.slots[1], "err 1010 - malloc failed default");
#endif
}
