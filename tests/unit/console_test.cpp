// The console: the line editor driven by key events, the echo in the ring, menu pages, the
// command language line by line, tag editing, scripts and the in-window file chooser.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "console/console.h"
#include "console/dbconsole.h"
#include "core/helpers.h"
#include "ctrl/mouse.h"
#include "ctrl_fixture.h"
#include "db/db.h"
#include "db/dbscene.h"
#include "db_env.h"
#include "io/io.h"
#include "io/tablekey.h"
#include "render/hud.h"
#include "render/textbox.h"

namespace {

class Console : public CtrlTest {
 protected:
  void SetUp() override {
    CtrlTest::SetUp();
    d->io.console.level = 2;
  }
  void TearDown() override {
    gvConsoleShutdown(d);
    CtrlTest::TearDown();
  }

  GVconsole& con() { return d->io.console; }
  void key(int k) { gvConsoleKey(d, k, kGVconsoleKeyCharType); }
  void nav(int code) { gvConsoleKey(d, code, kGVconsoleKeyNavType); }
  void type(const std::string& s) {
    for (unsigned char ch : s) key(ch);
  }
  void open() {
    gvCtrlCommand(kGVcmdConsole, d);
    gvFlushMsgQueue(d);
  }
  // Types a whole line in the open console and presses Enter; what it printed.
  std::string line(const std::string& text) {
    vt::TermCapture cap;
    type(text);
    key(13);
    gvFlushMsgQueue(d);
    return cap.text();
  }
  std::string ring(int back) { return con().lines[(con().lineIndex - back + 40) % 40]; }
  GVnode* byId(int id) { return d->map.nodeById[id]; }
  // Pins with ids `count` and up under one root: the ids the selection cases name.
  std::vector<GVnode*> pins(int count) {
    std::vector<GVnode*> made;
    GVnode* r = root();
    made.push_back(r);
    for (int i = 1; i < count; i++) made.push_back(child(r));
    return made;
  }
};

bool has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

}  // namespace

// [SECTION] Line editor

TEST_F(Console, OpeningShowsTheBannerAndAnEmptyPrompt) {
  vt::TermCapture cap;
  open();
  EXPECT_EQ(con().mode, 1);
  EXPECT_EQ(con().inputActive, 1);
  std::string out = cap.text();
  EXPECT_TRUE(has(out, "+------------------------ COMMAND CONSOLE --------------------------+\n"
                       "+------- Type 'help' and press Enter to get list of commands -------+\n>\n>\n"))
      << out;
  EXPECT_EQ(ring(0), ">");
  EXPECT_EQ(ring(2), "+------- Type 'help' and press Enter to get list of commands -------+");
  type("ab");
  EXPECT_EQ(ring(0), ">ab");
  EXPECT_EQ(ring(2), "+------- Type 'help' and press Enter to get list of commands -------+");  // not blanked
  EXPECT_EQ(con().cursorCol, 3);
  EXPECT_EQ(con().cursorRow, 0);
}

TEST_F(Console, AFullLineIgnoresTheNextCharacterAndBackspaceStillWorks) {
  open();
  type(std::string(4094, 'x'));
  EXPECT_EQ(strlen(con().input), 4094u);
  EXPECT_EQ(con().cursor, 4094);
  key('y');
  EXPECT_EQ(strlen(con().input), 4094u);
  EXPECT_EQ(strchr(con().input, 'y'), nullptr);
  key(8);
  EXPECT_EQ(strlen(con().input), 4093u);
  EXPECT_EQ(con().cursor, 4093);
  // Inserting in the middle of a long line moves the rest right; nothing past 4096 survives.
  nav(kGVconsoleNavLeft);
  key('m');
  EXPECT_EQ(con().input[4092], 'm');
  EXPECT_EQ(strlen(con().input), 4094u);
}

TEST_F(Console, BackspaceAtTheStartAndEditingInTheMiddle) {
  open();
  key(8);
  EXPECT_STREQ(con().input, "");
  type("helo");
  nav(kGVconsoleNavLeft);
  key('l');
  EXPECT_STREQ(con().input, "hello");
  EXPECT_EQ(con().cursor, 4);
  for (int i = 0; i < 4; i++) nav(kGVconsoleNavLeft);
  key(8);  // at 0: nothing
  EXPECT_STREQ(con().input, "hello");
  nav(kGVconsoleNavRight);
  key(8);
  EXPECT_STREQ(con().input, "ello");
  for (int i = 0; i < 10; i++) nav(kGVconsoleNavRight);  // past the end: clamped
  EXPECT_EQ(con().cursor, 4);
  key(1);  // Ctrl+A: no character
  EXPECT_STREQ(con().input, "ello");
}

TEST_F(Console, TypingAfterSelectAllReplacesTheLine) {
  open();
  type("old text");
  con().selectAll = 1;
  key('n');
  EXPECT_STREQ(con().input, "n");
  EXPECT_EQ(con().selectAll, 0);
  con().selectAll = 1;
  key(8);
  EXPECT_STREQ(con().input, "");
  type("abc");
  con().selectAll = 1;
  nav(kGVconsoleNavLeft);  // with the line selected, left goes to the start
  EXPECT_EQ(con().cursor, 0);
}

TEST_F(Console, LongLinesTakeRowsAndTheCursorStaysOnItsOwnRow) {
  open();
  type(std::string(79, 'a'));
  EXPECT_EQ(ring(1), ">" + std::string(79, 'a'));
  EXPECT_EQ(ring(0), "");
  EXPECT_EQ(ring(2), ">");
  EXPECT_EQ(con().cursorRow, 0);
  EXPECT_EQ(con().cursorCol, 0);
  // 200 characters: three rows; a cursor on the first row is drawn there, never at a negative column.
  type(std::string(121, 'b'));
  EXPECT_EQ(ring(0), std::string(41, 'b'));  // characters 159..199
  for (int i = 0; i < 150; i++) nav(kGVconsoleNavLeft);
  EXPECT_EQ(con().cursor, 50);
  EXPECT_EQ(con().cursorRow, 2);
  EXPECT_EQ(con().cursorCol, 51);
  EXPECT_EQ(ring(3), ">");  // the rows took fresh lines: the banner above is untouched
  EXPECT_EQ(ring(4), "+------- Type 'help' and press Enter to get list of commands -------+");
  // Shrinking back to one row gives the lines back.
  con().selectAll = 1;
  key('z');
  EXPECT_EQ(ring(0), ">z");
  EXPECT_EQ(ring(1), ">");
  EXPECT_EQ(ring(2), "+------- Type 'help' and press Enter to get list of commands -------+");
}

