/*
 * Follows a message from the post to its two destinations: the terminal, which gets the line at
 * once, and the console ring, which gets it when gvFlushMsgQueue empties the queued slots. Slots
 * fill from 1, so msg.index is both the newest slot and the number waiting, and a flush sets it
 * back to 0. Tests capture the terminal, read the index and look into the ring through ringLine.
 * The closing tests check that control characters are escaped on the terminal while the slot keeps
 * the original text.
 */
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/msg.h"
#include "record_fixture.h"
#include "test_support.h"

using MsgQueue = RecordTest;

static std::string ringLine(GVdata* d, int back) {  // back 0: newest line
  // lineIndex is the newest line. Adding twice the ring size keeps the sum from going negative
  // before the modulo: with 40 lines, lineIndex 11 and back 39 give 52, which is entry 12.
  int i = (d->io.console.lineIndex - back + 2 * kGVconsoleLines) % kGVconsoleLines;
  return d->io.console.lines[i];
}

TEST_F(MsgQueue, StartupPostsOnlyPrint) {
  d->ctrl.consoleOnly = true;
  vt::TermCapture cap;
  gvPostMsg(d, "Init CURL", 7);
  EXPECT_EQ(cap.text(), "Init CURL\n");
  EXPECT_EQ(d->io.msg.index, 0);
  gvFlushMsgQueue(d);
  EXPECT_EQ(ringLine(d, 0), "");
}

TEST_F(MsgQueue, Flush249LinesInOrderRingKeepsLast40) {
  vt::TermCapture cap;
  for (int i = 1; i <= 249; i++) gvPostMsgf(d, 7, "line %d", i);
  EXPECT_EQ(d->io.msg.index, 249);
  auto printed = vt::splitLines(cap.text());
  ASSERT_EQ(printed.size(), 249u);
  EXPECT_EQ(printed.front(), "line 1");
  EXPECT_EQ(printed.back(), "line 249");
  gvFlushMsgQueue(d);
  EXPECT_EQ(d->io.msg.index, 0);
  for (int back = 0; back < kGVconsoleLines; back++) EXPECT_EQ(ringLine(d, back), "line " + std::to_string(249 - back));
}

TEST_F(MsgQueue, The250thPostDiscardsTheFrame) {
  vt::TermCapture cap;
  for (int i = 1; i <= 250; i++) gvPostMsgf(d, 7, "line %d", i);
  auto printed = vt::splitLines(cap.text());
  ASSERT_EQ(printed.size(), 250u);
  EXPECT_EQ(printed.back(), "WARNING 8888 - kGVmsgQueMax discarding messages");
  EXPECT_EQ(d->io.msg.index, 1);
  int before = d->io.console.lineIndex;
  gvFlushMsgQueue(d);
  EXPECT_EQ(d->io.console.lineIndex, (before + 1) % kGVconsoleLines);  // one line only
  EXPECT_EQ(ringLine(d, 0), "line 250");
}

// One 300-character text is cut differently at each stage: whole on the terminal, 255 characters
// in the slot, 80 in the ring.
TEST_F(MsgQueue, LongLinePrintsWholeWarnsAndShowsFirst80) {
  std::string text;
  for (int i = 0; i < 300; i++) text += (char)('a' + i % 26);
  vt::TermCapture cap;
  gvPostMsg(d, text.c_str(), 7);
  auto printed = vt::splitLines(cap.text());
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0], text);
  EXPECT_EQ(printed[1], "err 8889 - kGVmsgLengthMax exceeded: " + text.substr(0, 30));
  EXPECT_EQ(strlen(d->io.msg.slots[1]), 255u);
  gvFlushMsgQueue(d);
  EXPECT_EQ(ringLine(d, 0), text.substr(0, 80));
}

TEST_F(MsgQueue, LengthBoundary) {
  // The warning starts at 255, the very length a slot holds in the test above, so 254 is the
  // longest text that stays quiet.
  struct Case { size_t len; bool warns; } cases[] = {{254, false}, {255, true}, {256, true}};
  for (const Case& c : cases) {
    vt::TermCapture cap;
    std::string text(c.len, 'x');
    gvPostMsg(d, text.c_str(), 7);
    EXPECT_EQ(cap.text().find("err 8889") != std::string::npos, c.warns) << c.len;
  }
}

// Posts for nodes 6 to 10 are dropped entirely: they are not printed and take no slot.
TEST_F(MsgQueue, OnlyTheFirstFiveNodesOfACommandReport) {
  vt::TermCapture cap;
  for (int node = 1; node <= 10; node++) {
    d->io.cmdNodeCount = node;
    gvPostMsgf(d, 7, "node %d", node);
  }
  auto printed = vt::splitLines(cap.text());
  ASSERT_EQ(printed.size(), 5u);
  EXPECT_EQ(printed[4], "node 5");
  EXPECT_EQ(d->io.msg.index, 5);
}

// In menu mode the level 1 line is only printed, while the level 8 line is also queued for the
// console.
TEST_F(MsgQueue, DatabaseMenuKeepsOrdinaryLinesOut) {
  d->io.console.mode = kGVconsoleModeMenu;
  vt::TermCapture cap;
  gvPostMsg(d, "an error", 1);
  gvPostMsg(d, "a console line", 8);
  EXPECT_EQ(cap.text(), "an error\na console line\n");
  EXPECT_EQ(d->io.msg.index, 1);  // the skipped line took no slot
  gvFlushMsgQueue(d);
  EXPECT_EQ(ringLine(d, 0), "a console line");
  EXPECT_EQ(ringLine(d, 1), "");  // no stale slot shown
}

