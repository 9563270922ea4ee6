// View and application commands: the flags they set and the lines they post.
#include <cstdio>
#include <cstdlib>

#include "channel/channel.h"
#include "ctrl_fixture.h"
#include "io/io.h"

using CtrlView = CtrlTest;

// The first press must give white, so this relies on the fixture's record not starting out white.
// Each component of background_rgba is compared, so white sets them all to 1 and black clears them
// all to 0.
TEST_F(CtrlView, BackgroundTogglesWhiteAndBlack) {
  EXPECT_EQ(run1(kGVcmdBackground), "Background White");
  for (float c : d->io.window.background_rgba) EXPECT_EQ(c, 1.0f);
  EXPECT_EQ(run1(kGVcmdBackground), "Background Black");
  for (float c : d->io.window.background_rgba) EXPECT_EQ(c, 0.0f);
}

TEST_F(CtrlView, AlphaModeCyclesThroughItsNames) {
  // The start is fixed at 0 so the table can list the presses in order: 1, 2, 3, then back to 0.
  d->io.window.alpha_mode = 0;
  const char* expected[] = {"alpha mode: 1 Transparency Subtractive", "alpha mode: 2 Transparency Additive",
                            "alpha mode: 3 Transparency Dark", "alpha mode: 0 Transparency OFF"};
  for (const char* e : expected) EXPECT_EQ(run1(kGVcmdAlphaMode), e);
}

TEST_F(CtrlView, NormalizeAndShadeModelCycle) {
  // Starting at 1, the presses go 1 to 2 and 2 to 0, and the third leaves 0 again. The posted text
  // tells only enabled from disabled, so the field itself is read after the first two.
  d->io.window.normalize = 1;
  EXPECT_EQ(run1(kGVcmdNormalize), "Enable Normalize: rescale normals");
  EXPECT_EQ(d->io.window.normalize, 2);
  EXPECT_EQ(run1(kGVcmdNormalize), "Disable Normalize: no rescaling");
  EXPECT_EQ(d->io.window.normalize, 0);
  EXPECT_EQ(run1(kGVcmdNormalize), "Enable Normalize: rescale normals");
  d->io.window.shading = 1;
  EXPECT_EQ(run1(kGVcmdShadeModel), "shader mode: 2");
  EXPECT_EQ(run1(kGVcmdShadeModel), "shader mode: 1");
}

TEST_F(CtrlView, SubsampleDoublesHalvesAndStaysWithinItsRange) {
  GVwindow& w = d->io.window;
  // From 1, a plain press doubles to 2 and Shift halves back to 1. A second Shift stays at 1,
  // because halving again must not reach 0.
  w.subsample = 1;
  EXPECT_EQ(run1(kGVcmdSubsample), "subsample nodes: 2");
  EXPECT_EQ(run1(kGVcmdSubsample, kGVmodShift), "subsample nodes: 1");
  EXPECT_EQ(run1(kGVcmdSubsample, kGVmodShift), "subsample nodes: 1");
  w.subsample = 4096;
  EXPECT_EQ(run1(kGVcmdSubsample), "subsample nodes: 4096");
  // 3000 is not a power of two: doubled it would be 6000, so the result is cut to the upper limit
  // of 4096.
  w.subsample = 3000;
  EXPECT_EQ(run1(kGVcmdSubsample), "subsample nodes: 4096");
}

TEST_F(CtrlView, HudLevelWrapsFromFiveToZero) {
  d->io.console.level = 4;
  run(kGVcmdHudLevel);
  EXPECT_EQ(d->io.console.level, 5);
  run(kGVcmdHudLevel);
  EXPECT_EQ(d->io.console.level, 0);
}

TEST_F(CtrlView, ConsoleOpensTheCommandConsoleAndChannelPauseToggles) {
  std::string banner = run1(kGVcmdConsole);
  EXPECT_EQ(d->io.console.mode, 1);
  // rfind with position 0 can match only at the very start, so this is a prefix test; the rest of
  // the banner may change freely.
  EXPECT_EQ(banner.rfind("+------------------------ COMMAND CONSOLE", 0), 0u) << banner;
  d->io.console.mode = 0;
  EXPECT_EQ(run1(kGVcmdChannelPause), "pause: 1|");
  EXPECT_EQ(d->io.channels.paused, 1);
  EXPECT_EQ(run1(kGVcmdChannelPause), "pause: 0|");
  EXPECT_EQ(d->io.channels.paused, 0);
}

using CtrlApp = CtrlTest;

TEST_F(CtrlApp, FixedLinesAndTheScreenshotRequest) {
  EXPECT_EQ(run1(kGVcmdSelectAllHint), "Oops... Select ALL now '~' Tilda key");
  EXPECT_EQ(run1(kGVcmdWebViz), "WebViz not yet implemented");
  EXPECT_EQ(run1(18), "");
  EXPECT_EQ(run1(19), "");
  // Reading 0 here shows that the earlier commands left the request alone, so the 1 below comes
  // from the screenshot command.
  EXPECT_EQ(d->io.window.screenshotMode, 0);
  EXPECT_EQ(run1(kGVcmdScreenshot), "");
  EXPECT_EQ(d->io.window.screenshotMode, 1);
}

