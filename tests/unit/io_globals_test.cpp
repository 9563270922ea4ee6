// The globals file: written at the first start, read at the second, each row bounded by its
// setting's own type, the password kept out of sight, window changes on the main thread.
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/msg.h"
#include "ctrl/mouse.h"
#include "io_test_util.h"
#include "render/hud.h"

namespace {
bool has(const std::string& out, const std::string& s) { return out.find(s) != std::string::npos; }

// The hooks below record here because they have no other place to leave a result. The values
// outlive a test, so a test that checks them resets them first.
int gPlaced = 0, gPlaceX = 0, gPlaceW = 0, gCommand = 0;
void notePlace(GVdata*, int x, int, int w, int) {
  gPlaced++;
  gPlaceX = x;
  gPlaceW = w;
}
// Only the code is recorded and nothing is toggled, so a test can tell what the load itself
// changed from what the real command would change.
void noteCommand(GVdata*, int code) { gCommand = code; }

// Builds one row of nine fields to match kGlobalsHeader. The value goes in as it is, so a quote
// inside it must already be doubled by the caller, as the repo row in
// EachRowWritesOnlyWhatItsSettingHolds does.
std::string globalsRow(int n, const char* path, const char* element, const char* tag, const std::string& value) {
  return std::to_string(n) + ",\"" + path + "\",1,\"" + element + "\",\"" + tag + "\",0,\"\",\"\",\"" + value + "\"\r\n";
}
const char* kGlobalsHeader = "gv_globals_id,map_path,item_id,element,type,permisions,name,desc,value\r\n";
}  // namespace

class Globals : public IoTest {
 protected:
  std::string file() const { return csv("veskglobals.csv"); }
  // Reads on the calling thread and returns what was printed. The mode is set after the file is
  // written and before it is read, because the password row is judged by it. The read must succeed
  // even when single rows are refused; those show up only as warnings in the returned text.
  std::string read(const std::string& body, mode_t mode = 0644) {
    writeFile(file(), std::string(kGlobalsHeader) + body);
    chmod(file().c_str(), mode);
    vt::TermCapture cap;
    EXPECT_TRUE(gvReadMapFile(file().c_str(), d));
    return cap.text();
  }
};

TEST_F(Globals, FirstStartWritesTheDefaultsAndTheSecondReadsThem) {
  std::string out;
  {
    vt::TermCapture cap;
    gvLoadGlobals(d);
    out = cap.text();
  }
  EXPECT_TRUE(has(out, "table map count: 11")) << out;
  EXPECT_TRUE(has(out, "globals map rows: 22"));
  EXPECT_TRUE(has(out, "osc map rows: 28"));
  EXPECT_TRUE(has(out, "Saved " + file())) << out;
  std::string text = readFile(file());
  auto lines = vt::splitLines(text);
  // One header and 22 rows. Together with the 23 line ends checked next, this shows that the last
  // row is terminated too.
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(countOf(text, "\r\n"), 23);  // CR LF on disk
  EXPECT_EQ(lines[0], "gv_globals_id,map_path,item_id,element,type,permisions,name,desc,value");
  EXPECT_EQ(lines[1], "1,\"gv_gl\",1,\"alpha_mode\",\"i\",0,\"\",\"\",\"1\"");
  EXPECT_EQ(lines[2], "2,\"gv_gl\",1,\"background_rgba\",\"ffff\",0,\"\",\"\",\"0.000000,0.000000,0.000000,1.000000\"");
  EXPECT_EQ(lines[4], "4,\"gv_gl\",1,\"window_size_xy\",\"ii\",0,\"\",\"\",\"960,540\"");
  // The item_count row counts itself: it is row 22 and its value is 22.
  EXPECT_EQ(lines[22], "22,\"gv_globals\",1,\"item_count\",\"i\",1,\"\",\"\",\"22\"");

  // The user changes a value; the next start reads it and says so.
  size_t at = text.find("\"rx_port\",\"i\",0,\"\",\"\",\"0\"");
  // Without this check a changed row format would hand npos to replace, which throws instead of
  // giving a readable failure.
  ASSERT_NE(at, std::string::npos);
  text.replace(at, strlen("\"rx_port\",\"i\",0,\"\",\"\",\"0\""), "\"rx_port\",\"i\",0,\"\",\"\",\"9000\"");
  writeFile(file(), text);
  vt::TermCapture cap;
  gvLoadGlobals(d);
  EXPECT_TRUE(has(cap.text(), "Loaded " + file())) << cap.text();
  EXPECT_FALSE(has(cap.text(), "warn 8324"));  // the item_count row is the last one
  EXPECT_EQ(d->io.osc.rxPort, 9000);
}

