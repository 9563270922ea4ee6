// The JSON-records reader: tables of texts checked cell by cell, each read whole, cut in two at
// every place and fed in small pieces (the loader's blocks cut records anywhere); faulty records
// named and skipped with their neighbours kept; texts that hold no records described; a record
// read again from its offset.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "io/csvread.h"
#include "io/jsonread.h"
#include "test_support.h"

namespace {
using Rows = std::vector<std::vector<std::string>>;  // the header first

struct Fault {
  int fault;
  long long record, line, column;
  std::string what;
  bool operator==(const Fault& o) const {
    return fault == o.fault && record == o.record && line == o.line && column == o.column;
  }
};

struct Read {
  Rows rows;
  std::vector<Fault> faults;
  GVjsonReader r;
};

void noteFault(void* user, int fault, long long record, long long line, long long column, const char* what) {
  static_cast<Read*>(user)->faults.push_back({fault, record, line, column, what});
}

// The text fed in pieces cut at cuts (none: whole), read on `jobs` jobs.
void readJson(Read* out, const std::string& text, bool lines, const std::vector<size_t>& cuts = {}, int jobs = 4) {
  out->r.lines = lines;
  out->r.onFault = noteFault;
  out->r.user = out;
  size_t from = 0;
  for (size_t cut : cuts) {
    gvJsonFeed(&out->r, text.data() + from, cut - from, jobs);
    from = cut;
  }
  gvJsonFeed(&out->r, text.data() + from, text.size() - from, jobs);
  GVcsvReader store;
  gvJsonFinish(&out->r, &store);
  for (long long k = 0; k < store.kept; k++) {
    ASSERT_EQ(gvCsvFieldCount(&store, k), store.columns) << "record " << k;
    std::vector<std::string> row;
    for (int c = 0; c < store.columns; c++) row.emplace_back(gvCsvField(&store, k, c));
    out->rows.push_back(row);
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}
}  // namespace

// What each kind of value becomes, and the columns as the union of the keys in first-seen order.
TEST(JsonRecords, CellsAndColumnsAsTheTableReaderStoresThem) {
  struct Case {
    const char* name;
    bool lines;
    std::string text;
    Rows rows;
  } cases[] = {
      {"kinds", false,
       R"([{"s":"caf\u00e9 \"q\"","i":-42,"r":2.5,"t":true,"f":false,"n":null,"e":1e3}])",
       {{"s", "i", "r", "t", "f", "n", "e"}, {"caf\xC3\xA9 \"q\"", "-42", "2.5", "true", "false", "", "1000"}}},
      {"union in first-seen order, missing keys empty", false,
       R"([{"a":1,"b":2},{"c":3,"a":4},{"b":5,"d":6}])",
       {{"a", "b", "c", "d"}, {"1", "2", "", ""}, {"4", "", "3", ""}, {"", "5", "", "6"}}},
      {"nested objects flattened, arrays kept as their text", false,
       R"([{"id":1,"pos":{"lat":61.2,"lon":-149.9,"src":{"k":"gps"}},"tags":["a", "b" ,1.1],"o":{},"m":[{"x":1}]}])",
       {{"id", "pos.lat", "pos.lon", "pos.src.k", "tags", "o", "m"},
        {"1", "61.2", "-149.9", "gps", "[\"a\",\"b\",1.1]", "{}", "[{\"x\":1}]"}}},
      {"one a line: CR LF, blank lines, blanks around", true,
       "{\"a\":1}\r\n\r\n  {\"a\":2,\"b\":\"x\"}  \n\n{\"b\":\"y\"}",
       {{"a", "b"}, {"1", ""}, {"2", "x"}, {"", "y"}}},
      {"objects one after another in a .json", false, "{\"a\":1}\n{\"a\":2}\n", {{"a"}, {"1"}, {"2"}}},
      {"byte-order mark, pretty-printed", false, "\xEF\xBB\xBF[\n  {\n    \"k\": \"v\"\n  }\n]\n", {{"k"}, {"v"}}},
      {"a whole number past 64 bits reads as a real", false, R"([{"big":18446744073709551616,"n":7}])",
       {{"big", "n"}, {"18446744073709551616", "7"}}},
      {"reals as short as they round-trip", false, R"([{"x":0.1,"y":1e-7,"z":-0.0}])", {{"x", "y", "z"}, {"0.1", "1e-07", "-0"}}},
  };
  for (const Case& c : cases) {
    Read whole;
    readJson(&whole, c.text, c.lines);
    EXPECT_EQ(whole.rows, c.rows) << c.name;
    EXPECT_TRUE(whole.faults.empty()) << c.name << ": " << (whole.faults.empty() ? "" : whole.faults[0].what);
    EXPECT_EQ(whole.r.kept, (long long)c.rows.size() - 1) << c.name;
    EXPECT_EQ(whole.r.notRecords, "") << c.name;
    // Cut in two anywhere, and in pieces of 3 bytes: the same store.
    for (size_t cut = 1; cut < c.text.size(); cut++) {
      Read two;
      readJson(&two, c.text, c.lines, {cut});
      ASSERT_EQ(two.rows, c.rows) << c.name << " cut at " << cut;
    }
    std::vector<size_t> threes;
    for (size_t at = 3; at < c.text.size(); at += 3) threes.push_back(at);
    Read small;
    readJson(&small, c.text, c.lines, threes, 1);
    EXPECT_EQ(small.rows, c.rows) << c.name << " in pieces of 3";
  }
}