TEST_F(Console, ALineFlushedWhileTypingStaysAboveTheInput) {
  open();
  type("ne");
  gvPostMsg(d, "Loading: something", kGVmsgLevelStatus);
  gvFlushMsgQueue(d);
  key('w');
  EXPECT_EQ(ring(0), ">new");
  EXPECT_EQ(ring(1), "Loading: something");
  EXPECT_EQ(ring(2), ">");  // where the line was being typed
  std::string out = line("");
  EXPECT_TRUE(has(out, "New pin id: ")) << out;
  EXPECT_EQ(ring(0), ">");                   // the new prompt
  EXPECT_EQ(ring(2), ">");                   // the typed line, replaced by its prompt
  EXPECT_EQ(ring(3), "Loading: something");  // still there
}

TEST_F(Console, TheEchoOfAFullLineNeverOverwritesItself) {
  open();
  type(std::string(4094, 'q'));
  for (int pos : {4094, 3000, 100, 0}) {
    while (con().cursor > pos) nav(kGVconsoleNavLeft);
    gvConsoleShowInput(&con(), d);
    EXPECT_GE(con().cursorCol, 0) << pos;
    EXPECT_GE(con().cursorRow, 0) << pos;
    EXPECT_LT(con().cursorRow, 40) << pos;
    int blank = 0;
    for (int i = 0; i < 40; i++)
      if (strchr(con().lines[i], 'q') == nullptr) blank++;
    EXPECT_GE(blank, 3) << pos;  // the separator and older lines stay
  }
  EXPECT_EQ(con().cursorCol, 1);  // cursor 0: right after the ">"
}

TEST_F(Console, EnterExecutesAndEscLeaves) {
  open();
  std::string out = line("nonsense here that is long");
  EXPECT_TRUE(has(out, "Unknown Command: nonsense here that i\n")) << out;
  EXPECT_STREQ(con().input, "");
  // The arrows in command mode run the line too, even an empty one.
  vt::TermCapture cap;
  nav(kGVconsoleNavUp);
  EXPECT_TRUE(has(cap.text(), "Unknown Command: \n")) << cap.text();
  key(27);
  EXPECT_EQ(con().mode, 0);
  EXPECT_EQ(con().inputActive, 0);
  EXPECT_TRUE(has(cap.text(), "Leave Console\nKeyboard: Game Mode\n")) << cap.text();
}

// [SECTION] Menu pages

TEST_F(Console, FortyFiveItemsPageInTwentiesAndWrapBothWays) {
  std::vector<std::string> texts;
  for (int i = 1; i <= 45; i++) {
    char t[80];
    snprintf(t, sizeof t, "| %3d | db%-31d| %-35s|", i, i, "info");
    texts.push_back(t);
  }
  GVmenu& m = con().menuStore;
  for (int i = 1; i <= 45; i++) m.item[i] = texts[(size_t)i - 1].c_str();
  m.count = 45;
  m.nameTitle = "Database";
  m.infoTitle = "Host";
  con().mode = kGVconsoleModeMenu;
  struct Step { int nav; const char* footer; const char* firstItem; };
  const Step steps[] = {
      {0, "| items   1 to 20  (of 45 )", "|   1 | db1 "},
      {kGVconsoleNavDown, "| items  21 to 40  (of 45 )", "|  21 | db21 "},
      {kGVconsoleNavDown, "| items  41 to 45  (of 45 )", "|  41 | db41 "},
      {kGVconsoleNavDown, "| items   1 to 20  (of 45 )", "|   1 | db1 "},
      {kGVconsoleNavUp, "| items  41 to 45  (of 45 )", "|  41 | db41 "},
  };
  for (const Step& s : steps) {
    vt::TermCapture cap;
    if (s.nav) nav(s.nav);
    else gvConsoleMenu(&con(), d);
    gvFlushMsgQueue(d);
    std::string out = cap.text();
    EXPECT_TRUE(has(out, s.footer)) << out;
    EXPECT_TRUE(has(out, std::string("\n") + s.firstItem)) << out;
    EXPECT_TRUE(has(out, "|   # | Database                         | Host                               |")) << out;
    EXPECT_TRUE(has(out, "...Enter item # or command - Press 'down-arrow' for next page - 'Esc' to exit\n>\n"));
  }
  EXPECT_EQ(con().page, 2);
}

TEST_F(Console, AnEmptyMenuAndTheLevelEightFilter) {
  con().mode = kGVconsoleModeMenu;
  con().menuStore.count = 0;
  vt::TermCapture cap;
  gvConsoleMenu(&con(), d);
  gvPostMsg(d, "a status line", kGVmsgLevelStatus);
  gvPostMsg(d, "a console line", kGVmsgLevelConsole);
  gvFlushMsgQueue(d);
  EXPECT_TRUE(has(cap.text(), "| items   1 to 0   (of 0  ) | No Active DB - load, save or use to make ACTIVE |"))
      << cap.text();
  EXPECT_TRUE(has(cap.text(), "a status line\n"));  // printed, but kept out of the panel
  EXPECT_EQ(ring(0), "a console line");
  for (int i = 0; i < 40; i++) EXPECT_STRNE(con().lines[i], "a status line");
  nav(kGVconsoleNavUp);  // no items: paging stays on page 0
  EXPECT_EQ(con().page, 0);
}

// [SECTION] Commands