TEST_F(Globals, EachRowWritesOnlyWhatItsSettingHolds) {
  // A value other than the expected 0, so that the -5 row is seen to be clamped to 0. Had the row
  // been skipped, 77 would still stand.
  d->io.osc.txPort = 77;
  std::string longUrl(5000, 'u');
  std::string longIp(200, '9');
  // Good rows stand between and after the bad ones. The last one, subsample, follows the
  // three-field row, so it arrives only if a refused row does not end the read.
  std::string body = globalsRow(1, "gv_osc", "rx_port", "i", "9000") +
                     globalsRow(2, "gv_gl", "back_color_r", "f", "0.5") +  // an OSC item's name
                     globalsRow(3, "gv_osc", "tx_port", "i", "-5") +
                     globalsRow(4, "gv_gl", "window_size_xy", "ii", "1280,720") +
                     globalsRow(5, "gv_gl", "fullscreen", "ffff", "1,1,1,1") +    // not its type
                     globalsRow(6, "gv_browser", "url", "s", longUrl) +
                     globalsRow(7, "gv_osc", "tx_ip", "s", longIp) +
                     globalsRow(8, "gv_x", "no_such_setting", "i", "1") +
                     globalsRow(9, "gv_cmd", "increase_x", "i", "1") +
                     globalsRow(10, "gv_git", "repo", "s", "own\"\"er/na,me") +
                     "11,\"short\",row\r\n" + globalsRow(12, "gv_gl", "subsample", "i", "3");
  std::string out = read(body);
  EXPECT_EQ(d->io.osc.rxPort, 9000);
  // back_color_r sets just the first component of the background colour, although its row names a
  // different map path.
  EXPECT_EQ(d->io.window.background_rgba[0], 0.5f);
  EXPECT_EQ(d->io.osc.txPort, 0);
  EXPECT_EQ(d->io.window.window_size_xy[0], 1280);
  EXPECT_EQ(d->io.window.window_size_xy[1], 720);
  EXPECT_EQ(d->io.window.fullscreen, 0);
  EXPECT_TRUE(has(out, "warn 8334 - fullscreen expects type \"i\"")) << out;
  // 5000 characters are cut to the buffer's size less one, which leaves room for the terminator.
  // The 200-character address below is cut the same way.
  EXPECT_EQ(strlen(d->io.url), sizeof d->io.url - 1);
  EXPECT_EQ(strlen(d->io.osc.txAddress), sizeof d->io.osc.txAddress - 1);
  EXPECT_TRUE(has(out, "warn 8324 - unknown gvMapItemPtr element"));
  EXPECT_TRUE(has(out, "warn 8335 - increase_x has no setting to read"));
  // The doubled quote comes back as one, and the comma inside the quotes does not split the field.
  EXPECT_STREQ(d->io.repo, "own\"er/na,me");
  EXPECT_TRUE(has(out, "warn 8325 - settings row with 3 of 9 fields skipped"));
  EXPECT_EQ(d->io.window.subsample, 3);
}

// Saved by a spreadsheet program, with a byte-order mark: still a settings file, window and all.
TEST_F(Globals, AByteOrderMarkBeforeTheHeaderIsSkipped) {
  d->io.files.hooks.windowPlace = notePlace;
  gPlaced = 0;
  // The current size differs from the file's 800 x 600, so the load has a reason to place the
  // window.
  d->io.window.width = 960;
  d->io.window.height = 540;
  writeFile(csv("bom.csv"), "\xEF\xBB\xBF" + std::string(kGlobalsHeader) + globalsRow(1, "gv_osc", "rx_port", "i", "9001") +
                                globalsRow(2, "gv_gl", "window_size_xy", "ii", "800,600"));
  std::string out = load(csv("bom.csv"));
  EXPECT_TRUE(has(out, "CSV Globals File Ver: 1")) << out;
  EXPECT_EQ(d->io.osc.rxPort, 9001);
  EXPECT_EQ(gPlaced, 1) << out;
  EXPECT_EQ(gPlaceW, 800);
}

// Settings are read on the main thread: a named pipe there is refused, never waited on.
TEST_F(Globals, ANamedPipeIsRefusedNotWaitedOn) {
  std::string fifo = csv("pipe.csv");
  // Nothing opens the writing end, so a reader that did an ordinary blocking open would hang here
  // rather than fail an expectation.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  vt::TermCapture cap;
  EXPECT_FALSE(gvReadMapFile(fifo.c_str(), d));
  EXPECT_TRUE(has(cap.text(), "err 8314 - not a regular file, not read: " + fifo)) << cap.text();
  unlink(fifo.c_str());
}

