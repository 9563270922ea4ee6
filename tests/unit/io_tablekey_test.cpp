// What a table's axes and key say: round ticks in the column's units, dates read and written,
// numbers for people and a colour for every palette value.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "io/tablekey.h"

namespace {
std::vector<std::string> labels(const std::vector<GVtick>& t) {
  std::vector<std::string> out;
  for (const GVtick& k : t) out.push_back(k.label);
  return out;
}
// A text that gvParseTime refuses is reported as a failure, but the test runs on, since EXPECT
// does not stop it.
double day(const char* iso) {
  double s = 0;
  EXPECT_TRUE(gvParseTime(iso, &s)) << iso;
  return s;
}
}  // namespace

TEST(TableKey, LinearTicksAreRoundAndFourToTen) {
  struct Case {
    double lo, hi;
  } cases[] = {{0, 1}, {-123.99, -68.0}, {599, 132877}, {0, 2281.3}, {3.7, 3.9}, {-5, 5}, {1e6, 7.5e6}, {0.001, 0.0042}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lo);
    auto t = gvAxisTicks(c.lo, c.hi, kGVunitNumber, false);
    EXPECT_GE((int)t.size(), kGVtickMin);
    EXPECT_LE((int)t.size(), kGVtickMax);
    // Ticks are evenly spaced on a linear axis, so the first gap stands for all of them; the loop
    // below holds every tick to it.
    double step = t[1].value - t[0].value;
    // Scales the step to its leading digits: 20 has a log10 of 1.301, floored to 1, and 20 / 10
    // gives 2. The 1e-9 keeps a power of ten whose logarithm lands just under a whole number from
    // being floored one too low, which would give 10 instead of 1.
    double mant = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    EXPECT_TRUE(std::fabs(mant - 1) < 1e-6 || std::fabs(mant - 2) < 1e-6 || std::fabs(mant - 2.5) < 1e-6 ||
                std::fabs(mant - 5) < 1e-6)
        << step;
    for (const GVtick& k : t) {
      EXPECT_GE(k.value, c.lo - 1e-9);
      EXPECT_LE(k.value, c.hi + 1e-9);
      // The remainder is the signed distance to the nearest multiple of the step, so a tick a hair
      // below a multiple gives almost 0 and not almost a whole step.
      EXPECT_NEAR(std::remainder(k.value, step), 0.0, step * 1e-6);
    }
  }
  // With a step of 10 the first multiple inside the range is -120 and the last is -70; the ends
  // themselves get no tick.
  EXPECT_EQ(labels(gvAxisTicks(-123.99, -68, kGVunitNumber, false)),
            (std::vector<std::string>{"-120", "-110", "-100", "-90", "-80", "-70"}));
  EXPECT_EQ(labels(gvAxisTicks(0, 100000, kGVunitNumber, false)).back(), "100,000");
}

TEST(TableKey, LogTicksArePowersOfTenOrOneTwoFive) {
  EXPECT_EQ(labels(gvAxisTicks(1, 100000, kGVunitNumber, true)),
            (std::vector<std::string>{"1", "10", "100", "1,000", "10,000", "100,000"}));
  // Only three powers of ten lie in this range, so 2 and 5 times each power are used as well: 500
  // falls below 599 and 200,000 above 132,877, which leaves seven ticks.
  EXPECT_EQ(labels(gvAxisTicks(599, 132877, kGVunitNumber, true)),
            (std::vector<std::string>{"1,000", "2,000", "5,000", "10,000", "20,000", "50,000", "100,000"}));
  EXPECT_LE((int)gvAxisTicks(1e-3, 1e30, kGVunitNumber, true).size(), kGVtickMax);  // every few decades
}

TEST(TableKey, TimeTicksReadAsDatesOrTimesOfDay) {
  // A year's tick stands at its 1 January, so 2023 is included although the range ends in March.
  EXPECT_EQ(labels(gvAxisTicks(day("2015-01-01"), day("2023-03-19"), kGVunitTime, false)),
            (std::vector<std::string>{"2015", "2016", "2017", "2018", "2019", "2020", "2021", "2022", "2023"}));
  // 1 January lies before the start on the 10th, so the first month is February.
  auto months = labels(gvAxisTicks(day("2021-01-10"), day("2021-06-20"), kGVunitTime, false));
  EXPECT_EQ(months.front(), "2021-02");
  EXPECT_EQ(months.back(), "2021-06");
  auto days = labels(gvAxisTicks(day("2021-03-01"), day("2021-03-08"), kGVunitTime, false));
  EXPECT_EQ(days.front(), "2021-03-01");
  auto hours = labels(gvAxisTicks(day("2021-03-01T06:00"), day("2021-03-01T18:00"), kGVunitTime, false));
  EXPECT_EQ(hours.front(), "06:00");
  EXPECT_EQ(hours.back(), "18:00");
}

TEST(TableKey, DatesAndDateTimesAreReadAsUtcSeconds) {
  // 2000-03-01 is 11,017 days after 1970-01-01, times 86,400 seconds. 12:30 adds 45,000. An offset
  // is taken away to reach UTC: +02:00 subtracts 7,200 and -0130 adds 5,400.
  struct Case {
    const char* text;
    bool ok;
    double seconds;
  } cases[] = {
      {"1970-01-01", true, 0},
      {"2000-03-01", true, 951868800},
      {"2000/03/01", true, 951868800},
      {"2000-03-01T12:30", true, 951868800 + 45000},
      {"2000-03-01 12:30:15", true, 951868800 + 45015},
      {"2000-03-01T12:30:15.5Z", true, 951868800 + 45015.5},
      {"2000-03-01T12:30:15+02:00", true, 951868800 + 45015 - 7200},
      {"2000-03-01T12:30:15-0130", true, 951868800 + 45015 + 5400},
      {"2001-02-29", false, 0},
      {"2000-13-01", false, 0},
      {"2000-03-01T25:00", false, 0},
      {"2000-03-01X", false, 0},
      {"12/03/2000", false, 0},
      {"2000-03", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    double s = -1;
    EXPECT_EQ(gvParseTime(c.text, &s), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(s, c.seconds) << c.text;
    }
  }
}

TEST(TableKey, NumbersForPeopleAndAColourForEveryValue) {
  EXPECT_EQ(gvKeyNumberText(132877), "132,877");
  EXPECT_EQ(gvKeyNumberText(-2400), "-2,400");
  EXPECT_EQ(gvKeyNumberText(0.25), "0.25");
  EXPECT_EQ(gvKeyNumberText(999), "999");
  EXPECT_EQ(gvKeyNumberText(101728.4), "101,728");
  EXPECT_EQ(gvKeyNumberText(1.5e-6), "1.5e-06");
  std::set<int> seen;
  for (int i = 0; i < 56; i++) {
    uint8_t c[3];
    gvKeyColor(i, c);
    // Packs the three bytes into one number, so two colours count as the same only when all three
    // bytes agree.
    seen.insert(c[0] << 16 | c[1] << 8 | c[2]);
  }
  EXPECT_EQ(seen.size(), 56u);  // past the 20 palette colours, still one each
}