TEST_F(Console, SelectionFormsAndRanges) {
  auto made = pins(12);
  int base = made[0]->id;  // ids base .. base + 11
  auto id = [&](int k) { return std::to_string(base + k); };
  struct Case {
    std::string line;
    std::vector<int> selected;  // offsets from base
    int active;                 // offset, or -1 for currentCam
    std::string message;
  };
  const Case cases[] = {
      {"sel " + id(7), {7}, 7, ""},
      {"sel " + id(7) + ":" + id(9), {7, 8, 9}, 9, ""},
      {"select " + id(7) + "-" + id(9), {7, 8, 9}, 9, ""},
      {"sel " + id(5) + "-", {5}, 5, ""},
      {"sel " + id(9) + ":" + id(8), {}, 0, "Unknown Range: sel " + id(9) + ":" + id(8)},
      {"sel  \t" + id(3), {3}, 3, ""},
      {"sel next", {0}, 0, "Unknown: sel next"},
      {"sel not this", {0}, 0, "parsing under construction: err 'not'"},
      {"sel || x", {0}, 0, "parsing under construction: 'or'"},
      {"sel && x", {0}, 0, "parsing under construction: 'and'"},
  };
  for (const Case& c : cases) {
    gvCtrlCommand(kGVcmdClearAll, d);
    activate(made[0]);
    open();
    std::string out = line(c.line);
    for (int k = 0; k < 12; k++) {
      bool want = std::find(c.selected.begin(), c.selected.end(), k) != c.selected.end();
      if (c.message.empty() || !c.selected.empty()) {
        EXPECT_EQ(made[(size_t)k]->selected, want ? 1 : 0) << c.line << " " << k;
      }
    }
    EXPECT_EQ(d->map.active, c.active < 0 ? d->map.currentCam : made[(size_t)c.active]) << c.line;
    if (!c.message.empty()) {
      EXPECT_TRUE(has(out, c.message + "\n")) << c.line << "\n" << out;
    }
  }
  // "sel none" clears the selection, then marks the active node again.
  made[2]->selected = made[3]->selected = 1;
  activate(made[4]);
  line("sel none");
  EXPECT_EQ(made[2]->selected, 0);
  EXPECT_EQ(made[3]->selected, 0);
  EXPECT_EQ(made[4]->selected, 1);
  // First above last: nothing marked, the camera becomes active.
  gvCtrlCommand(kGVcmdClearAll, d);
  line("sel " + id(9) + ":" + id(7));
  for (auto* n : made) EXPECT_EQ(n->selected, 0);
  EXPECT_EQ(d->map.active, d->map.currentCam);
}

TEST_F(Console, IdsOutOfRangeAndHugeRangesAreSafe) {
  auto made = pins(3);
  open();
  std::string out = line("pick 99999999999");
  EXPECT_EQ(d->map.active, d->map.currentCam);
  EXPECT_TRUE(has(out, "warn 7430 - no node with that id: pick 99999999999")) << out;
  line("pick " + std::to_string(made[1]->id));
  EXPECT_EQ(d->map.active, made[1]);
  EXPECT_EQ(made[1]->selected, 0);  // picked, not selected
  out = line("pick x");
  EXPECT_TRUE(has(out, "Unknown: pick x\n")) << out;
  line("sel 0-2147483647");  // every id in use, without walking the whole table past them
  for (auto* n : made) EXPECT_EQ(n->selected, 1);
  line("sel 2147483647");
  EXPECT_EQ(d->map.active, d->map.currentCam);
}

TEST_F(Console, BranchSelectionScansEveryIdInUse) {
  // Ids far above 500,000 are reached: spend ids until the counter is past it.
  d->map.nodeIdCounter = 600000;
  auto made = pins(4);  // a root (level 0) and three children (level 1)
  ASSERT_GT(made[0]->id, 500000);
  open();
  std::string out = line("sel branch=1");
  EXPECT_EQ(made[0]->selected, 0);
  for (int k = 1; k < 4; k++) EXPECT_EQ(made[(size_t)k]->selected, 1) << k;
  EXPECT_FALSE(has(out, "branch select test")) << out;  // no debug line
  gvCtrlCommand(kGVcmdClearAll, d);
  line("sel branch 0:1");
  for (auto* n : made) EXPECT_EQ(n->selected, 1);
  // The HUD panels are no data: never selected by a branch range.
  GVnode* hud = d->map.roots[kGVrootHud];
  GVnode* panel = gvNodeNew(hud, d, kGVnodeTypeHud);
  ASSERT_NE(panel, nullptr);
  line("sel branch=1");
  EXPECT_EQ(panel->selected, 0);
}

TEST_F(Console, NewVariantsAndDeleteWords) {
  open();
  int roots = d->map.nodeRootCount;
  std::string out = line("new");
  EXPECT_TRUE(has(out, "New pin id: ")) << out;
  EXPECT_EQ(d->map.nodeRootCount, roots + 1);
  out = line("new pin");
  EXPECT_TRUE(has(out, "New pin id: ")) << out;
  out = line("new camera");
  EXPECT_TRUE(has(out, "New camera id: ")) << out;
  out = line("new grid");
  EXPECT_TRUE(has(out, "New grid id: ")) << out;
  out = line("newt");
  EXPECT_TRUE(has(out, "Unknown Parameter: newt\n")) << out;

  activate(d->map.roots[d->map.nodeRootCount - 1]);
  int before = d->map.nodeRootCount;
  out = line("delta");
  EXPECT_TRUE(has(out, "Unknown Command: delta\n")) << out;
  out = line("del foo");
  EXPECT_TRUE(has(out, "Unknown Parameter: del foo\n")) << out;
  EXPECT_EQ(d->map.nodeRootCount, before);
  line("delete");
  EXPECT_EQ(d->map.nodeRootCount, before - 1);
  line("new");
  line("new");
  line("del all");
  EXPECT_EQ(d->map.nodeRootCount, 4);
  ASSERT_NE(d->map.roots[kGVrootCamera], nullptr);
  // With no pin tree left, "del all" deletes nothing.
  int nodes = d->map.nodeCount;
  line("del *");
  EXPECT_EQ(d->map.nodeRootCount, 4);
  EXPECT_EQ(d->map.nodeCount, nodes);
}

