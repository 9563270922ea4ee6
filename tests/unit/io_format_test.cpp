// The writer's number formatters must be byte-identical to printf: saved files are compared
// byte for byte across saves.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "core/writer.h"

// "%f" prints six decimals. The longest finite float, -FLT_MAX, takes 47 characters (sign, 39
// digits, point, six decimals), so 64 bytes hold any result.
static std::string viaPrintf(float v) {
  char b[64];
  snprintf(b, sizeof b, "%f", (double)v);
  return b;
}
// The string is built from the returned length, so a wrong count shows up as a mismatch even when
// the digits are right.
static std::string viaFormat(float v) {
  char b[64];
  int n = gvFormatFloat(b, v);
  return std::string(b, (size_t)n);
}

TEST(IoFormat, FloatsMatchPrintfOnEdgeValues) {
  // 0.0078125 is exactly 1/128, or 7812.5 millionths, so the formatter must break the tie as
  // printf does and not simply round up.
  const float cases[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 0.0078125f /* a tie at the 6th decimal */,
                         -0.0078125f, 2.5e-7f, 5e-7f, 4.9999997e-7f, 1e-9f, -1e-9f, 0.9999995f, 0.99999994f,
                         123456.789f, 8388607.5f, 16777216.0f, 9.0e12f, 8.9e12f, 1e13f, 3.4028235e38f,
                         -3.4028235e38f, FLT_MIN, 1e-45f, INFINITY, -INFINITY, NAN, 57.29578f, 1.7777778f};
  for (float v : cases) EXPECT_EQ(viaFormat(v), viaPrintf(v)) << v;
  // Every tie k/128 (the only float halves of 10^-6 steps) rounds as printf does.
  for (int k = -300; k <= 300; k++) {
    float v = (float)k / 128.0f / 1000.0f;
    EXPECT_EQ(viaFormat(v), viaPrintf(v)) << k;
  }
}

TEST(IoFormat, FloatsMatchPrintfOnRandomBitsAndValues) {
  // The constant seed makes a failure repeatable. Raw bit patterns also reach NaNs, infinities and
  // denormals, which a value distribution would not give.
  std::mt19937 rng(42);
  for (int i = 0; i < 400000; i++) {
    uint32_t bits = rng();
    float v;
    memcpy(&v, &bits, sizeof v);
    ASSERT_EQ(viaFormat(v), viaPrintf(v)) << bits;
  }
  std::uniform_real_distribution<float> pos(-1000.0f, 1000.0f);
  for (int i = 0; i < 400000; i++) {
    float v = pos(rng);
    ASSERT_EQ(viaFormat(v), viaPrintf(v)) << v;
  }
}

TEST(IoFormat, IntegersMatchPrintf) {
  const long long cases[] = {0, 1, 9, 10, -1, -10, 420, INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN, 1000000000123LL};
  for (long long v : cases) {
    char a[32], b[32];
    int n = gvFormatInt64(a, v);
    snprintf(b, sizeof b, "%lld", v);
    EXPECT_EQ(std::string(a, (size_t)n), b);
    // The int formatter is tried only where the cast keeps the value; LLONG_MAX and its like stop
    // at the 64-bit check.
    if (v >= INT_MIN && v <= INT_MAX) {
      n = gvFormatInt(a, (int)v);
      snprintf(b, sizeof b, "%d", (int)v);
      EXPECT_EQ(std::string(a, (size_t)n), b);
    }
  }
}

TEST(IoFormat, QuotedTextCannotEndItsFieldOrRowEarly) {
  // CR and LF each become a space, which is why "two  lines" has two of them.
  struct Case { const char* in; const char* out; } cases[] = {
      {"plain", "\"plain\""},
      {"A, B", "\"A, B\""},
      {"say \"hi\", then", "\"say \"\"hi\"\", then\""},
      {"two\r\nlines", "\"two  lines\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    char b[64];
    gvQuoteText(b, sizeof b, c.in);
    EXPECT_STREQ(b, c.out) << c.in;
  }
  // The opening quote, one doubled quote, the closing quote and the terminator take 5 of the 6
  // bytes. A second doubled quote would need 7, so it is dropped whole.
  char small[6];
  gvQuoteText(small, sizeof small, "\"\"\"\"");
  EXPECT_STREQ(small, "\"\"\"\"");  // never half a doubled quote; always closed
}
