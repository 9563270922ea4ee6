// Conditions over a table's columns: what matches, how numbers, text, dates and empty cells
// compare, how and / or / parentheses bind, and the message for each malformed condition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/csvread.h"
#include "io/rowfilter.h"

namespace {
const std::vector<std::string> kColumns = {"state", "income", "health", "name", "when", "Median Income"};

// Rows as the table holds them: state, income, health, name, when, median income.
const std::vector<std::vector<const char*>> kRows = {
    {"AK", "12000", "50", "Springfield", "2021-03-01", "100"},        // 0
    {"ak", "9000", "70", "Anchorage", "2020-12-31T23:00Z", "5e4"},   // 1
    {"TX", "", "55", "Austin Springs", "2022-01-15", ""},             // 2
    {"WA", "10000", "", "Seattle", "", "-3"},                         // 3
    {"AK ", "abc", "40", " spring lake ", "1614556800", "7"},         // 4: padded cells, a text in a number column
};

std::string matches(const std::string& cond) {
  GVfilter f;
  std::string error;
  if (!gvFilterParse(cond, kColumns, &f, &error)) return "error: " + error;
  std::string out;
  for (size_t r = 0; r < kRows.size(); r++)
    if (gvFilterMatch(f, kRows[r].data())) out += std::to_string(r);
  return out;
}
}  // namespace

TEST(RowFilter, ConditionsMatchTheRowsTheySay) {
  struct Case {
    const char* cond;
    const char* rows;  // indices of the matching rows
  } cases[] = {
      {"state=AK", "014"},                       // text any case, cells trimmed
      {"STATE = ak", "014"},                     // column names any case, blanks around operators
      {"state!=AK", "23"},
      {"income>10000", "0"},                     // numbers as numbers: "9000" < "10000"
      {"income>=10000", "03"},
      {"income<10000", "1"},                     // an empty cell and "abc" match no comparison
      {"income!=10000", "014"},                  // "abc" is not that number; the empty cell matches nothing
      {"health<60", "024"},
      {"income>10000 and health<60", "0"},
      {"state=TX or state=WA", "23"},
      {"state=AK or state=TX and health>60", "014"},     // and binds first
      {"(state=AK or state=TX) and health>52", "12"},
      {"name~\"spring\"", "024"},               // contains, any case
      {"name~SPRING and not_a_row=1", "error: no column \"not_a_row\" in the table (columns: state, income, health, name, when, Median Income)"},
      {"when>2021-01-01", "024"},                // dates as dates; whole seconds read as seconds
      {"when<2021-01-01T00:00:00Z", "1"},
      {"when>=2021-03-01 and when<=2021-03-01", "04"},  // 1614556800 is 2021-03-01 00:00 UTC
      {"\"Median Income\">=100", "01"},          // a quoted name with a blank; 5e4 is a number
      {"\"median income\"<0", "3"},
      {"name=\"Austin Springs\"", "2"},
      {"name='austin springs'", "2"},
      {"name~\"\"", "01234"},                    // the empty text is in every non-empty cell
      {"health>=0 or when=x", "0124"},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(c.cond), c.rows) << c.cond;
}

TEST(RowFilter, AMalformedConditionSaysWhereAndWhat) {
  struct Case {
    const char* cond;
    const char* error;
  } cases[] = {
      {"", "no condition (try: column=value)"},
      {"state", "an operator (= != < <= > >= ~) expected after \"state\""},
      {"state AK", "an operator (= != < <= > >= ~) expected after \"state\", not \"AK\""},
      {"state=", "a value expected after \"state=\""},
      {"state=AK and", "a column name expected at the end"},
      {"state=AK or or state=TX", "a column name expected before \"or\""},
      {"(state=AK", "a ) missing at the end"},
      {"state=AK)", "a ( missing before \")\""},
      {"state=AK TX", "and or or expected at \"TX\""},
      {"state=\"AK", "an unclosed quote at \"\"AK\""},
      {"state!AK", "\"!\" is no operator"},
      {"nope>1", "no column \"nope\" in the table (columns: state, income, health, name, when, Median Income)"},
      {"state=A\x01K", "a control character in the condition"},
  };
  for (const Case& c : cases) {
    GVfilter f;
    std::string error;
    EXPECT_FALSE(gvFilterParse(c.cond, kColumns, &f, &error)) << c.cond;
    EXPECT_EQ(error, c.error) << c.cond;
    EXPECT_TRUE(f.steps.empty() && f.terms.empty()) << c.cond;  // nothing half-parsed is kept
  }
}

TEST(RowFilter, LimitsAreMessagesNotCrashes) {
  GVfilter f;
  std::string error;
  std::string deep(kGVfilterDepthMax + 1, '(');
  deep += "state=AK" + std::string(kGVfilterDepthMax + 1, ')');
  EXPECT_FALSE(gvFilterParse(deep, kColumns, &f, &error));
  EXPECT_EQ(error, "parentheses nested deeper than 64");
  std::string nested(kGVfilterDepthMax, '(');
  nested += "state=AK" + std::string(kGVfilterDepthMax, ')');
  EXPECT_TRUE(gvFilterParse(nested, kColumns, &f, &error)) << error;
  std::string many = "state=AK";
  for (int i = 1; i <= kGVfilterTermsMax; i++) many += " or health=" + std::to_string(i);
  EXPECT_FALSE(gvFilterParse(many, kColumns, &f, &error));
  EXPECT_EQ(error, "more than 256 comparisons");
  EXPECT_FALSE(gvFilterParse(std::string(kGVfilterTextMax + 1, 'a'), kColumns, &f, &error));
  EXPECT_EQ(error, "a condition over 4096 bytes");
}

// The store's rows evaluated on several threads give what one row at a time gives.
TEST(RowFilter, RowsOfAStoreMatchOnWorkerThreadsAsOneByOne) {
  std::string text = "state,income,health,name,when,Median Income\n";
  for (int i = 0; i < 20000; i++)
    text += std::string(i % 7 == 0 ? "AK" : "TX") + "," + (i % 11 ? std::to_string(i) : "") + "," +
            std::to_string(i % 100) + ",n" + std::to_string(i) + ",2021-01-01," + std::to_string(i % 3) + "\n";
  GVcsvReader store;
  gvCsvFeed(&store, text.data(), text.size());
  gvCsvFinish(&store);
  ASSERT_EQ(store.kept, 20001);
  GVfilter f;
  std::string error;
  ASSERT_TRUE(gvFilterParse("state=ak and (income>15000 or health<5)", kColumns, &f, &error)) << error;
  std::vector<uint8_t> match;
  long long n = gvFilterRows(f, store, 4, &match);
  ASSERT_EQ(match.size(), 20000u);
  long long want = 0;
  for (int i = 0; i < 20000; i++) {
    bool m = i % 7 == 0 && ((i % 11 && i > 15000) || i % 100 < 5);
    want += m;
    EXPECT_EQ(match[(size_t)i], m ? 1 : 0) << i;
  }
  EXPECT_EQ(n, want);
  EXPECT_GT(n, 0);
}