TEST_F(Globals, ThePasswordIsNeverShownAndStaysOutOfSceneSets) {
  const std::string secret = "s3cr3t-Pa55";
  // The same row is read twice and only the file mode differs: 0644 lets group and others read it,
  // 0600 does not.
  std::string row = globalsRow(1, "gv_db", "password", "s", secret);
  std::string out = read(row, 0644);
  EXPECT_STREQ(d->io.files.db.password, "");  // others could read the file: not taken
  EXPECT_TRUE(has(out, "warn 8336 - password ignored"));
  out = read(row, 0600);
  // The password has to be in memory from here on. Otherwise its absence from the scene set
  // further down would prove nothing.
  EXPECT_STREQ(d->io.files.db.password, secret.c_str());
  EXPECT_FALSE(has(out, secret));
  // The main settings file keeps it, readable by the owner only; a scene set's never has it.
  vt::TermCapture cap;
  ASSERT_GT(gvSaveMapFile("vesk", d, kGVmapGlobals), 0);
  EXPECT_TRUE(has(readFile(file()), secret));
  struct stat st;
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  // The mask 077 covers all the permission bits of group and others.
  EXPECT_EQ(st.st_mode & 077, 0u);
  ASSERT_GT(gvSaveSceneSet(d, "vesk0003"), 0);
  std::string set = readFile(csv("vesk0003globals.csv"));
  EXPECT_FALSE(has(set, secret));
  // The row itself stays in the scene set with an empty value, so the set still has a row for this
  // setting.
  EXPECT_TRUE(has(set, "\"password\",\"s\",0,\"\",\"\",\"\"\r\n"));
  EXPECT_FALSE(has(cap.text(), secret));
}

// Two kinds of damage: text without any line end, then line ends with nothing but blanks between
// them. Each gives its own error number, so messages from the first read, still in the same
// capture, cannot satisfy the check for the second. The file is compared byte for byte after each
// load.
TEST_F(Globals, ADamagedFileIsNeverReplacedByTheDefaults) {
  const std::string damaged = "this is not a settings file";
  writeFile(file(), damaged);
  vt::TermCapture cap;
  gvLoadGlobals(d);
  EXPECT_TRUE(has(cap.text(), "err 8312 - no EOL in file chunk")) << cap.text();
  EXPECT_TRUE(has(cap.text(), "err 8313 - ")) << cap.text();
  EXPECT_EQ(readFile(file()), damaged);
  writeFile(file(), "  \r\n\t\n");
  gvLoadGlobals(d);
  EXPECT_TRUE(has(cap.text(), "err 8311 - file buffer is blank"));
  EXPECT_EQ(readFile(file()), "  \r\n\t\n");
}

TEST_F(Globals, OpenedLaterItMovesTheWindowOnTheMainThread) {
  d->io.files.hooks.windowPlace = notePlace;
  d->io.files.hooks.command = noteCommand;
  // Both recorders are cleared, since the test checks that the placement happened once and that no
  // command was sent.
  gPlaced = gCommand = 0;
  GVwindow& w = d->io.window;
  w.width = 960;
  w.height = 540;
  writeFile(csv("g.csv"), std::string(kGlobalsHeader) + globalsRow(1, "gv_gl", "position_xy", "ii", "300,40") +
                              globalsRow(2, "gv_gl", "window_size_xy", "ii", "800,600"));
  std::string out = load(csv("g.csv"));
  EXPECT_TRUE(has(out, "CSV Globals File Ver: 1")) << out;
  EXPECT_TRUE(has(out, "fullscreen: 0  pos_x: 300  pos_y: 40  width: 800  height: 600")) << out;
  EXPECT_EQ(gPlaced, 1);
  EXPECT_EQ(gPlaceX, 300);
  EXPECT_EQ(gPlaceW, 800);
  // The first file has no fullscreen row, so the window is moved directly and no command is due.
  EXPECT_EQ(gCommand, 0);
  // A different fullscreen setting goes through the fullscreen command, which flips it.
  writeFile(csv("fs.csv"), std::string(kGlobalsHeader) + globalsRow(1, "gv_gl", "fullscreen", "i", "1"));
  load(csv("fs.csv"));
  EXPECT_EQ(gCommand, 4346);
  // noteCommand toggles nothing, so the setting must still be 0. If the load stored the file's 1
  // itself, the real command would flip it straight back to 0.
  EXPECT_EQ(w.fullscreen, 0);
  // Paths from outside data may not change the settings.
  writeFile(csv("evil.csv"), std::string(kGlobalsHeader) + globalsRow(1, "gv_osc", "rx_port", "i", "6666"));
  vt::TermCapture cap;
  gvFileOpenUntrusted(d, csv("evil.csv").c_str());
  // The outcome is looked at only after the pending loads are done; checked earlier, an unchanged
  // port might just mean that the file had not been handled yet.
  ASSERT_TRUE(finishLoads());
  EXPECT_TRUE(has(cap.text(), "err 4978 - settings file not opened from here")) << cap.text();
  EXPECT_NE(d->io.osc.rxPort, 6666);
}

