// Rows read back from a loaded table's file: the CSV reader's record offsets however the text
// is cut, a pick's record card (quotes, line breaks, 64 KiB fields, many columns, a file changed
// or gone), and the console's sel where / hide where / show all / find on the loaded pins.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/console_where.h"
#include "core/msg.h"
#include "ctrl/card.h"
#include "io/csvread.h"
#include "io/plaintable.h"
#include "io/tablerows.h"
#include "io_test_util.h"
#include "render/card.h"
#include "render/hud.h"

namespace {
// Each kept record's offset, and that reading one record from there gives the same fields.
void expectOffsetsFindTheRecords(const std::string& text, const std::vector<size_t>& cuts, int jobs,
                                 const char* what) {
  // The text fed in one piece is the reference for both checks below: the offsets found when it is
  // fed in cuts, and the fields found when one record is read alone.
  GVcsvReader whole;
  whole.keepAt = true;
  gvCsvFeed(&whole, text.data(), text.size());
  gvCsvFinish(&whole);
  GVcsvReader cut;
  cut.keepAt = true;
  size_t from = 0;
  for (size_t c : cuts) {
    // Cuts must rise and stay inside the text; a zero, a repeat or one past the end is passed
    // over, so no piece is empty or runs backwards.
    if (c <= from || c > text.size()) continue;
    // The reader is fed in parallel parts only once it knows its column count, so the pieces
    // before that go through the plain feed even when several jobs are asked for.
    if (jobs > 1 && cut.columns > 0) gvCsvFeedParts(&cut, text.data() + from, c - from, jobs);
    else gvCsvFeed(&cut, text.data() + from, c - from);
    from = c;
  }
  // Feeds what is left after the last cut, which is the whole text when there are no cuts.
  if (jobs > 1 && cut.columns > 0) gvCsvFeedParts(&cut, text.data() + from, text.size() - from, jobs);
  else gvCsvFeed(&cut, text.data() + from, text.size() - from);
  // Ends the text, so that a last row without a line break is counted too.
  gvCsvFinish(&cut);
  // Stops here on a mismatch, because the loop below indexes recordAt by record number up to kept.
  ASSERT_EQ(whole.recordAt.size(), (size_t)whole.kept) << what;
  EXPECT_EQ(cut.recordAt, whole.recordAt) << what;
  for (long long k = 1; k < whole.kept; k++) {
    GVcsvReader one;
    // Prepares the reader as if the start of the text were behind it: this piece begins in the
    // middle, so the column count has to come from the whole read.
    one.columns = whole.columns;
    one.started = true;
    size_t at = (size_t)whole.recordAt[(size_t)k];
    ASSERT_LT(at, text.size()) << what << " record " << k;
    // The piece may end inside a later record. That does no harm, as only its first record is
    // compared, and the minimum keeps the feed within the text.
    gvCsvFeed(&one, text.data() + at, std::min<size_t>(text.size() - at, 4096));  // the record and a little more
    gvCsvFinish(&one);
    // At least one and not exactly one, since short rows that follow within the 4096 bytes are
    // kept as well.
    ASSERT_GE(one.kept, 1) << what << " record " << k;
    for (int c = 0; c < whole.columns; c++)
      EXPECT_STREQ(gvCsvField(&one, 0, c), gvCsvField(&whole, k, c)) << what << " record " << k << " field " << c;
  }
}
}  // namespace