// A tree that refuses to go (a HUD panel at the end of the root list) ends "del all" with a line
// instead of spinning on it.
TEST_F(Console, DelAllStopsAtATreeThatIsNotDeleted) {
  root();
  GVnode* locked = gvNodeNew(nullptr, d, kGVnodeTypeHud);
  ASSERT_NE(locked, nullptr);
  ASSERT_EQ(d->map.roots[d->map.nodeRootCount - 1], locked);
  int roots = d->map.nodeRootCount;
  open();
  std::string out = line("del all");
  EXPECT_TRUE(has(out, "err 7441 - del all stopped")) << out;
  EXPECT_EQ(d->map.nodeRootCount, roots);
}

// "del all" empties the scene as every path that replaces it does: through the scene reset, so
// nothing built from the deleted trees (the find, the record card, the hide level, the table's
// axes, the selection) outlives them.
TEST_F(Console, DelAllLeavesTheStartUpSceneAndItsStartValues) {
  std::vector<GVnode*> made = pins(3);
  made[0]->selected = 1;
  d->map.roots[kGVrootGrid]->selected = 1;
  con().findIds = {made[1]->id, made[2]->id};
  con().findNext = 1;
  d->io.hud.cardNode = made[2]->id;
  d->io.hud.cardLines = {"Name: a"};
  d->io.hideLevel = 1;
  d->io.files.tableKey = std::make_shared<const GVtableKey>();
  d->io.mouse.pickedId = made[1]->id;
  open();
  line("del all");
  EXPECT_EQ(d->map.nodeRootCount, kGVrootFirstData);
  EXPECT_EQ(d->map.active, d->map.roots[kGVrootCamera]);
  EXPECT_EQ(d->map.currentPin, nullptr);
  EXPECT_EQ(d->map.roots[kGVrootGrid]->selected, 0);
  EXPECT_TRUE(con().findIds.empty());
  EXPECT_EQ(con().findNext, 0u);
  EXPECT_EQ(d->io.hud.cardNode, 0);
  EXPECT_TRUE(d->io.hud.cardLines.empty());
  EXPECT_EQ(d->io.hideLevel, -1);
  EXPECT_EQ(d->io.files.tableKey, nullptr);
  EXPECT_EQ(d->io.mouse.pickedId, 0);
}

// del all deletes pin trees: a camera or a grid the user hung on a start-up root stays.
TEST_F(Console, DelAllKeepsWhatHangsOnTheStartUpRoots) {
  pins(2);
  GVnode* cam = gvNodeNew(d->map.roots[kGVrootCamera], d, kGVnodeTypeCamera);
  GVnode* grid = gvNodeNew(d->map.roots[kGVrootGrid], d, kGVnodeTypeGrid);
  ASSERT_TRUE(cam && grid);
  int camId = cam->id, gridId = grid->id;
  open();
  line("del all");
  EXPECT_EQ(d->map.nodeRootCount, kGVrootFirstData);
  EXPECT_EQ(d->map.nodeById[camId], cam);
  EXPECT_EQ(d->map.nodeById[gridId], grid);
  EXPECT_EQ(cam->parent, d->map.roots[kGVrootCamera]);
  EXPECT_EQ(grid->parent, d->map.roots[kGVrootGrid]);
}

// Rows of a running load would land in a scene being emptied: refused before anything goes.
TEST_F(Console, DelAllIsRefusedWhileAFileLoads) {
  pins(2);
  int roots = d->map.nodeRootCount;
  int nodes = d->map.nodeCount;
  open();
  d->io.files.loading.fetch_add(1);
  std::string out = line("del all");
  d->io.files.loading.fetch_sub(1);
  EXPECT_TRUE(has(out, "err 4296 - a file is still loading, the scene is kept\n")) << out;
  EXPECT_EQ(d->map.nodeRootCount, roots);
  EXPECT_EQ(d->map.nodeCount, nodes);
}

TEST_F(Console, HelpIsCaseSensitiveAndShowsTheBox) {
  open();
  std::string out = line("HELP");
  EXPECT_TRUE(has(out, "Unknown Command: HELP\n")) << out;
  EXPECT_EQ(con().level, 2);
  for (const char* word : {"help", "?"}) {
    con().level = 2;
    out = line(word);
    EXPECT_EQ(con().level, 3) << word;
    EXPECT_TRUE(has(out, "+---------------------- Command Console Help -----------------------+\n"
                         "| Console commands can be used to create, select and modify, etc... |\n"))
        << out;
    EXPECT_TRUE(has(out, "| gitviz        - visualize issues from github                      |\n"
                         "|                                                                   |\n"
                         "+-------------------------------------------------------------------+\n>\n"))
        << out;
  }
  out = line("select");
  EXPECT_TRUE(has(out, "Unknown Command: select\n")) << out;
  out = line("csv x");
  EXPECT_TRUE(has(out, "\n-----CSV-----\n")) << out;
  // The database's CSV export: without a server no database has that name or number.
  EXPECT_TRUE(has(out, "unknown command or item # (range 1 to 0)")) << out;
}

// [SECTION] Tag editing