// Subsystems that come later answer with a clear line, never silence.
TEST_F(CtrlApp, LaterSubsystemsPostNotAvailable) {
  struct Case {
    int code, mods;
    const char* line;
  } cases[] = {
      {kGVcmdGitViz, 0, "err 9004 - GitViz needs libcurl, which is not loaded"},  // this record binds none
  };
  // All rows share this one assertion, so the code and modifiers are streamed to tell which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(run1(c.code, c.mods), c.line) << c.code << " mods " << c.mods;
}

// The database commands without a server: each says why nothing happened; 21 opens the menu.
TEST_F(CtrlApp, DatabaseCommandsWithoutAServerSayWhy) {
  struct Case {
    int code, mods;
    const char* line;
  } cases[] = {
      {kGVcmdDatabase, kGVmodShift, "err 5507 - no database host connected"},
      {kGVcmdDatabase, kGVmodAlt, "host:    db: |cannot load update - No Active DB|LOAD, SAVE or USE a DB to make Active!"},
      {kGVcmdDatabaseUpdate, 0, "host:    db: |cannot load update - No Active DB|LOAD, SAVE or USE a DB to make Active!"},
      {kGVcmdDatabaseUpdate, kGVmodShift, "cannot save update - No Active DB|LOAD, SAVE or USE a DB to make Active!"},
  };
  // The rows run in order on one record and none of them connects a host, so the menu opened
  // afterwards is still the empty one.
  for (const Case& c : cases) EXPECT_EQ(run1(c.code, c.mods), c.line) << c.code << " mods " << c.mods;
  std::string menu = run1(kGVcmdDatabase, 0);
  EXPECT_NE(menu.find("|                         Database Command Console                            |"), std::string::npos);
  // With no databases the range reads 1 to 0: the last item is below the first when the list is
  // empty.
  EXPECT_NE(menu.find("| items   1 to 0   (of 0  ) | No Active DB - load, save or use to make ACTIVE |"), std::string::npos);
  EXPECT_EQ(d->io.console.mode.load(), kGVconsoleModeMenu);
}

// P loads the channel set (tracks file, map, re-subscription); Shift+P saves the map.
TEST_F(CtrlApp, ChannelMapCommandLoadsTheSetAndShiftSavesTheMap) {
  // The trailing slash matters, since file names are appended to this string directly, here and in
  // the expected lines.
  std::string dir = vt::tempDir("ctrlch") + "/";
  snprintf(d->io.files.csvPath, sizeof d->io.files.csvPath, "%s", dir.c_str());
  gvInitCh(d);
  {
    // Only the map file is written. The tracks file veskch0001.csv is left out on purpose, so the
    // load must warn about it first and still go on to read the map's single row.
    FILE* f = fopen((dir + "veskchmap0001.csv").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id\r\n1,2,0,hide,0,0,1\r\n", f);
    fclose(f);
  }
  auto loaded = run(kGVcmdChannelMap);
  // Stops here if too few lines came back, since the next checks index into the list.
  ASSERT_GE(loaded.size(), 3u);
  EXPECT_EQ(loaded[0], "warn 7888 - could not open file: " + dir + "veskch0001.csv");
  EXPECT_EQ(loaded[1], "gvLoadChMap " + dir + "veskchmap0001.csv");
  EXPECT_EQ(d->io.channels.map.count, 1);
  // With the map file removed, the one opened further down can only have been written by the Shift
  // command.
  remove((dir + "veskchmap0001.csv").c_str());
  auto saved = run(kGVcmdChannelMap, kGVmodShift);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved[0], "Saved " + dir + "veskchmap0001.csv");
  FILE* f = fopen((dir + "veskchmap0001.csv").c_str(), "r");
  EXPECT_NE(f, nullptr);
  if (f) fclose(f);
  // The channel side opened by gvInitCh is shut down before its directory is deleted.
  gvChShutdown(d);
  std::string rm = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
}

// The set keys reach the scene sets: Shift saves "vesk000N", a plain key loads it.
TEST_F(CtrlApp, SetCommandsSaveAndLoadTheirSet) {
  std::string dir = vt::tempDir("ctrlsets") + "/";
  snprintf(d->io.files.csvPath, sizeof d->io.files.csvPath, "%s", dir.c_str());
  // Both paths point to the same temporary directory, so neither saving nor loading a set touches
  // files elsewhere.
  snprintf(d->io.files.appPath, sizeof d->io.files.appPath, "%s", dir.c_str());
  activate(root());
  run(kGVcmdSet2, kGVmodShift);
  std::string table = dir + "vesk0002node.csv";
  FILE* f = fopen(table.c_str(), "r");
  EXPECT_NE(f, nullptr) << table;
  if (f) fclose(f);
  std::vector<std::string> loaded;
  {
    // The command is called directly instead of through run, because gvFilesShutdown has to come
    // between the command and the end of the capture. The queue is flushed first, so lines already
    // posted are in the text too.
    vt::TermCapture cap;
    gvCtrlCommandMods(kGVcmdSet3, 0, d);
    gvFlushMsgQueue(d);
    gvFilesShutdown(d);  // the loaders of the missing files end (and print) before the capture goes
    loaded = vt::splitLines(cap.text());
  }
  ASSERT_FALSE(loaded.empty());
  // No set 3 was ever saved here, so only the start of the first line is checked: it shows that
  // the key chose vesk0003.
  EXPECT_EQ(loaded[0].rfind("Loading: " + dir + "vesk0003", 0), 0u) << loaded[0];
  std::string rm = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
}