// A faulty record is named with its number, line and column and skipped; the others are kept.
TEST(JsonRecords, FaultyRecordsAreNamedAndSkipped) {
  const std::string deep = repeat("{\"a\":", 1000) + "1" + repeat("}", 1000);
  const std::string deepArray = repeat("[", 1000) + repeat("]", 1000);
  struct Case {
    const char* name;
    bool lines;
    std::string text;
    std::vector<Fault> faults;
    std::vector<std::string> firstColumn;  // the kept records' first cells
  } cases[] = {
      {"invalid UTF-8", false, "[{\"a\":\"ok\"},\n {\"a\":\"b\xff\xfe\"},\n {\"a\":\"c\"}]",
       {{kGVjsonFaultUtf8, 2, 2, 0, ""}}, {"ok", "c"}},
      {"a \\u0000 in a string", false, R"([{"a":"x"},{"a":"y\u0000z"},{"a":"w"}])", {{kGVjsonFaultNul, 2, 1, 0, ""}},
       {"x", "w"}},
      {"a syntax error inside a record", false, "[{\"a\":1},\n{\"a\": 2,, \"b\":3},\n{\"a\":4}]",
       {{kGVjsonFaultSyntax, 2, 2, 0, ""}}, {"1", "4"}},
      {"elements that are not objects", false, R"([{"a":1}, 5, "s", [1], null, {"a":2}])",
       {{kGVjsonFaultNotRecord, 2, 1, 11, "a number"},
        {kGVjsonFaultNotRecord, 3, 1, 14, "a string"},
        {kGVjsonFaultNotRecord, 4, 1, 19, "an array"},
        {kGVjsonFaultNotRecord, 5, 1, 24, "null"}},
       {"1", "2"}},
      {"1,000 levels of objects", false, "[{\"a\":0},\n" + deep + ",\n{\"a\":2}]", {{kGVjsonFaultDeep, 2, 2, 1, ""}},
       {"0", "2"}},
      {"1,000 levels of arrays in a line", true, "{\"a\":0}\n{\"a\":" + deepArray + "}\n{\"a\":2}\n",
       {{kGVjsonFaultDeep, 2, 2, 1, ""}}, {"0", "2"}},
      {"a broken line costs only itself", true, "{\"a\":1}\n{\"a\":2\n{\"a\":3}\nnot json\n{\"a\":5}\n",
       {{kGVjsonFaultSyntax, 2, 2, 0, ""}, {kGVjsonFaultNotRecord, 4, 4, 1, ""}}, {"1", "3", "5"}},
  };
  for (const Case& c : cases) {
    for (bool pieces : {false, true}) {
      std::vector<size_t> cuts;
      if (pieces)
        for (size_t at = 7; at < c.text.size(); at += 7) cuts.push_back(at);
      Read rd;
      readJson(&rd, c.text, c.lines, cuts);
      ASSERT_EQ(rd.faults.size(), c.faults.size()) << c.name << (pieces ? " in pieces" : "");
      for (size_t i = 0; i < c.faults.size(); i++) {
        const Fault& want = c.faults[i];
        const Fault& got = rd.faults[i];
        EXPECT_EQ(got.fault, want.fault) << c.name << " " << i << ": " << got.what;
        EXPECT_EQ(got.record, want.record) << c.name << " " << i;
        EXPECT_EQ(got.line, want.line) << c.name << " " << i;
        if (want.column) {
          EXPECT_EQ(got.column, want.column) << c.name << " " << i;
        }
        if (!want.what.empty()) {
          EXPECT_EQ(got.what, want.what) << c.name << " " << i;
        }
        EXPECT_FALSE(got.what.empty()) << c.name << " " << i;
      }
      std::vector<std::string> first;
      for (size_t k = 1; k < rd.rows.size(); k++) first.push_back(rd.rows[k][0]);
      EXPECT_EQ(first, c.firstColumn) << c.name;
      EXPECT_EQ(rd.r.skipped, (long long)c.faults.size()) << c.name;
    }
  }
}