TEST_F(Console, TheTextTagToolEditsTheTagInPlace) {
  GVnode* n = root();
  gvSetNodeTag(n, d);
  activate(n);
  ASSERT_NE(gvNodeTagBox(n), nullptr);
  d->io.mouse.tool = kGVtoolTextTag;
  open();
  EXPECT_EQ(con().mode, 2);
  EXPECT_EQ(con().selectAll, 1);
  EXPECT_STREQ(con().input, gvNodeTagBox(n)->text);
  key(8);  // Backspace right away empties the whole title
  EXPECT_STREQ(con().input, "");
  EXPECT_STREQ(gvNodeTagBox(n)->text, "");
  gvConsoleCmd(&con(), d);  // entering again selects the (now empty) title
  EXPECT_EQ(con().selectAll, 1);
  key('T');
  type("itle");
  EXPECT_STREQ(gvNodeTagBox(n)->text, "Title");
  EXPECT_EQ(ring(1), ">record_id: 0");
  key(13);  // commit
  EXPECT_EQ(n->record_id, n->id);
  EXPECT_EQ(gvNodeTagBox(n)->record_id, n->id);
  EXPECT_EQ(n->tag_mode, 1);
  EXPECT_EQ(con().selectAll, 1);  // the title is loaded again, selected
  EXPECT_STREQ(con().input, "Title");
  // A long line is cut to 333 characters in the tag.
  type(std::string(400, 'w'));
  gvConsoleTagEditRefresh(d);
  EXPECT_EQ(strlen(gvNodeTagBox(n)->text), 333u);
  // A node without a tag, and no memory to make one: reported once, nothing written, no crash.
  GVtextBox* keep = n->tag;
  n->tag = nullptr;
  vt::TermCapture cap;
  gvAllocFailAt(1);
  gvConsoleTagEditRefresh(d);
  gvAllocFailAt(1);
  gvConsoleTagEditRefresh(d);
  gvAllocFailAt(1);
  key(13);
  gvAllocFailAt(0);
  std::string out = cap.text();
  EXPECT_EQ(out.find("err 7894 - no tag"), out.rfind("err 7894 - no tag")) << out;
  EXPECT_TRUE(has(out, "err 7895")) << out;
  free(n->tag);  // made by the prompt after the commit, memory being back
  n->tag = keep;
  key(27);
  EXPECT_EQ(con().mode, 0);
}

// Picking another node while a tag is edited keeps the line with the first node and loads the
// second node's title.
int gPickedId = 0;
int pickedId(GVdata*, int, int) { return gPickedId; }

TEST_F(Console, PickingCommitsTheEditedTagAndLoadsTheNext) {
  GVnode* a = root();
  GVnode* b = root();
  gvSetNodeTag(a, d);
  gvSetNodeTag(b, d);
  gvSetTextBox(gvNodeTagOwn(b), "bee");
  activate(a);
  d->io.mouse.tool = kGVtoolTextTag;
  d->io.mouse.pickRead = pickedId;
  open();
  type("alpha");
  gPickedId = b->id;
  d->io.mouse.button = 0;
  gvPick(d, 10, 10);
  EXPECT_STREQ(gvNodeTagBox(a)->text, "alpha");
  EXPECT_EQ(a->record_id, a->id);  // committed
  EXPECT_EQ(d->map.active, b);
  EXPECT_EQ(con().mode, 2);
  EXPECT_STREQ(con().input, "bee");
  EXPECT_EQ(con().selectAll, 1);
  d->io.mouse.pickRead = nullptr;
}

// A scene reset while a tag is edited ends the edit: the node is gone, and the line must not
// land in the tag of the node that is active after the reset (the root camera).
TEST_F(Console, ASceneResetEndsTagEditing) {
  GVnode* n = root();
  gvSetNodeTag(n, d);
  activate(n);
  d->io.mouse.tool = kGVtoolTextTag;
  open();
  ASSERT_EQ(con().mode, 2);
  type("gone");
  ASSERT_STREQ(gvNodeTagBox(n)->text, "gone");
  ASSERT_TRUE(gvSceneReset(d));
  GVnode* cam = d->map.active;
  ASSERT_NE(cam, nullptr);
  ASSERT_NE(gvNodeTagBox(cam), nullptr);
  std::string camText = gvNodeTagBox(cam)->text;
  EXPECT_EQ(con().mode, 0);
  EXPECT_EQ(con().inputActive, 0);
  gvConsoleTagEditRefresh(d);  // what every frame does while a tag is edited
  EXPECT_EQ(std::string(gvNodeTagBox(cam)->text), camText);
  // The tool stays: a click on a node starts editing that node's tag again.
  open();
  EXPECT_EQ(con().mode, 2);
  EXPECT_EQ(std::string(con().input), camText);
}

// [SECTION] Menu item arguments

TEST_F(Console, MenuItemArgumentsByNumberAndName) {
  static const char* const items[] = {nullptr, "|   1 | alpha                            | h |",
                                      "|   2 | beta                             | h |"};
  GVmenu& m = con().menuStore;
  for (int i = 1; i <= 2; i++) m.item[i] = items[i];
  m.count = 2;
  m.nameTitle = "Database";
  con().mode = kGVconsoleModeMenu;
  EXPECT_STREQ(gvConsoleMenuItem("2", &con(), d), "beta");
  EXPECT_STREQ(gvConsoleMenuItem("alpha", &con(), d), "alpha");
  struct { const char* arg; const char* message; } bad[] = {
      {"1x", "unknown menu item # or database name"},
      {"0", "item# 0 not in range: 1 - 2"},
      {"3", "item# 3 not in range: 1 - 2"},
      {"Alpha", "Database Not Found: Alpha"},
  };
  for (auto& b : bad) {
    vt::TermCapture cap;
    EXPECT_EQ(gvConsoleMenuItem(b.arg, &con(), d), nullptr) << b.arg;
    EXPECT_TRUE(has(cap.text(), std::string(b.message) + "\n")) << cap.text();
    EXPECT_EQ(con().selectAll, 1);
  }
}

// [SECTION] Scripts