TEST(CsvOffsets, EachRecordsOffsetReadsItAgainHoweverTheTextIsCut) {
  // Mixes three row forms: numbers not divisible by 5 get a plain field, multiples of 5 a quoted
  // one with a line break and doubled quotes, and multiples of 15 an x followed by a blank line.
  // So row 4 is plain, row 5 quoted and row 15 has the blank line.
  std::string big = "id,text\n";
  for (int i = 0; i < 30000; i++)
    big += std::to_string(i) + (i % 5 ? ",plain\n" : i % 3 ? ",\"two\nlines, \"\"quoted\"\"\"\r\n" : ",x\n\n");
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"LF", "a,b\n1,2\n3,4\n"},
      {"CR LF and a last row without a break", "a,b\r\n1,2\r\n3,4"},
      {"CR alone", "a,b\r1,2\r3,4\r"},
      {"blank lines between", "a,b\n\n\n1,2\n\r\n3,4\n"},
      {"quoted breaks and quotes", "a,b\n\"x\ny\",\"say \"\"hi\"\"\"\n\"p,q\",r\n"},
      {"a byte-order mark", "\xEF\xBB\xBF" "a,b\n1,2\n3,4\n"},
      {"ragged and binary rows skipped", std::string("a,b\n1,2\n1,2,3\nx\x01y,2\n4,5\n", 25)},
      {"an unterminated quote read again", "a,b\n1,\"open\n2,3\n4,5\n"},
      {"a large text read in parts", big},
  };
  for (const Case& c : cases) {
    std::vector<size_t> cuts;
    // The cuts fall at 1, 3, 7, 8, 10, 14 and so on, with uneven gaps, so that they land inside
    // fields, quotes and CR LF pairs. They stop at 4000, and the rest of the large text is then
    // fed as one piece.
    for (size_t i = 1; i < c.text.size() && cuts.size() < 4000; i += 1 + i % 7) cuts.push_back(i);
    expectOffsetsFindTheRecords(c.text, {}, 1, c.what);
    expectOffsetsFindTheRecords(c.text, cuts, 1, c.what);
    // The 12 bytes of the LF case are cut at 4 and 6: the heading line goes first, and the second
    // cut falls inside the first data row.
    expectOffsetsFindTheRecords(c.text, {c.text.size() / 3, c.text.size() / 2}, 4, c.what);
  }
}

class TableRows : public IoTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, because it makes the scene and the folder that the tests work
    // on.
    IoTest::SetUp();
    gvTagsInit(d);  // pins titled as in the program: their tags show their records' titles
  }
  GVnode* pin(const std::string& table, long long record) {
    // The table's id is worked out from its path, so a test must pass the same path here as it
    // gave to load. Slots in nodeById can be empty and are skipped; null comes back when no pin
    // stands for the record.
    int tid = gvPlainTableId(table.c_str());
    for (int id = 1; id <= d->map.nodeIdCounter && id < kGVnodeMax; id++) {
      GVnode* n = d->map.nodeById[id];
      if (n && n->type == kGVnodeTypePin && n->table_id == tid && n->record_id == record) return n;
    }
    return nullptr;
  }
  std::vector<std::string> card(GVnode* n) {
    // Building the card leaves its lines in the shared hud record. They are returned as a copy, so
    // the next card does not change a result already taken.
    gvCardForNode(d, n);
    return d->io.hud.cardLines;
  }
  // The table's pins that are selected (or hidden), by record id.
  std::string flagged(const std::string& table, bool hidden = false) {
    // Walks the nodes by id and joins the record ids with commas, giving an empty string when none
    // is flagged. Expected texts such as "1,2" therefore rely on pins having ids in the order of
    // their rows.
    std::string out;
    int tid = gvPlainTableId(table.c_str());
    for (int id = 1; id <= d->map.nodeIdCounter && id < kGVnodeMax; id++) {
      GVnode* n = d->map.nodeById[id];
      if (n && n->type == kGVnodeTypePin && n->table_id == tid && (hidden ? n->hide != 0 : n->selected != 0))
        out += (out.empty() ? "" : ",") + std::to_string((long long)n->record_id);
    }
    return out;
  }
  std::string run(const char* line) {
    // Messages are queued, so the queue is flushed while the capture still runs; otherwise the
    // text would lack them. The true result only says that the line was one of these commands: a
    // condition with a fault in it returns true as well and shows its error in the text.
    vt::TermCapture cap;
    EXPECT_TRUE(gvConsoleWhere(d, line)) << line;
    gvFlushMsgQueue(d);
    return cap.text();
  }
};