// Keys twice, a cut-short file, a missing bracket, text after the end, a value too long:
// the records are kept and the reader says what it did.
TEST(JsonRecords, DamageAroundTheRecordsIsReportedAndTheRecordsKept) {
  {
    Read rd;
    readJson(&rd, R"([{"a":1,"b":2,"a":3},{"a":4},{"x":{"y":1},"x.y":2}])", false);
    EXPECT_EQ(rd.rows, (Rows{{"a", "b", "x.y"}, {"3", "2", ""}, {"4", "", ""}, {"", "", "2"}}));
    EXPECT_EQ(rd.r.duplicates, 2);
    EXPECT_EQ(rd.r.duplicateKey, "a");
    EXPECT_TRUE(rd.faults.empty());
  }
  for (size_t cut : {0, 14}) {
    // The first key given twice is named even when it is "" and a later record has another.
    Read rd;
    std::string text = R"([{"":1,"":2},{"b":1,"b":2}])";
    readJson(&rd, text, false, cut ? std::vector<size_t>{cut} : std::vector<size_t>{}, 1);
    EXPECT_EQ(rd.r.duplicates, 2) << cut;
    EXPECT_EQ(rd.r.duplicateKey, "") << cut;
  }
  {
    Read rd;  // the file ends inside the third record
    readJson(&rd, "[{\"a\":1},\n{\"a\":2},\n{\"a\":3, \"b\":", false);
    EXPECT_EQ(rd.rows, (Rows{{"a"}, {"1"}, {"2"}}));
    EXPECT_EQ(rd.r.unfinished, "record 3 (line 3) is cut short");
  }
  {
    Read rd;
    readJson(&rd, "[{\"a\":1},{\"a\":2}", false);
    EXPECT_EQ(rd.r.kept, 2);
    EXPECT_EQ(rd.r.unfinished, "the array is not closed");
  }
  {
    Read rd;
    readJson(&rd, "[{\"a\":1} {\"a\":2}]\n\n]garbage", false);
    EXPECT_EQ(rd.r.kept, 2);
    EXPECT_EQ(rd.r.missingCommas, 1);
    EXPECT_EQ(rd.r.trailing, "line 3");
  }
  {
    // Cut at a character: 65535 ASCII bytes then a two-byte character that does not fit.
    Read rd;
    std::string v = std::string(kGVjsonValueMax - 1, 'x') + "\xC3\xA9" + "tail";
    readJson(&rd, "[{\"note\":\"" + v + "\",\"k\":1}]", false);
    ASSERT_EQ(rd.rows.size(), 2u);
    EXPECT_EQ(rd.rows[1][0], std::string(kGVjsonValueMax - 1, 'x'));
    EXPECT_EQ(rd.rows[1][1], "1");
    EXPECT_EQ(rd.r.cutValues, 1);
    EXPECT_EQ(rd.r.cutColumn, "note");
  }
}

// A record longer than the reader takes (the shape of a 2 GB string) is skipped without being
// held: it is fed in 8 MiB pieces made on the fly, and the records around it are read.
TEST(JsonRecords, AHugeStringIsSkippedWithoutBeingHeld) {
  for (bool lines : {false, true}) {
    Read rd;
    rd.r.lines = lines;
    rd.r.onFault = noteFault;
    rd.r.user = &rd;
    std::string head = lines ? "{\"a\":1}\n{\"a\":\"" : "[{\"a\":1},\n{\"a\":\"";
    gvJsonFeed(&rd.r, head.data(), head.size(), 4);
    std::string piece(8 << 20, 'z');
    for (int i = 0; i < 5; i++) gvJsonFeed(&rd.r, piece.data(), piece.size(), 4);  // 40 MiB of string
    std::string tail = lines ? "\"}\n{\"a\":3}\n" : "\"},\n{\"a\":3}]";
    gvJsonFeed(&rd.r, tail.data(), tail.size(), 4);
    GVcsvReader store;
    gvJsonFinish(&rd.r, &store);
    ASSERT_EQ(rd.faults.size(), 1u) << lines;
    EXPECT_EQ(rd.faults[0].fault, kGVjsonFaultLong);
    EXPECT_EQ(rd.faults[0].record, 2);
    EXPECT_EQ(rd.faults[0].line, 2);
    ASSERT_EQ(store.kept, 3);
    EXPECT_STREQ(gvCsvField(&store, 1, 0), "1");
    EXPECT_STREQ(gvCsvField(&store, 2, 0), "3");
    EXPECT_LT(store.text.capacity(), (size_t)1 << 20);
  }
}