TEST_F(MsgQueue, LevelThreeIsNeverPosted) {
  vt::TermCapture cap;
  gvPostMsg(d, "hidden", kGVmsgLevelNever);
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(d->io.msg.index, 0);
}

// Used as a format, this text would read arguments that were never passed, and %n would write
// through one of them.
TEST_F(MsgQueue, FormatCharactersInTextAreNotInterpreted) {
  vt::TermCapture cap;
  gvPostMsg(d, "100%s %n %d", 7);
  EXPECT_EQ(cap.text(), "100%s %n %d\n");
}

TEST_F(MsgQueue, RingWrapsAtForty) {
  vt::TermCapture cap;
  for (int frame = 0; frame < 3; frame++) {
    for (int i = 0; i < 17; i++) gvPostMsgf(d, 7, "f%d l%d", frame, i);
    gvFlushMsgQueue(d);
  }
  // Three flushes of 17 lines make 51, and 51 % 40 is 11: the position carries on from one flush
  // to the next.
  EXPECT_EQ(d->io.console.lineIndex, 51 % kGVconsoleLines);
  EXPECT_EQ(ringLine(d, 0), "f2 l16");
  EXPECT_EQ(ringLine(d, 39), "f0 l11");  // the 12th of 51 lines
}

TEST_F(MsgQueue, ConcurrentPostersStayInBounds) {
  vt::TermCapture cap;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 2000; i++) gvPostMsgf(d, 7, "t%d %d", t, i);
    });
  // These flushes overlap the posting threads by an unknown amount, so the number left waiting is
  // not predictable and only its bounds are checked below.
  for (int i = 0; i < 50; i++) gvFlushMsgQueue(d);
  for (auto& th : threads) th.join();
  EXPECT_GE(d->io.msg.index, 0);
  EXPECT_LT(d->io.msg.index, kGVmsgQueMax);
  // The count holds even when the queue overflows, because a discard warning replaces the line of
  // the post that caused it.
  EXPECT_EQ(vt::splitLines(cap.text()).size(), 16000u);  // one terminal line per post, never mixed
  for (const std::string& line : vt::splitLines(cap.text()))
    ASSERT_TRUE(line[0] == 't' || line.rfind("WARNING 8888", 0) == 0) << line;
}

TEST(MsgQueueNoRecord, PostingBeforeTheRecordPrints) {
  GVdata* saved = gvDataRef;
  // The global reference is cleared as well as the argument, so no record can be found either way.
  // It is put back at the end for the tests that follow.
  gvDataRef = nullptr;
  vt::TermCapture cap;
  gvPostMsg(nullptr, "early", 7);
  EXPECT_EQ(cap.text(), "early\n");
  gvDataRef = saved;
}

// Text from files, peers and the database can hold terminal control sequences: they are printed
// escaped, never obeyed. Tabs, UTF-8 text and the line's own line breaks print as they are.
TEST_F(MsgQueue, ControlCharactersFromDataArePrintedEscaped) {
  // Some literals below are split, as in "\x9b" "2J", because a hex escape takes in every hex
  // digit after it and would swallow the 2.
  struct Case {
    const char* text;
    const char* printed;
  } cases[] = {
      {"tag: \x1b[2Jgone", "tag: \\x1b[2Jgone\n"},
      {"\x1b]0;owned\x07title", "\\x1b]0;owned\\x07title\n"},
      {"over\rwrite", "over\\x0dwrite\n"},
      {"two\nlines", "two\\x0alines\n"},           // a line feed inside a posted line is data
      {"pause: 1\n", "pause: 1\n\n"},              // the trailing one is the message's own
      {"a\tb", "a\tb\n"},
      {"del\x7f", "del\\x7f\n"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac\n"},  // UTF-8 passes
      {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J\n"},   // U+009B is a control too
      {"lone\x9b" "2J", "lone\\x9b2J\n"},          // and so is the byte 8-bit terminals obey
      {"latin\xe9", "latin\xe9\n"},                // not UTF-8, not a control: as it is
  };
  for (const Case& c : cases) {
    vt::TermCapture cap;
    gvPostMsg(d, c.text, kGVmsgLevelStatus);
    EXPECT_EQ(cap.text(), c.printed) << c.printed;
    // Nothing is flushed between cases, so each post takes the next slot and the index points at
    // the one just written.
    EXPECT_STREQ(d->io.msg.slots[d->io.msg.index], c.text);  // the console keeps the text itself
  }
}

TEST_F(MsgQueue, PrintedLinesEscapeTheirArgumentsToo) {
  vt::TermCapture cap;
  gvTermPrintf("title: %s\n", "\x1b[2J\x1b]0;x\x07");
  gvTermWrite("raw \x1b[31mred\n");
  d->ctrl.consoleOnly = true;  // start-up lines take the same path
  gvPostMsg(d, "\x1b[H", kGVmsgLevelStatus);
  // The escape character comes after 3000 others, so this shows both that long output is not cut
  // and that its tail is still escaped.
  std::string longText(3000, 'x');
  gvTermPrintf("%s\x1b\n", longText.c_str());  // longer than the formatting buffer
  EXPECT_EQ(cap.text(), "title: \\x1b[2J\\x1b]0;x\\x07\nraw \\x1b[31mred\n\\x1b[H\n" + longText + "\\x1b\n");
}
