// JSON records through the real loader thread as plain tables: the same pins as the CSV of the
// same records, a mapping file over flattened columns, the mapping opening its JSON table, bad
// files that say what is wrong in numbered lines while the scene keeps what it had, and record
// cards and filters reading the records again.
#include <cmath>
#include <map>

#include "console/console_where.h"
#include "core/msg.h"
#include "ctrl/card.h"
#include "io/jsonread.h"
#include "io/plaintable.h"
#include "io_test_util.h"
#include "render/card.h"
#include "render/hud.h"

namespace {
bool has(const std::string& out, const std::string& s) { return out.find(s) != std::string::npos; }

struct Car {
  const char* name;
  const char* maker;
  int year, hp, weight;
  double mpg;
  const char* origin;
};
const Car kCars[] = {
    {"ford torino", "ford", 1970, 140, 3449, 17.0, "usa"},     {"datsun 510", "datsun", 1971, 88, 2130, 27.0, "japan"},
    {"vw rabbit", "volkswagen", 1976, 71, 1937, 29.0, "europe"}, {"bmw 2002", "bmw", 1970, 113, 2234, 26.0, "europe"},
    {"chevy nova", "chevrolet", 1975, 105, 3459, 18.5, "usa"},  {"honda civic", "honda", 1978, 60, 1800, 36.1, "japan"},
    {"dodge colt", "dodge", 1974, 80, 2164, 28.0, "usa"},       {"toyota corona", "toyota", 1973, 97, 2506, 24.5, "japan"},
};
}  // namespace

class JsonTable : public IoTest {};

// The same records as a CSV table, a JSON array and JSON lines: the same mapping written, and
// pins in the same places with the same colours and titles.
TEST_F(JsonTable, JsonRecordsMakeTheSamePinsAsTheCsvOfThem) {
  std::string csvText = "name,maker,year,horsepower,weight,mpg,origin\n";
  std::string array = "[\n", lines;
  for (const Car& c : kCars) {
    char row[256], obj[256];
    snprintf(row, sizeof row, "%s,%s,%d,%d,%d,%g,%s\n", c.name, c.maker, c.year, c.hp, c.weight, c.mpg, c.origin);
    snprintf(obj, sizeof obj,
             "{\"name\": \"%s\", \"maker\": \"%s\", \"year\": %d, \"horsepower\": %d, \"weight\": %d, \"mpg\": %.1f, "
             "\"origin\": \"%s\"}",
             c.name, c.maker, c.year, c.hp, c.weight, c.mpg, c.origin);
    csvText += row;
    array += std::string(array.size() > 2 ? ",\n  " : "  ") + obj;
    lines += std::string(obj) + "\n";
  }
  array += "\n]\n";
  writeFile(path("cars.csv"), csvText);
  writeFile(path("carsa.json"), array);
  writeFile(path("carsl.ndjson"), lines);
  writeFile(path("carsj.jsonl"), lines);
  std::string outCsv = load(path("cars.csv"));
  auto want = pins(path("cars.csv"));
  ASSERT_EQ(want.size(), 8u) << outCsv;
  std::string mapping = readFile(path("cars.map.csv"));
  for (const char* file : {"carsa.json", "carsl.ndjson", "carsj.jsonl"}) {
    std::string out = load(path(file));
    EXPECT_TRUE(vt::numberedLines(out).empty()) << file << "\n" << out;
    EXPECT_TRUE(has(out, std::string("table ") + file + ": 8 pins")) << out;
    std::string base = std::string(file).substr(0, std::string(file).find('.'));
    EXPECT_EQ(readFile(path(base + ".map.csv")), mapping) << file;
    auto got = pins(path(file));
    ASSERT_EQ(got.size(), want.size()) << file << "\n" << out;
    for (auto& [record, n] : want) {
      GVnode* g = got[record];
      ASSERT_NE(g, nullptr) << file << " " << record;
      for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(g->translate[k], n->translate[k]) << file << " " << record;
        EXPECT_FLOAT_EQ(g->scale[k], n->scale[k]) << file << " " << record;
      }
      EXPECT_EQ(g->color_index, n->color_index) << file << " " << record;
      EXPECT_EQ(title(path(file), record), title(path("cars.csv"), record)) << file;
    }
  }
}