TEST_F(Console, AScriptRunsOneLineAFrameAsIfTyped) {
  std::string dir = vt::tempDir("console-script");
  std::string path = dir + "/s.txt";
  { std::ofstream(path) << "new\r\n# a comment\n\nnew\nsel all\ndel all\n"; }
  ASSERT_TRUE(gvConsoleScriptLoad(d, path.c_str()));
  int roots = d->map.nodeRootCount;
  vt::TermCapture cap;
  gvConsoleScriptStep(d);
  EXPECT_EQ(con().mode, 1);
  EXPECT_EQ(d->map.nodeRootCount, roots + 1);
  gvConsoleScriptStep(d);
  EXPECT_EQ(d->map.nodeRootCount, roots + 2);
  gvConsoleScriptStep(d);
  gvConsoleScriptStep(d);
  EXPECT_EQ(d->map.nodeRootCount, 4);
  EXPECT_EQ(con().mode, 0);  // the script opened the console and closes it
  gvConsoleScriptStep(d);    // nothing left
  EXPECT_TRUE(has(cap.text(), "VESK_CONSOLE: done\n"));
  EXPECT_TRUE(has(cap.text(), "Leave Console\n"));
  EXPECT_FALSE(gvConsoleScriptLoad(d, (dir + "/missing.txt").c_str()));
  EXPECT_TRUE(has(cap.text(), "err 7400 - VESK_CONSOLE: cannot read ")) << cap.text();
  gvConsoleScriptStep(d);  // the program runs on
  unlink(path.c_str());
  rmdir(dir.c_str());
}

// [SECTION] File dialogs

namespace {

class FileDialog : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    dir = vt::tempDir("console-dialog");
    snprintf(d->io.files.csvPath, sizeof d->io.files.csvPath, "%s/csv/", dir.c_str());
    snprintf(d->io.files.imagePath, sizeof d->io.files.imagePath, "%s/images/", dir.c_str());
    snprintf(d->io.files.appPath, sizeof d->io.files.appPath, "%s/", dir.c_str());
    mkdir((dir + "/csv").c_str(), 0755);
    mkdir((dir + "/images").c_str(), 0755);
    for (int i = 0; i < 23; i++) {
      char name[64];
      snprintf(name, sizeof name, "/csv/set%02dnode.csv", i);
      std::ofstream(dir + name) << "x";
    }
    std::ofstream(dir + "/images/pic.png") << "x";
    oldPath = getenv("PATH") ? getenv("PATH") : "";
    oldDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  }
  void TearDown() override {
    gvConsoleShutdown(d);
    setenv("PATH", oldPath.c_str(), 1);
    if (oldDisplay.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", oldDisplay.c_str(), 1);
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) ADD_FAILURE() << rm;
    Console::TearDown();
  }
  // A fake chooser first on PATH: records its arguments, answers `answer`, exits with `code`.
  void fakeChooser(const std::string& answer, int code) {
    std::string bin = dir + "/bin";
    mkdir(bin.c_str(), 0755);
    std::string script = bin + "/zenity";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir << "/args'\n"
                          << (answer.empty() ? "" : "echo '" + answer + "'\n") << "exit " << code << "\n";
    chmod(script.c_str(), 0755);
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    setenv("DISPLAY", ":99", 1);
  }
  // Frames until the dialog has ended (or a few seconds passed): what they printed.
  std::string frames(const std::function<bool()>& done) {
    vt::TermCapture cap;
    for (int i = 0; i < 500 && !done(); i++) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    frame();
    return cap.text();
  }
  std::string dir, oldPath, oldDisplay;
};

}  // namespace