// A globals file opened while running may choose the tool: the HUD tool line follows it.
TEST_F(Globals, OpenedLaterItsToolIsTheHudToolLine) {
  gvInitHudTree(d);
  // The load reaches the tool line through this hook, so it has to be set before the file is
  // opened.
  d->io.files.hooks.toolText = gvCtrlToolText;
  GVnode* line = gvHudItem(d, kGVhudItemTool);
  ASSERT_TRUE(line && line->tag);
  // The starting text is pinned down so that the later "Size" can only come from the file. Both
  // texts are padded with spaces to 15 characters.
  ASSERT_STREQ(line->tag->text, "tool: Combo    ");
  writeFile(csv("tool.csv"), std::string(kGlobalsHeader) + globalsRow(8, "gv_mouse", "tool", "i", "7"));
  std::string out = load(csv("tool.csv"));
  EXPECT_EQ(d->io.mouse.tool, 7);
  EXPECT_STREQ(line->tag->text, "tool: Size     ");
  EXPECT_TRUE(has(out, "tool: Size")) << out;
}

// Window sizes and positions from settings files fit the screen and the GL viewport limit.
TEST_F(Globals, WindowSettingsFitTheScreenAndTheViewportLimit) {
  // The size is held between 1 and the smaller of screen and viewport limit, each axis on its own:
  // 1000 x 700 on a 1280 x 1024 screen with an 800 x 600 viewport becomes 800 x 600. While both
  // limits are still 0, 16384 is used, so a width of 20000 becomes 16384.
  struct Case {
    int screen[2], viewport[2], size[2], pos[2];
    // The position is fitted after the size, so that the whole window stays on the screen. A 960 x
    // 540 window at 5000,5000 goes to 1280 - 960 = 320 and 1024 - 540 = 484. A window cut down to
    // the full screen has only 0,0 left, which is why the second case warns about both.
    int fitSize[2], fitPos[2];
    bool sizeWarns, posWarns;
  } cases[] = {
      {{1280, 1024}, {16384, 16384}, {960, 540}, {192, 64}, {960, 540}, {192, 64}, false, false},
      {{1280, 1024}, {16384, 16384}, {32767, 32767}, {192, 64}, {1280, 1024}, {0, 0}, true, true},
      {{1280, 1024}, {16384, 16384}, {65536, 100}, {0, 0}, {1280, 100}, {0, 0}, true, false},
      {{1280, 1024}, {800, 600}, {1000, 700}, {10, 10}, {800, 600}, {10, 10}, true, false},
      {{1280, 1024}, {16384, 16384}, {0, 0}, {0, 0}, {1, 1}, {0, 0}, true, false},
      {{1280, 1024}, {16384, 16384}, {960, 540}, {5000, 5000}, {960, 540}, {320, 484}, false, true},
      {{0, 0}, {0, 0}, {20000, 100}, {0, 0}, {16384, 100}, {0, 0}, true, false},  // nothing known yet
  };
  GVwindow& w = d->io.window;
  for (const Case& c : cases) {
    for (int k = 0; k < 2; k++) {
      w.screen_wh[k] = c.screen[k];
      w.maxViewport[k] = c.viewport[k];
      w.window_size_xy[k] = c.size[k];
      w.position_xy[k] = c.pos[k];
    }
    vt::TermCapture cap;
    // The return value says whether size or position had to change, so it must be false for the
    // first case, where everything fits.
    EXPECT_EQ(gvFitWindowGlobals(d), c.sizeWarns || c.posWarns) << c.size[0];
    EXPECT_EQ(w.window_size_xy[0], c.fitSize[0]) << c.size[0];
    EXPECT_EQ(w.window_size_xy[1], c.fitSize[1]) << c.size[0];
    EXPECT_EQ(w.position_xy[0], c.fitPos[0]) << c.size[0];
    EXPECT_EQ(w.position_xy[1], c.fitPos[1]) << c.size[0];
    // Compared with the flag rather than just expected, so a warning printed without need fails as
    // well.
    EXPECT_EQ(has(cap.text(), "warn 4221 - window size "), c.sizeWarns) << cap.text();
    EXPECT_EQ(has(cap.text(), "warn 4222 - window position "), c.posWarns) << cap.text();
  }

  // Opened while running: the window is placed at the fitted size.
  d->io.files.hooks.windowPlace = notePlace;
  gPlaced = 0;
  w.screen_wh[0] = 1280;
  w.screen_wh[1] = 1024;
  w.maxViewport[0] = w.maxViewport[1] = 16384;
  // The file below gives only a size, so this position is the one that gets fitted. With the width
  // cut to 1280 no room is left beside the window, and x goes from 192 to 0.
  w.position_xy[0] = 192;
  w.position_xy[1] = 64;
  w.width = 960;
  w.height = 540;
  writeFile(csv("big.csv"),
            std::string(kGlobalsHeader) + globalsRow(1, "gv_gl", "window_size_xy", "ii", "65535,65535"));
  std::string out = load(csv("big.csv"));
  EXPECT_EQ(gPlaced, 1);
  EXPECT_EQ(gPlaceW, 1280);
  EXPECT_EQ(gPlaceX, 0);
  EXPECT_TRUE(has(out, "warn 4221 - window size 65535 x 65535 does not fit, 1280 x 1024 used")) << out;
}