// A mapping over flattened and sparse columns; opening the mapping loads the JSON beside it.
TEST_F(JsonTable, AMappingDrivesFlattenedColumnsAndOpensItsJson) {
  writeFile(path("ports.json"),
            R"([{"code":"MLY","name":"Manley Hot Springs","pos":{"lat":65.0,"lon":-150.6},"tags":["ak"]},)"
            "\n"
            R"({"code":"ANC","name":"Anchorage","pos":{"lat":61.2,"lon":-149.9},"big":true},)"
            "\n"
            R"({"code":"SEA","name":"Seattle","pos":{"lat":47.4,"lon":-122.3}}])");
  writeFile(path("ports.map.csv"),
            "column,attribute,range\r\n"
            "name,title,\r\n"
            "pos.lon,translate_x,raw\r\n"
            "pos.lat,translate_y,raw\r\n"
            "big,color_index,palette\r\n");
  std::string out = load(path("ports.map.csv"));
  EXPECT_TRUE(has(out, "mapping ports.map.csv: loading ports.json")) << out;
  EXPECT_TRUE(has(out, "table ports.json: 6 columns, mapping from ports.map.csv")) << out;
  auto p = pins(path("ports.json"));
  ASSERT_EQ(p.size(), 3u) << out;
  EXPECT_FLOAT_EQ(p[1]->translate[0], -150.6f);
  EXPECT_FLOAT_EQ(p[2]->translate[1], 61.2f);
  EXPECT_EQ(title(path("ports.json"), 1), "Manley Hot Springs");
  EXPECT_EQ(title(path("ports.json"), 3), "Seattle");
}

// Bad files: each says what it holds or where it is broken, in these numbered lines and no
// others; what the scene had stays, and records before and after a bad one load.
TEST_F(JsonTable, BadFilesSayWhatIsWrongAndTheSceneIsKept) {
  writeFile(path("keep.json"), R"([{"name":"kept one","v":1},{"name":"kept two","v":2}])");
  load(path("keep.json"));
  ASSERT_EQ(pins(path("keep.json")).size(), 2u);
  const int before = dataNodes();
  size_t made = 0;
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  struct Case {
    const char* file;
    std::string text;
    std::vector<std::string> lines;
    size_t pinsMade;
  } cases[] = {
      {"geo.json", R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":null}]})",
       {"err 4941 - geo.json is not a list of records: it holds an object with keys type, features, nothing loaded"}, 0},
      {"nums.json", "[1, 2, 3]\n", {"err 4941 - nums.json is not a list of records: it holds an array of numbers, nothing loaded"}, 0},
      {"utf.json", "[{\"n\":\"a\",\"v\":1},\n{\"n\":\"\xC3\x28\"},\n{\"n\":\"c\",\"v\":3}]",
       {"err 4942 - utf.json record 2 (line 2, column 6): invalid UTF-8, record skipped"}, 2},
      {"deep.ndjson", "{\"n\":\"a\",\"v\":1}\n{\"n\":" + deep + "}\n{\"n\":\"c\",\"v\":3}\n",
       {"err 4942 - deep.ndjson record 2 (line 2, column 1): nested deeper than 512 levels, record skipped"}, 2},
      {"dup.json", R"([{"n":"a","v":1,"v":2},{"n":"b","v":3}])",
       {"warn 4945 - dup.json: 1 records hold a key twice (first \"v\"), the last value kept"}, 2},
      {"cut.json", "[{\"n\":\"a\",\"v\":1},\n{\"n\":\"b\",\"v\":2},\n{\"n\":\"c\",\"v",
       {"err 4943 - cut.json is cut short: record 3 (line 3) is cut short; the records before it are read"}, 2},
      {"none.jsonl", "nope\n[]\n",
       {"err 4941 - none.jsonl is not a list of records: it holds lines of arrays and text that is not JSON, nothing loaded"},
       0},
      {"allbad.json", "[{\"n\":\"\xff\"}]",
       {"err 4942 - allbad.json record 1 (line 1, column 7): invalid UTF-8, record skipped",
        "err 4970 - table allbad.json has no readable records (1 skipped), nothing loaded"},
       0},
  };
  for (const Case& c : cases) {
    writeFile(path(c.file), c.text);
    std::string out = load(path(c.file));
    EXPECT_EQ(vt::numberedLines(out), c.lines) << c.file << "\n" << out;
    EXPECT_EQ(pins(path(c.file)).size(), c.pinsMade) << c.file << "\n" << out;
    made += c.pinsMade;
    for (const std::string& line : vt::splitLines(out)) EXPECT_NE(line, "") << c.file << "\n" << out;
  }
  EXPECT_EQ(pins(path("keep.json")).size(), 2u);
  EXPECT_EQ(dataNodes(), before + (int)made);
}