TEST_F(FileDialog, TheDesktopChooserAnswersOnALaterFrame) {
  std::string file = dir + "/csv/set03node.csv";
  fakeChooser(file, 0);
  ASSERT_TRUE(gvFileDialogStart(d, 1));
  EXPECT_FALSE(gvFileDialogStart(d, 1));  // one at a time
  EXPECT_TRUE(gvFileDialogBusy(d));       // the key map waits meanwhile
  std::string out = frames([&] { return con().dialog.kind == 0; });
  EXPECT_TRUE(has(out, "Open: " + file + "\n")) << out;
  std::ifstream args(dir + "/args");
  std::string all((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "--file-selection\n--title=Open File\n--filename=" + dir + "/csv/\n");
  EXPECT_FALSE(gvFileDialogBusy(d));
}

TEST_F(FileDialog, TheDesktopSaveDialogSavesTheSetItNames) {
  fakeChooser(dir + "/csv/chosen0007node.csv", 0);
  std::string out;
  {
    vt::TermCapture cap;
    ASSERT_TRUE(gvFileDialogStart(d, 3));
    out = cap.text();
  }
  out += frames([&] { return con().dialog.kind == 0; });
  EXPECT_TRUE(has(out, "\nSave File Dialog Function Called\n")) << out;
  EXPECT_TRUE(has(out, "Save: chosen0007\n")) << out;
  std::ifstream args(dir + "/args");
  std::string all((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "--file-selection\n--title=Save File\n--save\n--filename=" + dir + "/csv/\n");
  struct stat st;
  EXPECT_EQ(stat((dir + "/csv/chosen0007node.csv").c_str(), &st), 0);
  EXPECT_EQ(stat((dir + "/csv/chosen0007tag.csv").c_str(), &st), 0);
}

TEST_F(FileDialog, CancelAndAFailingChooser) {
  fakeChooser("", 1);
  ASSERT_TRUE(gvFileDialogStart(d, 2));
  std::string out = frames([&] { return con().dialog.kind == 0; });
  EXPECT_TRUE(has(out, "File Dialog Cancelled\n")) << out;
  // A chooser that cannot show itself hands over to the in-window one.
  fakeChooser("", 255);
  ASSERT_TRUE(gvFileDialogStart(d, 2));
  out = frames([&] { return con().dialog.inWindow; });
  EXPECT_TRUE(has(out, "warn 7452")) << out;
  EXPECT_EQ(con().mode, kGVconsoleModeMenu);
  key(27);
  EXPECT_EQ(con().dialog.kind, 0);
}

TEST_F(FileDialog, NoChooserOnPathOpensTheInWindowOneDrivenByArrows) {
  setenv("PATH", (dir + "/nothing").c_str(), 1);
  setenv("DISPLAY", ":99", 1);
  vt::TermCapture cap;
  ASSERT_TRUE(gvFileDialogStart(d, 1));
  gvFlushMsgQueue(d);
  EXPECT_TRUE(has(cap.text(), "warn 7451 - no desktop file chooser")) << cap.text();
  EXPECT_EQ(con().mode, kGVconsoleModeMenu);
  EXPECT_EQ(con().menuStore.count, 24);  // 23 tables, one image
  EXPECT_TRUE(has(cap.text(), ">   1 | set00node.csv")) << cap.text();
  EXPECT_TRUE(has(cap.text(), "| items   1 to 20  (of 24 )")) << cap.text();
  nav(kGVconsoleNavUp);  // wraps to the last item, on the second page
  EXPECT_EQ(con().menuStore.marker, 24);
  EXPECT_EQ(con().page, 1);
  nav(kGVconsoleNavDown);
  nav(kGVconsoleNavDown);
  nav(kGVconsoleNavDown);
  EXPECT_EQ(con().menuStore.marker, 3);
  cap.clear();
  key(13);
  gvFlushMsgQueue(d);
  EXPECT_TRUE(has(cap.text(), "Open: " + dir + "/csv/set02node.csv\n")) << cap.text();
  EXPECT_EQ(con().mode, 0);
  EXPECT_EQ(con().dialog.kind, 0);
  // A typed path and a bad item number.
  ASSERT_TRUE(gvFileChooserOpen(d, 1));
  std::string out = line("99");
  EXPECT_TRUE(has(out, "item# 99 not in range: 1 - 24\n")) << out;
  out = line("nofile.csv");  // the retry left "99" selected: typing replaces it
  EXPECT_TRUE(has(out, "err 7456 - no such file: " + dir + "/csv/nofile.csv")) << out;
  out = line(dir + "/images/pic.png");
  EXPECT_TRUE(has(out, "Open: " + dir + "/images/pic.png\n")) << out;
  EXPECT_EQ(con().mode, 0);
}

TEST_F(FileDialog, SavingNamesTheSetAfterTheChosenFile) {
  setenv("PATH", (dir + "/nothing").c_str(), 1);
  ASSERT_TRUE(gvFileChooserOpen(d, 3));
  std::string out = line("myset");
  EXPECT_TRUE(has(out, "Save: myset\n")) << out;
  struct stat st;
  EXPECT_EQ(stat((dir + "/csv/mysetnode.csv").c_str(), &st), 0) << out;
  ASSERT_TRUE(gvFileChooserOpen(d, 3));
  out = line("10");  // an existing set by its item: the five files of myset come first
  EXPECT_TRUE(has(out, "Save: set04\n")) << out;
}

TEST_F(Console, LodTurnsTheLevelOfDetailOnAndOff) {
  open();
  d->io.window.lod = 1;
  struct Case {
    const char* typed;
    int lod;
    const char* said;
  } cases[] = {
      {"lod off", 0, "level of detail off\n"},
      {"lod maybe", 0, "warn 7432 - lod takes on or off: lod maybe\n"},
      {"lod on", 1, "level of detail on\n"},
      {"lod", 1, "warn 7432"},
      {"lod off", 0, "level of detail off\n"},
  };
  for (const Case& c : cases) {
    std::string out = line(c.typed);
    EXPECT_EQ(d->io.window.lod, c.lod) << c.typed;
    EXPECT_TRUE(has(out, c.said)) << c.typed << ": " << out;
  }
  EXPECT_TRUE(has(line("help"), "| lod on, lod off - small far glyphs drawn cheap, or all in full    |\n"));
}

// [SECTION] What the console says

// The line as typed goes to the log whole before what it does; the console's own messages that
// quote it quote it whole; the fixed "Unknown" texts keep their first 20 characters.
TEST_F(Console, TypedLinesAreEchoedWholeAndTheirMessagesQuoteThemWhole) {
  open();
  d->io.window.lod = 1;
  const std::string longPick = "pick 987654 and then a tail that runs well past twenty characters";
  const std::string longLod = "lod sometimes, when the scene is very large indeed";
  const std::string longJunk = "nonsense typed here that is long enough to be cut";
  struct Case {
    std::string typed;
    std::vector<std::string> said;
  } cases[] = {
      {longPick, {">" + longPick + "\n", "warn 7430 - no node with that id: " + longPick + "\n"}},
      {longLod, {">" + longLod + "\n", "warn 7432 - lod takes on or off: " + longLod + "\n"}},
      {longJunk, {">" + longJunk + "\n", "Unknown Command: nonsense typed here \n"}},
      {"sel next", {">sel next\n", "Unknown: sel next\n"}},
      {"new", {">new\n", "New pin id: "}},
  };
  for (const Case& c : cases) {
    std::string out = line(c.typed);
    size_t at = 0;
    for (const std::string& s : c.said) {  // in this order
      size_t found = out.find(s, at);
      EXPECT_NE(found, std::string::npos) << c.typed << " -> " << s << "\n" << out;
      if (found != std::string::npos) at = found + s.size();
    }
    EXPECT_STREQ(con().input, "") << c.typed;  // a fresh line for the next command
  }
  // A 300-character line: echoed whole to the terminal; the ring shows only its prompt.
  std::string longest(300, 'z');
  std::string out = line(longest);
  EXPECT_TRUE(has(out, ">" + longest + "\n")) << out;
  EXPECT_EQ(ring(0), ">");
}

// The help box lists only what the console knows: every "sel" word it names works, and the
// words the command set does not have ("next", "prev", "root") are not offered.
TEST_F(Console, TheHelpNamesOnlyCommandsThatExist) {
  open();
  std::string help = line("help");
  EXPECT_TRUE(has(help, "| Some commands have shortcuts and accept multiple parameters.      |\n")) << help;
  EXPECT_TRUE(has(help, "| sel first     - first, last, parent, or child                     |\n")) << help;
  EXPECT_TRUE(has(help, "| open PATH     - open a file as L does (CSV folder or a full path) |\n")) << help;
  for (const char* gone : {"except", "next", "prev", "root"}) EXPECT_FALSE(has(help, gone)) << gone;
  for (const std::string& l : vt::splitLines(help))
    if (l[0] == '|' || l[0] == '+') {
      EXPECT_EQ(l.size(), 69u) << l;
    }
  auto made = pins(3);
  activate(made[1]);
  for (const char* word : {"first", "last", "parent", "child", "all", "none"}) {
    std::string out = line(std::string("sel ") + word);
    EXPECT_FALSE(has(out, "Unknown")) << word << ": " << out;
  }
  EXPECT_TRUE(has(line("sel next"), "Unknown: sel next\n"));
}

TEST_F(FileDialog, OpenLoadsAFileAsTheOpenDialogDoes) {
  {
    vt::TermCapture quiet;
    gvInitMapItems(d);
  }
  std::ofstream(dir + "/csv/people.csv") << "name,age\nada,36\nalan,41\ngrace,85\n";
  open();
  int nodes = d->map.nodeCount;
  struct Case {
    std::string typed;
    std::string said;
    int made;
    std::string loaded;  // what the load says once it ran
  } cases[] = {
      {"open", "warn 7457 - open takes a file", 0, ""},
      {"open   ", "warn 7457 - open takes a file", 0, ""},
      {"open nosuch.csv", "err 7456 - no such file: nosuch.csv\n", 0, ""},
      {"open " + dir + "/csv", "err 7456 - no such file: " + dir + "/csv\n", 0, ""},  // a folder
      // A name in the CSV folder: the plain table's three pins.
      {"open people.csv", "Open: " + dir + "/csv/people.csv\n", 3, "table people.csv: 3 pins\n"},
      // A full path, quoted: the same file again replaces its pins, as a second L would.
      {"open \"" + dir + "/csv/people.csv\"", "Open: " + dir + "/csv/people.csv\n", 0,
       "table people.csv loaded again: 3 nodes"},
      {"opened", "Unknown Command: opened\n", 0, ""},
  };
  for (const Case& c : cases) {
    std::string out = line(c.typed);
    EXPECT_TRUE(has(out, c.said)) << c.typed << ": " << out;
    int want = nodes + c.made;
    out += frames([&] {
      return gvLoadsInProgress(d) == 0 && d->io.files.loaderThreads.load() == 0 && gvMainPending(d) == 0;
    });
    EXPECT_TRUE(has(out, c.loaded)) << c.typed << ": " << out;
    EXPECT_EQ(d->map.nodeCount, want) << c.typed << ": " << out;
    nodes = d->map.nodeCount;
    EXPECT_EQ(con().mode, kGVconsoleModeCommand) << c.typed;
    EXPECT_STREQ(con().input, "") << c.typed;
  }
  EXPECT_EQ(con().dialog.lastDir, dir + "/csv");  // the next L dialog starts where that file was
}

namespace {

// The database console against the test command's loopback MariaDB server.
class DbConsole : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    env = vt::testEnv();
    VT_REQUIRE(env.port > 0 && vt::tcpAnswers(env.host, env.port),
               "no MariaDB test server (scripts/test.sh starts one and sets VESK_TEST_DB_PORT)");
    VT_REQUIRE(vt::haveProgram("mariadb"), "the mariadb client is not installed");
    name = "vt_" + std::to_string(getpid()) + "_conuse";
    ASSERT_EQ(sql("CREATE DATABASE `" + name + "`").exitCode, 0);
    made = true;
    gvDbDefaults(d);
    snprintf(d->io.files.db.host_ip, sizeof d->io.files.db.host_ip, "%s:%d", env.host.c_str(), env.port);
    snprintf(d->io.files.db.user, sizeof d->io.files.db.user, "%s", env.user.c_str());
    snprintf(d->io.files.db.password, sizeof d->io.files.db.password, "%s", env.password.c_str());
    vt::TermCapture quiet;
    gvdbInit(d);
    for (int k = 0; k < 1000 && !d->io.db.running.load(); k++) {
      gvMainDrain(d);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(d->io.db.running.load(), 1) << quiet.text();
    started = true;
  }
  void TearDown() override {
    if (started) {
      vt::TermCapture quiet;
      gvdbShutdown(d);
    }
    if (made) sql("DROP DATABASE IF EXISTS `" + name + "`");
    Console::TearDown();
  }
  vt::ProcResult sql(const std::string& statement) {
    return vt::runProcess({vt::programPath("mariadb"), "--no-defaults", "-h", env.host, "-P", std::to_string(env.port),
                           "-u", env.user, "-e", statement},
                          {"MYSQL_PWD=" + env.password}, "", 30);
  }
  vt::DbEnv env;
  std::string name;
  bool made = false, started = false;
};

}  // namespace

// "use NAME" at the database console's prompt starts a fresh line: the next command is read on
// its own, not glued to the name.
TEST_F(DbConsole, UseStartsAFreshLineForTheNextCommand) {
  vt::TermCapture cap;
  gvdbConsoleOpen(d);
  gvFlushMsgQueue(d);
  ASSERT_EQ(con().mode, kGVconsoleModeMenu) << cap.text();
  std::string out = line("use " + name);
  EXPECT_TRUE(has(out, ">use " + name + "\n")) << out;
  EXPECT_TRUE(has(out, "Active Database is now " + name + "\n")) << out;
  EXPECT_STREQ(con().input, "");
  EXPECT_EQ(ring(0), ">");
  out = line("exit");
  EXPECT_FALSE(has(out, "not found")) << out;
  EXPECT_TRUE(has(out, "Exit Console Mode\n")) << out;
  EXPECT_EQ(con().mode, kGVconsoleModeOff);
  // A name that is not there is offered again, selected, as before.
  gvdbConsoleOpen(d);
  out = line("use " + name + "_none");
  EXPECT_TRUE(has(out, "database item name not found\n")) << out;
  EXPECT_EQ(con().selectAll, 1);
  out = line("exit");
  EXPECT_EQ(con().mode, kGVconsoleModeOff) << out;
}