TEST_F(TableRows, ACardShowsTheWholeRowReadBackFromTheFile) {
  std::string table = path("cards.csv");
  std::string longField(kGVcsvFieldMax, 'w');
  writeFile(table,
            "\xEF\xBB\xBF" "code,name,note,lat,lon\r\n"
            "MLY,Manley Hot Springs,\"line one\r\nline two\",64.99,-150.64\r\n"
            "AQT,\"Nuiqsut \"\"Long Field\"\"\",\"a, b\",70.21,-151.0\r\n"
            "BIG,Big," + longField + ",60,-140\r\n"
            "ZRH,Z\xC3\xBCrich \xE2\x80\xA6 \xE4\xB8\xAD,,47.4,8.5\r\n");
  // The map must be in place before the load, since it makes the code column the pins' title and
  // lon and lat their position.
  writeFile(path("cards.map.csv"), "column,attribute,range\ncode,title,\nlon,translate_x,\nlat,translate_y,\n");
  std::string out = load(table);
  ASSERT_NE(pin(table, 4), nullptr) << out;
  struct Case {
    long long record;
    // A card is the title, the file's name and then one line per column, with names padded to the
    // longest plus two spaces. A line break in a field becomes a space. The long field keeps
    // kGVcardLineChars - 9 letters, as "note  " takes 6 and the dots 3. For the hud's one-byte
    // text the u with two dots becomes \xFC, the ellipsis three dots, and the Chinese character,
    // which has no such byte, a question mark.
    std::vector<std::string> lines;
  } cases[] = {
      {1, {"MLY", "cards.csv", "code  MLY", "name  Manley Hot Springs", "note  line one line two", "lat   64.99",
           "lon   -150.64"}},
      {2, {"AQT", "cards.csv", "code  AQT", "name  Nuiqsut \"Long Field\"", "note  a, b", "lat   70.21", "lon   -151.0"}},
      {3, {"BIG", "cards.csv", "code  BIG", "name  Big", "note  " + std::string(kGVcardLineChars - 9, 'w') + "...",
           "lat   60", "lon   -140"}},
      {4, {"ZRH", "cards.csv", "code  ZRH", "name  Z\xFCrich ... ?", "note  ", "lat   47.4", "lon   8.5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(card(pin(table, c.record)), c.lines) << c.record;
  // Record 4 was the last card built in the loop, so it is the one the hud still names.
  EXPECT_EQ(d->io.hud.cardNode, pin(table, 4)->id);

  // Changed since the load: the card says so and shows the title; so does a file that is gone.
  writeFile(table, readFile(table) + "NEW,New,,1,1\r\n");
  // Row 1 itself is untouched by the added line; a change anywhere in the file is enough to
  // withhold it. The title can still be shown because it does not come from reading the row again.
  EXPECT_EQ(card(pin(table, 1)),
            (std::vector<std::string>{"MLY", "cards.csv changed since it was loaded: its row is not shown"}));
  ASSERT_EQ(unlink(table.c_str()), 0);
  EXPECT_EQ(card(pin(table, 2)),
            (std::vector<std::string>{"AQT", "cards.csv gone since it was loaded: its row is not shown"}));
  gvCardClose(d);
  EXPECT_FALSE(gvCardOpen(d));
}

// 55 columns: 40 lines of them, then a line that counts the rest; a node of no table its summary.
TEST_F(TableRows, AWideRowStopsAtFortyLinesAndOtherNodesShowTheirSummary) {
  std::string table = path("wide.csv");
  std::string head = "title", row = "only";
  for (int c = 1; c < 55; c++) {
    head += ",c" + std::to_string(c);
    row += "," + std::to_string(c * 10);
  }
  writeFile(table, head + "\n" + row + "\n");
  load(table);
  std::vector<std::string> lines = card(pin(table, 1));
  // Two lines for title and file name, the column lines up to the limit, and one that counts the
  // rest: 55 - 40 leaves 15.
  ASSERT_EQ(lines.size(), 2u + kGVcardLinesMax + 1) << (lines.empty() ? "" : lines[0]);
  EXPECT_EQ(lines[2], "title  only");
  // The longest column name is "title" with 5 letters, so values start after 7 characters and "c1"
  // is followed by five spaces.
  EXPECT_EQ(lines[3], "c1     10");
  EXPECT_EQ(lines.back(), "... 15 more columns");
  // The camera belongs to no table, so it stands for the nodes without a row to read back.
  GVnode* cam = d->map.currentCam;
  ASSERT_NE(cam, nullptr);
  lines = card(cam);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cam"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("id: " + std::to_string(cam->id)), std::string::npos) << lines[0];
}

TEST_F(TableRows, SelWhereSelectsTheMatchingPinsAndFaultsChangeNothing) {
  std::string table = path("air.csv");
  writeFile(table,
            "code,name,state,elevation,opened\n"
            "MLY,Manley Hot Springs,AK,270,1960-05-01\n"  // 1
            "ANC,Anchorage Intl,AK,152,1951-12-01\n"      // 2
            "AUS,Austin Springs,TX,,1999-05-23\n"         // 3: no elevation
            "DEN,Denver Intl,CO,5431,1995-02-28\n"        // 4
            "SEA,\"Seattle, Tacoma\",WA,433,1949-07-09\n");  // 5
  load(table);
  // The cases run in order on one selection, so moving one changes what a fault after it must
  // keep: the three faults expect the "3" left by State = tx. Column names and text are matched
  // whatever their case, and ~ finds a part of the text: "SPRING" matches rows 1 and 3, and
  // elevation>=300 adds rows 4 and 5. The brackets matter in the fifth case, where row 2 is in AK
  // but its 152 fails elevation>200.
  struct Case {
    const char* line;
    const char* selected;
    const char* said;
  } cases[] = {
      {"sel where state=AK", "1,2", "sel where state=AK: 2 of 5 rows of air.csv, 2 pins selected"},
      {"sel where elevation<300", "1,2", "2 of 5 rows"},  // the empty cell is no number below 300
      {"sel where elevation>=300 or name~\"SPRING\"", "1,3,4,5", "4 of 5 rows"},
      {"select where opened<1960-01-01 and state!=AK", "5", "1 of 5 rows"},
      {"sel where (state=AK or state=CO) and elevation>200", "1,4", "2 of 5 rows"},
      {"sel where State = tx", "3", "1 of 5 rows"},
      // Faults: numbered, naming the word, and the selection of the line before is kept.
      {"sel where stat=AK", "3",
       "err 4950 - sel where stat=AK: no column \"stat\" in the table (columns: code, name, state, elevation, opened), "
       "nothing changed"},
      {"sel where state=AK and", "3", "err 4951 - sel where state=AK and: a column name expected at the end, nothing changed"},
      {"sel where elevation>10 or (", "3", "err 4951"},
      {"sel where state=ZZ", "", "0 of 5 rows of air.csv, 0 pins selected"},
  };
  for (const Case& c : cases) {
    std::string out = run(c.line);
    EXPECT_EQ(flagged(table), c.selected) << c.line;
    EXPECT_NE(out.find(c.said), std::string::npos) << c.line << "\n" << out;
  }
  // Hiding sets a flag of its own, so this is checked through hide and not through the selection.
  std::string out = run("hide where state=AK or state=WA");
  EXPECT_EQ(flagged(table, true), "1,2,5");
  EXPECT_NE(out.find("3 of 5 rows of air.csv, 3 pins hidden"), std::string::npos) << out;
  // The count is of the nodes that were hidden, here the three pins from the line before.
  out = run("show all");
  EXPECT_EQ(flagged(table, true), "");
  EXPECT_NE(out.find("show all: 3 hidden nodes shown"), std::string::npos) << out;

  // A table changed since it was loaded is not read for a condition: nothing changes.
  run("sel where state=WA");
  writeFile(table, readFile(table) + "NEW,New,AK,1,2000-01-01\n");
  // Had the file been read, the AK rows 1 and 2 would be selected; the "5" left from state=WA
  // shows that the command stopped before touching the selection.
  out = run("sel where state=AK");
  EXPECT_EQ(flagged(table), "5");
  EXPECT_NE(out.find("err 4953 - table air.csv changed since it was loaded, nothing changed"), std::string::npos) << out;
}

TEST_F(TableRows, FindSelectsByTitleOrRowAndStepsThroughTheMatches) {
  std::string table = path("find.csv");
  writeFile(table,
            "code,name,lat,lon\n"
            "MLY,Manley Hot Springs,64.99,-150.64\n"
            "ANC,Anchorage,61.17,-149.99\n"
            "MLB,Melbourne,28.1,-80.6\n"
            "XYZ,Nowhere Manleyville,40,-100\n");
  writeFile(path("find.map.csv"), "column,attribute,range\ncode,title,\nlon,translate_x,\nlat,translate_y,\n");
  load(table);
  // The text is looked for in the row's fields as well as in the title, and in any case: "manley"
  // finds "Manley Hot Springs" and "Nowhere Manleyville".
  std::string out = run("find manley");
  EXPECT_EQ(flagged(table), "1,4");  // the name column holds it; the title is the code
  EXPECT_NE(out.find("find manley: 2 nodes"), std::string::npos) << out;
  out = run("find ml");  // titles MLY and MLB
  EXPECT_EQ(flagged(table), "1,3");
  // A bare find steps on from the last search. The search itself counts as standing at the first
  // match, so this step reaches the second, MLB.
  out = run("find");
  EXPECT_NE(out.find("find: 2 of 2, MLB"), std::string::npos) << out;
  EXPECT_EQ(d->map.active, pin(table, 3));
  // Past the last match the steps wrap round to the first.
  out = run("find");
  EXPECT_NE(out.find("find: 1 of 2, MLY"), std::string::npos) << out;
  EXPECT_EQ(d->map.active, pin(table, 1));
  // A search without a match must not clear the two pins selected before it.
  out = run("find qqq");
  EXPECT_EQ(flagged(table), "1,3");  // no match: the selection is kept
  EXPECT_NE(out.find("find qqq: no node's title holds it, the selection is kept"), std::string::npos) << out;
}

// Without a table the commands say what they need.
TEST_F(TableRows, WithoutATableTheCommandsSaySo) {
  // No test table is loaded here, so the condition has nothing to run on, whatever it says.
  std::string out = run("sel where state=AK");
  EXPECT_NE(out.find("err 4952 - sel where needs a loaded table: open a .csv or .tsv first"), std::string::npos) << out;
  out = run("hide where a=1");
  EXPECT_NE(out.find("err 4952 - hide where needs a loaded table"), std::string::npos) << out;
  out = run("find");
  EXPECT_NE(out.find("find: nothing to step to, find TEXT first"), std::string::npos) << out;
  // False hands the line back as not one of these commands. A command word has to match whole, so
  // "selwhere" and "finder" are refused, and "sel" without "where" is some other command.
  EXPECT_FALSE(gvConsoleWhere(d, "sel all"));
  EXPECT_FALSE(gvConsoleWhere(d, "selwhere a=1"));
  EXPECT_FALSE(gvConsoleWhere(d, "finder"));
  // Lines shorter than a command word, each in a buffer of its own size: read no further than their ends.
  for (const char* shorter : {"", "s", "se", "sel", "sele", "hid", "hide", "show", "car"}) {
    // Each copy is a heap block that ends right after its terminator, so a memory checker can
    // report a read even one byte too far, which a literal among other data might hide. "hide" and
    // "show" are whole words here but still lack the second word they need.
    std::unique_ptr<char[]> exact(new char[strlen(shorter) + 1]);
    memcpy(exact.get(), shorter, strlen(shorter) + 1);
    EXPECT_FALSE(gvConsoleWhere(d, exact.get())) << shorter;
  }
}