// A JSON table's pins read their records back by offset for the record card and the filters:
// the card lists the record's own keys in the table's column order, sel where reads every
// record again with the JSON reader, and a file changed since the load says so.
class JsonTableRows : public JsonTable {
 protected:
  void SetUp() override {
    JsonTable::SetUp();
    gvTagsInit(d);
  }
  GVnode* pin(const std::string& table, long long record) {
    auto p = pins(table);
    return p.count(record) ? p[record] : nullptr;
  }
  std::vector<std::string> card(GVnode* n) {
    gvCardForNode(d, n);
    return d->io.hud.cardLines;
  }
  std::string selected(const std::string& table) {
    std::string out;
    for (auto& [record, n] : pins(table))
      if (n->selected) out += (out.empty() ? "" : ",") + std::to_string(record);
    return out;
  }
  std::string run(const char* line) {
    vt::TermCapture cap;
    EXPECT_TRUE(gvConsoleWhere(d, line)) << line;
    gvFlushMsgQueue(d);
    return cap.text();
  }
};

TEST_F(JsonTableRows, CardsAndFiltersReadTheRecordsAgain) {
  for (const char* file : {"air.json", "air.ndjson"}) {
    std::string table = path(file);
    const char* recs[] = {
        R"({"code": "MLY", "name": "Manley \"Hot\" Springs", "state": "AK", "pos": {"lat": 64.99, "lon": -150.64}, "tags": ["hot", 1]})",
        R"({"code": "ANC", "name": "Anchorage", "state": "AK", "pos": {"lat": 61.17, "lon": -149.99}, "big": true})",
        R"({"code": "DEN", "name": "Denver", "state": "CO", "pos": {"lat": 39.86, "lon": -104.67}, "note": null})",
        R"({"state": "WA", "code": "SEA", "name": "Seattle", "pos": {"lon": -122.31, "lat": 47.45}})",
    };
    bool lines = std::string(file).find("ndjson") != std::string::npos;
    std::string text = lines ? "" : "[\n";
    for (size_t i = 0; i < 4; i++) text += std::string(recs[i]) + (lines ? "\n" : i < 3 ? ",\n" : "\n]\n");
    writeFile(table, text);
    writeFile(gvPlainMapPath(table), "column,attribute,range\ncode,title,\npos.lon,translate_x,\npos.lat,translate_y,\n");
    std::string out = load(table);
    ASSERT_EQ(pins(table).size(), 4u) << out;
    EXPECT_EQ(card(pin(table, 1)),
              (std::vector<std::string>{"MLY", file, "code     MLY", "name     Manley \"Hot\" Springs", "state    AK",
                                        "pos.lat  64.99", "pos.lon  -150.64", "tags     [\"hot\",1]"}))
        << file;
    // Its own keys only, in the table's order whatever the record's: no big, note or tags here.
    EXPECT_EQ(card(pin(table, 4)), (std::vector<std::string>{"SEA", file, "code     SEA", "name     Seattle",
                                                             "state    WA", "pos.lat  47.45", "pos.lon  -122.31"}))
        << file;
    out = run("sel where state=AK and pos.lat>62");
    EXPECT_EQ(selected(table), "1") << file << "\n" << out;
    out = run("sel where big=true or note=\"\" or name~\"SEAT\"");
    EXPECT_EQ(selected(table), "2,4") << file << "\n" << out;  // an empty cell never matches
    EXPECT_NE(out.find("2 of 4 rows of " + std::string(file)), std::string::npos) << out;
    // Changed since the load: the card says so, and a filter changes nothing.
    writeFile(table, text + (lines ? "{\"code\": \"NEW\"}\n" : ""));
    if (!lines) writeFile(table, "[{\"code\": \"NEW\"}]");
    EXPECT_EQ(card(pin(table, 3)),
              (std::vector<std::string>{"DEN", std::string(file) + " changed since it was loaded: its row is not shown"}));
    out = run("sel where state=CO");
    EXPECT_EQ(selected(table), "2,4") << file;
    EXPECT_NE(out.find("changed since it was loaded, nothing changed"), std::string::npos) << out;
    run("sel where code=NOPE");  // nothing selected for the next file's table
    gvCardClose(d);
  }
}
