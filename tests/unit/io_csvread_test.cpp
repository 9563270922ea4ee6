// The plain-table field reader: a table of cases checked field by field, each read whole, cut in
// two at every place and fed one byte at a time (the loader's blocks cut rows anywhere).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/csvread.h"

namespace {
using Records = std::vector<std::vector<std::string>>;

struct Fault {
  int fault;
  long long record;
  long long line;
  bool operator==(const Fault& o) const { return fault == o.fault && record == o.record && line == o.line; }
};

struct Result {
  Records records;
  std::vector<Fault> faults;
};

// The reader hands back its user pointer with each fault, and that pointer must be a live Result.
// The last argument is dropped, so no test compares it.
void noteFault(void* user, int fault, long long record, long long line, long long) {
  static_cast<Result*>(user)->faults.push_back({fault, record, line});
}

// pieces: the text cut at these offsets.
Result readCsv(const std::string& text, char sep, const std::vector<size_t>& cuts = {}, int columns = 0) {
  // The caller's cuts must rise and stay within the text: the piece lengths are unsigned
  // differences, so a cut below the one before it would wrap to a huge length.
  Result out;
  GVcsvReader r;
  r.sep = sep;
  r.columns = columns;
  r.onFault = noteFault;
  r.user = &out;
  size_t from = 0;
  for (size_t cut : cuts) {
    gvCsvFeed(&r, text.data() + from, cut - from);
    from = cut;
  }
  gvCsvFeed(&r, text.data() + from, text.size() - from);
  // A last row with no line break, or a quote still open at the end, can only be settled once the
  // reader knows that no more text follows.
  gvCsvFinish(&r);
  // Kept rows are numbered without gaps, unlike the record numbers in faults. In the ragged case k
  // runs over 0, 1 and 2 while the faults name records 1 and 3.
  for (long long k = 0; k < r.kept; k++) {
    std::vector<std::string> rec;
    for (int c = 0; c < gvCsvFieldCount(&r, k); c++) rec.emplace_back(gvCsvField(&r, k, c));
    out.records.push_back(rec);
  }
  return out;
}

// The marks keep field borders visible in a failure message: one field holding a comma shows as
// [<a,b>], two fields as [<a><b>], and an empty field as <>.
std::string show(const Records& rs) {
  std::string s;
  for (const auto& r : rs) {
    s += "[";
    for (const auto& f : r) s += "<" + f + ">";
    s += "]";
  }
  return s;
}

struct Case {
  const char* name;
  std::string text;
  char sep;
  Records records;
  std::vector<Fault> faults;
};

// One byte past the limit, so the row that holds it must be dropped and the row after it kept.
const std::string kLong(kGVcsvFieldMax + 1, 'x');
// An array, because the text holds a zero byte that would end a plain C string early. The case
// takes sizeof minus 1 bytes, which keeps the inner zero and drops the terminator.
const char kBinary[] = "a,b\n1,x\x01y\n2,\"\0\"\n3,4\n";

// A quote opens a quoted field only as the field's first byte: it"s,5" on a row gives the two
// fields it"s and 5", quotes kept. After a closing quote, further text joins the field, so "x"y
// gives xy.
std::vector<Case> cases() {
  return {
      {"plain", "a,b,c\n1,2,3\n", ',', {{"a", "b", "c"}, {"1", "2", "3"}}, {}},
      {"quoted fields", "a,b\n\"x\",\"y z\"\n", ',', {{"a", "b"}, {"x", "y z"}}, {}},
      {"doubled quotes", "a,b\n\"say \"\"hi\"\"\",\"\"\"\"\n", ',', {{"a", "b"}, {"say \"hi\"", "\""}}, {}},
      {"embedded comma", "a,b\n\"1,5\",2\n", ',', {{"a", "b"}, {"1,5", "2"}}, {}},
      {"embedded line break", "a,b\n\"two\nlines\",\"cr\r\nlf\"\nx,y\n", ',',
       {{"a", "b"}, {"two\nlines", "cr\r\nlf"}, {"x", "y"}}, {}},
      {"CRLF", "a,b\r\n1,2\r\n3,4\r\n", ',', {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {}},
      {"CR alone", "a,b\r1,2\r", ',', {{"a", "b"}, {"1", "2"}}, {}},
      {"BOM", "\xEF\xBB\xBFid,name\n1,x\n", ',', {{"id", "name"}, {"1", "x"}}, {}},
      {"not quite a BOM", "\xEF\xBBz,b\n1,2\n", ',', {{"\xEF\xBBz", "b"}, {"1", "2"}}, {}},
      {"tab separator", "a\tb\n1,5\t\"q\tt\"\n", '\t', {{"a", "b"}, {"1,5", "q\tt"}}, {}},
      {"empty fields", "a,b,c\n,,\n\"\",,x\n", ',', {{"a", "b", "c"}, {"", "", ""}, {"", "", "x"}}, {}},
      {"no final line break", "a,b\n1,2", ',', {{"a", "b"}, {"1", "2"}}, {}},
      {"blank lines", "a,b\n\n1,2\r\n\r\n3,4\n\n", ',', {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {}},
      {"quote inside a plain field", "a,b\nit\"s,5\"\n", ',', {{"a", "b"}, {"it\"s", "5\""}}, {}},
      {"text after a closing quote", "a,b\n\"x\"y,2\n", ',', {{"a", "b"}, {"xy", "2"}}, {}},
      {"ragged rows", "a,b,c\n1,2\n3,4,5\n6,7,8,9\n10,11,12\n", ',',
       {{"a", "b", "c"}, {"3", "4", "5"}, {"10", "11", "12"}},
       {{kGVcsvFaultRagged, 1, 2}, {kGVcsvFaultRagged, 3, 4}}},
      {"unterminated quote at the end", "a,b\n1,2\n3,\"open\n", ',', {{"a", "b"}, {"1", "2"}},
       {{kGVcsvFaultUnterminated, 2, 3}}},
      // A stray quote must not swallow the rows after it: only its own row is lost.
      {"unterminated quote mid-file", "a,b\n1,\"open\n2,x\n3,y\n", ',', {{"a", "b"}, {"2", "x"}, {"3", "y"}},
       {{kGVcsvFaultUnterminated, 1, 2}}},
      {"field over 64 KiB", "a,b\n1," + kLong + "\n2,3\n", ',', {{"a", "b"}, {"2", "3"}},
       {{kGVcsvFaultFieldLong, 1, 2}}},
      {"quoted field over 64 KiB", "a,b\n1,\"" + kLong + "\"\n2,3\n", ',', {{"a", "b"}, {"2", "3"}},
       {{kGVcsvFaultFieldLong, 1, 2}}},
      {"binary bytes", std::string(kBinary, sizeof kBinary - 1), ',', {{"a", "b"}, {"3", "4"}},
       {{kGVcsvFaultBinary, 1, 2}, {kGVcsvFaultBinary, 2, 3}}},
      {"line numbers past a multi-line field", "a,b\n\"x\n\ny\",1\n2\n", ',', {{"a", "b"}, {"x\n\ny", "1"}},
       {{kGVcsvFaultRagged, 2, 5}}},
  };
}
}  // namespace

TEST(CsvReader, CasesFieldByField) {
  for (const Case& c : cases()) {
    Result whole = readCsv(c.text, c.sep);
    EXPECT_EQ(show(whole.records), show(c.records)) << c.name;
    EXPECT_EQ(whole.faults, c.faults) << c.name;
    // Cut anywhere, the same records and faults.
    size_t step = c.text.size() > 2000 ? 997 : 1;
    // Starting at 1 and stopping short of the size leaves both pieces non-empty. The cases with an
    // overlong field are cut at each 997th byte instead, as each cut reads the whole text again.
    for (size_t cut = 1; cut < c.text.size(); cut += step) {
      Result two = readCsv(c.text, c.sep, {cut});
      ASSERT_EQ(show(two.records), show(c.records)) << c.name << " cut at " << cut;
      ASSERT_EQ(two.faults, c.faults) << c.name << " cut at " << cut;
    }
    if (c.text.size() < 2000) {
      std::vector<size_t> bytes;
      // Cuts at 1, 2, 3 and so on make each feed a single byte, so a CR LF pair, a doubled quote
      // and the three bytes of a BOM all arrive split.
      for (size_t i = 1; i < c.text.size(); i++) bytes.push_back(i);
      Result each = readCsv(c.text, c.sep, bytes);
      EXPECT_EQ(show(each.records), show(c.records)) << c.name << " byte by byte";
      EXPECT_EQ(each.faults, c.faults) << c.name << " byte by byte";
    }
  }
}

TEST(CsvReader, SeparatorGuessedFromTheHeader) {
  // Only the first line counts: the last guess has one comma there and three tabs in the line
  // below, and the answer is still a comma. A line with neither falls back to the comma, and a tab
  // beside two commas loses to them.
  struct G { const char* line; char sep; } guesses[] = {
      {"a,b,c\n", ','}, {"a\tb\tc\n", '\t'}, {"\"x,y\"\tb\tc\n", '\t'}, {"a\tb,c,d\n", ','},
      {"single\n", ','}, {"a,b\n1\t2\t3\t4\n", ','},
  };
  for (const G& g : guesses) EXPECT_EQ(gvCsvGuessSeparator(g.line, strlen(g.line)), g.sep) << g.line;
}

// A quote opened in the first row of a long table and never closed: the reader gives up on it
// after kGVcsvQuotedMax bytes and reads everything after that row's first line again.
TEST(CsvReader, RunawayQuoteLosesOnlyItsRow) {
  std::string text = "k,v\n1,\"open\n";
  int rows = 200000;
  // Row 1 is the one with the open quote, so the loop starts at 2. That leaves 199999 good rows,
  // and with the header 200000 records.
  for (int i = 2; i <= rows; i++) text += std::to_string(i) + ",v\n";
  std::vector<size_t> cuts;
  for (size_t c = 65536; c < text.size(); c += 65536) cuts.push_back(c);
  Result r = readCsv(text, ',', cuts);
  ASSERT_EQ(r.faults.size(), 1u);
  EXPECT_EQ(r.faults[0].fault, kGVcsvFaultUnterminated);
  EXPECT_EQ(r.faults[0].line, 2);
  ASSERT_EQ(r.records.size(), (size_t)rows);  // header + rows 2..rows
  EXPECT_EQ(r.records[1][0], "2");
  EXPECT_EQ(r.records.back()[0], std::to_string(rows));
}

// Noise must stay linear: quotes everywhere, never closed the same way twice.
TEST(CsvReader, NoiseOfQuotesStaysFast) {
  // Each line ends in a quote that opens a field, alone or after "x,". The check only asks for a
  // fault; the cost of rereading shows in how long the test runs.
  std::string text = "a,b\n";
  for (int i = 0; i < 300000; i++) text += (i % 3 == 0) ? "\"\n" : "x,\"\n";
  Result r = readCsv(text, ',');
  EXPECT_GE(r.faults.size(), 1u);
}

// Read in parts side by side, a text gives what one reader over it gives: quoted line breaks and
// faulty rows across the places the parts start, the text fed in pieces that cut rows anywhere.
TEST(CsvReader, ReadInPartsAsReadWhole) {
  // One job goes through the plain feed and gives the reference; more jobs go through the feed in
  // parts. Both use the reader's default separator and column count.
  auto whole = [](const std::string& text, const std::vector<size_t>& cuts, int jobs) {
    Result out;
    GVcsvReader r;
    r.onFault = noteFault;
    r.user = &out;
    size_t from = 0;
    std::vector<size_t> all = cuts;
    // The end of the text is added as a last cut, so the loop also feeds the tail, and an empty
    // list of cuts means one feed of everything.
    all.push_back(text.size());
    for (size_t cut : all) {
      if (jobs > 1) {
        gvCsvFeedParts(&r, text.data() + from, cut - from, jobs);
      } else {
        gvCsvFeed(&r, text.data() + from, cut - from);
      }
      from = cut;
    }
    gvCsvFinish(&r);
    for (long long k = 0; k < r.kept; k++) {
      std::vector<std::string> rec;
      for (int c = 0; c < gvCsvFieldCount(&r, k); c++) rec.emplace_back(gvCsvField(&r, k, c));
      out.records.push_back(rec);
    }
    // Each skipped row must have reported exactly one fault, even a row with more than one thing
    // wrong.
    EXPECT_EQ(r.kept + r.skipped, (long long)out.records.size() + (long long)out.faults.size());
    return out;
  };
  struct Case {
    const char* what;
    int every;  // a long quoted field with line breaks every this many rows (0 none)
    bool faults;
  } cases[] = {{"plain rows", 0, false}, {"quoted line breaks", 7, false}, {"quoted breaks and bad rows", 3, true},
               {"one field open for long", 5000, true}};
  for (const Case& c : cases) {
    std::string text = "id,name,v\r\n";
    for (int i = 1; text.size() < 3u << 20; i++) {
      std::string name = "name " + std::to_string(i);
      // Row 7 becomes a field of three lines: "name 7," then seven q, then "x" in its own quotes.
      // Commas, line breaks and doubled quotes inside a field are what a part starting in mid-text
      // could mistake for row ends.
      if (c.every && i % c.every == 0) name = "\"" + name + ",\n" + std::string((size_t)(i % 300), 'q') + "\n\"\"x\"\"\"";
      text += std::to_string(i) + "," + name + "," + std::to_string(i % 9);
      // A fourth field makes the row ragged, and the control byte below makes it binary.
      if (c.faults && i % 101 == 0) text += ",extra";
      if (c.faults && i % 977 == 0) text += "\x01";
      text += i % 2 ? "\r\n" : "\n";
    }
    Result one = whole(text, {}, 1);
    for (int jobs : {2, 4}) {
      // The cut at 7 falls inside the header, right after "id,name". The text is at least 3145728
      // bytes long, so the other two cuts also lie within it.
      for (const std::vector<size_t>& cuts : {std::vector<size_t>{}, std::vector<size_t>{7, 1000003, 2000001}}) {
        Result parts = whole(text, cuts, jobs);
        ASSERT_EQ(parts.records.size(), one.records.size()) << c.what << " jobs " << jobs;
        EXPECT_TRUE(parts.records == one.records) << c.what << " jobs " << jobs;
        EXPECT_TRUE(parts.faults == one.faults) << c.what << " jobs " << jobs;
      }
    }
    // Two empty fault lists would also compare equal, so the reference must have found some.
    if (c.faults) {
      EXPECT_FALSE(one.faults.empty()) << c.what;
    }
  }
}