// A file that ends full screen leaves it for the window the file describes, fitted.
TEST_F(Globals, LeavingFullScreenFromAFileTakesTheFilesWindow) {
  d->io.files.hooks.command = noteCommand;
  gCommand = 0;
  GVwindow& w = d->io.window;
  // The file asks for 0 while the window is full screen, so the change must go through the
  // command, as in OpenedLaterItMovesTheWindowOnTheMainThread.
  w.fullscreen = 1;
  w.screen_wh[0] = 1280;
  w.screen_wh[1] = 1024;
  writeFile(csv("win.csv"), std::string(kGlobalsHeader) + globalsRow(1, "gv_gl", "fullscreen", "i", "0") +
                                globalsRow(2, "gv_gl", "position_xy", "ii", "100,50") +
                                globalsRow(3, "gv_gl", "window_size_xy", "ii", "640,40000"));
  load(csv("win.csv"));
  EXPECT_EQ(gCommand, 4346);
  EXPECT_EQ(w.fullscreen, 1);  // flipped back: the command toggles it
  // The file's window is left in the restore fields, already fitted. x stays at 100 because a 640
  // wide window may start anywhere up to 640, while the height of 40000 is cut to 1024 and leaves
  // 0 as the only y.
  EXPECT_EQ(w.restore_xy[0], 100);
  EXPECT_EQ(w.restore_xy[1], 0);  // a window as tall as the screen starts at its top
  EXPECT_EQ(w.restore_wh[0], 640);
  EXPECT_EQ(w.restore_wh[1], 1024);
}

// Each row's values are printed as one whole line: another thread printing meanwhile never
// lands inside it.
TEST_F(Globals, ValueLinesStayWholeWhileOthersPrint) {
  std::string body = globalsRow(1, "gv_gl", "window_size_xy", "ii", "960,540") +
                     globalsRow(2, "gv_gl", "background_rgba", "ffff", "0.1,0.2,0.3,1") +
                     globalsRow(3, "gv_git", "repo", "s", "someone/thing");
  writeFile(file(), std::string(kGlobalsHeader) + body);
  vt::TermCapture cap;
  // Written by this thread and read by the other, hence atomic. The thread holds it and the
  // capture's lifetime matters to it too, so it is joined before either goes out of scope.
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop.load()) gvTermWrite("another thread\n");
  });
  // EXPECT and not ASSERT: an early return would skip the join, and destroying a thread that is
  // still joinable ends the program.
  for (int i = 0; i < 300; i++) EXPECT_TRUE(gvReadMapFile(file().c_str(), d));
  // Stop and join come before the text is examined, so no more lines arrive while it is being
  // split.
  stop = true;
  other.join();
  int values = 0;
  for (const std::string& line : vt::splitLines(cap.text())) {
    if (line == "another thread") continue;
    // Whole lines of the other thread were passed over above, so its text found here means that it
    // landed inside one of the reader's lines.
    EXPECT_EQ(line.find("another thread"), std::string::npos) << line;
    // Each comparison adds 0 or 1. Three value lines a read over 300 reads make the 900 expected
    // below, so a line that was split or lost is noticed too.
    values += line == " 960 540" || line == " 0.100000 0.200000 0.300000 1.000000" || line == " someone/thing";
  }
  EXPECT_EQ(values, 900);
}