// What a text that holds no records holds, in the words of the message.
TEST(JsonRecords, TextsWithoutRecordsSayWhatTheyHold) {
  struct Case {
    bool lines;
    std::string text;
    std::string what;
  } cases[] = {
      {false, R"({"type":"FeatureCollection","features":[{"type":"Feature"}]})", "an object with keys type, features"},
      {false, "{\n  \"only\": [1, 2]\n}\n", "an object with key only"},
      {false, R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10})",
       "an object with keys a, b, c, d, e, f, g, h and 2 more"},
      {false, "{}", "an empty object"},
      {false, "[1, 2.5, -3]", "an array of numbers"},
      {false, R"(["a", 1, "b"])", "an array of strings and numbers"},
      {false, "[[1,2],[3,4]]", "an array of arrays"},
      {false, "[ ]", "an empty array"},
      {false, "[{},{}]", "an array of empty objects"},
      {false, "\"just a string\"", "a string"},
      {false, "42", "a number"},
      {false, "id,name\n1,Anchorage\n", "text that is not JSON (it begins \"id,name?1,Anchorage?\")"},
      {false, "   \n ", "no JSON value"},
      {true, "1\n2\n3\n", "lines of numbers"},
      {true, "\n\n", "only blank lines"},
  };
  for (const Case& c : cases) {
    Read rd;
    readJson(&rd, c.text, c.lines);
    EXPECT_EQ(rd.r.notRecords, c.what) << c.text;
    EXPECT_TRUE(rd.rows.empty()) << c.text;
  }
}

// Each kept record's offset finds it again in the file, flattened as the load did; a file that
// changed there says so.
TEST(JsonRecords, ARecordIsReadAgainFromItsOffset) {
  std::string dir = vt::tempDir("jsonread");
  struct Case {
    const char* file;
    bool lines;
    std::string text;
  } cases[] = {
      {"a.json", false,
       "[\n  {\"name\": \"Manley Hot Springs\", \"state\": \"AK\", \"pos\": {\"lat\": 65.0, \"lon\": -150.6}},\n"
       "  {\"name\": \"Bad\\u00e9\", \"note\": \"line\\nbreak, \\\"quoted\\\"\", \"tags\": [1, 2]},\n"
       "  {\"name\": \"Last\", \"state\": null}\n]\n"},
      {"a.ndjson", true,
       "{\"name\": \"One\", \"n\": 1}\r\n{\"name\": \"Two\", \"x\": {\"y\": true}}\r\n"},
  };
  for (const Case& c : cases) {
    std::string path = dir + "/" + c.file;
    std::ofstream(path, std::ios::binary) << c.text;
    Read rd;
    readJson(&rd, c.text, c.lines);
    ASSERT_EQ(rd.r.offset.size(), rd.rows.size() - 1) << c.file;
    for (size_t k = 0; k + 1 < rd.rows.size(); k++) {
      std::vector<std::pair<std::string, std::string>> fields;
      std::string why;
      ASSERT_TRUE(gvJsonReadRecord(path.c_str(), rd.r.offset[k], &fields, &why)) << c.file << " " << k << ": " << why;
      ASSERT_FALSE(fields.empty());
      // Every field is the store's cell of that column; columns it lacks are empty there.
      const std::vector<std::string>& header = rd.rows[0];
      size_t matched = 0;
      for (size_t col = 0; col < header.size(); col++) {
        std::string want = rd.rows[k + 1][col];
        for (const auto& f : fields)
          if (f.first == header[col]) {
            EXPECT_EQ(f.second, want) << c.file << " record " << k << " " << f.first;
            matched++;
          }
      }
      EXPECT_EQ(matched, fields.size()) << c.file << " " << k;
    }
    // The file rewritten shorter: the last record's offset holds nothing now.
    uint64_t last = rd.r.offset.back();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "[]";
    std::string why;
    EXPECT_FALSE(gvJsonReadRecord(path.c_str(), last, nullptr, &why)) << c.file;
    EXPECT_NE(why.find("no record at byte"), std::string::npos) << why;
  }
  std::string why;
  EXPECT_FALSE(gvJsonReadRecord((dir + "/gone.json").c_str(), 0, nullptr, &why));
  EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
  EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// Many records in parallel parts: the same store as one job, in the file's order.
TEST(JsonRecords, PartsInParallelKeepTheFileOrder) {
  std::string text = "[";
  for (int i = 0; i < 20000; i++) {
    if (i) text += ",\n";
    text += "{\"id\":" + std::to_string(i) + (i % 7 == 0 ? ",\"extra" + std::to_string(i % 3) + "\":1" : "") +
            ",\"name\":\"n" + std::to_string(i) + "\"}";
  }
  text += "]";
  Read one, four;
  readJson(&one, text, false, {}, 1);
  readJson(&four, text, false, {text.size() / 3, text.size() / 2}, 4);
  ASSERT_EQ(one.rows.size(), 20001u);
  EXPECT_EQ(one.rows, four.rows);
  EXPECT_EQ(one.r.offset, four.r.offset);
  EXPECT_EQ(four.rows[0], (std::vector<std::string>{"id", "extra0", "name", "extra1", "extra2"}));
  EXPECT_EQ(four.rows[12346][0], "12345");
}
