// The spine without a window: frame pacing, the frame limit and start-up stages 1 and 2.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/app.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/os.h"
#include "core/record.h"
#include "ctrl/commands.h"
#include "io/tagfile.h"
#include "render/hud.h"
#include "render/render.h"
#include "scene/map.h"
#include "test_support.h"

TEST(FramePacing, SleepsTheRestOfThePeriodTruncated) {
  const double period = 1.0 / 60.0;
  struct Case { double elapsed; int ms; } cases[] = {
      {0.005, 11},     // 16.67 - 5 = 11.67 -> 11
      {0.020, 0},      // late: no sleep, no catching up
      {0.0, 16},
      {period, 0},     // exactly on time
      {0.0166, 0},     // 0.067 ms left truncates to 0
      {-0.001, 17},    // clock read before the frame time
  };
  for (const Case& c : cases) EXPECT_EQ(gvPaceSleepMs(c.elapsed, period), c.ms) << c.elapsed;
  EXPECT_EQ(gvPaceSleepMs(0.005, 1.0 / 30.0), 28);
}

TEST(FrameLimit, ParsesCountsAndRefusesJunk) {
  vt::TermCapture cap;
  EXPECT_EQ(gvFrameLimitFrom(nullptr), 0);
  EXPECT_EQ(gvFrameLimitFrom(""), 0);
  EXPECT_EQ(gvFrameLimitFrom("60"), 60);
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(gvFrameLimitFrom("sixty"), 0);
  EXPECT_EQ(gvFrameLimitFrom("-5"), 0);
  EXPECT_EQ(gvFrameLimitFrom("12x"), 0);
  EXPECT_NE(cap.text().find("warn 4217"), std::string::npos);
}

// Both numeric settings go through one parser: the same rules, each with its own warning.
TEST(FrameLimit, TheScreenshotFrameFollowsTheSameRules) {
  vt::TermCapture cap;
  EXPECT_EQ(gvScreenshotAtFrom(nullptr), 0);
  EXPECT_EQ(gvScreenshotAtFrom("20"), 20);
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(gvScreenshotAtFrom("-1"), 0);
  EXPECT_EQ(gvScreenshotAtFrom("99999999999999999999"), 0);  // out of range
  EXPECT_EQ(cap.text(),
            "warn 4229 - VESK_SCREENSHOT_AT is not a frame number: -1\n"
            "warn 4229 - VESK_SCREENSHOT_AT is not a frame number: 99999999999999999999\n");
}

class Startup : public ::testing::Test {
 protected:
  void TearDown() override {
    if (data) {
      gvShutdown(data);  // as the program ends: what the subsystems bound (libcurl) is released
      gvosFree(data->io.os);
      gvRecordFree(data);
    }
    unsetenv("VESK_FRAMES");
  }
  GVdata* data = nullptr;
};

TEST_F(Startup, StagesOneAndTwoPrintTheStartLinesInOrder) {
  setenv("VESK_FRAMES", "42", 1);
  vt::TermCapture cap;
  char prog[] = "vesk";
  char* argv[] = {prog, nullptr};
  data = gvAppInit(1, argv);
  ASSERT_NE(data, nullptr);
  gvSubsystemsInit(data);
  auto lines = vt::splitLines(cap.text());
  int v = vt::findLine(lines, "Vesk v0.208.1");
  int s = vt::findLine(lines, "Starting...", v);
  int k = vt::findLine(lines, "kGVnodeMax: 4002200", s);
  int j = vt::findLine(lines, "Init JANNSON", k);
  int c = vt::findLine(lines, "Init CURL", j);
  int g = vt::findLine(lines, "Init GitHub", c);
  EXPECT_EQ(v, 0);
  EXPECT_GT(s, v);
  EXPECT_GT(k, s);
  EXPECT_GT(j, k);
  EXPECT_GT(c, j);
  EXPECT_GT(g, c);

  // The record is reached through the data reference; start-up messages stayed off the console.
  EXPECT_EQ(gvDataRef, data);
  EXPECT_TRUE(data->ctrl.consoleOnly.load());
  EXPECT_EQ(data->io.msg.index, 0);
  EXPECT_EQ(data->io.timing.frameLimit, 42);
  EXPECT_GT(data->io.timing.startTime, 0.0);
  EXPECT_EQ(data->io.timing.startTime, data->io.timing.frameTime);
  EXPECT_DOUBLE_EQ(data->io.timing.targetPeriod, 1.0 / 60.0);
  EXPECT_NE(data->io.os, nullptr);
  EXPECT_EQ(data->io.os->getTime, gvosGetTime);
  EXPECT_EQ(data->io.window.window_size_xy[0], 960);
  EXPECT_EQ(data->io.window.window_size_xy[1], 540);
  EXPECT_STREQ(data->io.window.appName, "Vesk");
  EXPECT_STREQ(data->map.hintText, "Press Enter and type help");
  EXPECT_STREQ(data->io.osc.txAddress, "127.0.0.1");
  EXPECT_EQ(data->ctrl.navSlow, 0.05f);
  EXPECT_EQ(data->ctrl.navFast, 0.5f);

  // Every start-up table exists and is addressable to its last entry by its element type.
  ASSERT_NE(data->map.roots, nullptr);
  ASSERT_NE(data->map.nodeById, nullptr);
  ASSERT_NE(data->map.fileIdTable, nullptr);
  ASSERT_NE(data->map.orphanIds, nullptr);
  ASSERT_NE(data->map.orphanParentIds, nullptr);
  ASSERT_NE(data->io.links.linkQue, nullptr);
  EXPECT_EQ(data->map.nodeById[kGVnodeMax - 1], nullptr);
  EXPECT_EQ(data->map.fileIdTable[kGVnodeMax - 1], nullptr);
  EXPECT_EQ(data->map.roots[kGVnodeRootMax - 1], nullptr);
  EXPECT_EQ(data->io.links.linkPreQue[kGVlinkQueMax - 1], nullptr);
  EXPECT_EQ(data->map.orphanIds[kGVnodeMax - 1], 0);
}

TEST_F(Startup, UpdateFrameResetsTheLimitersAndDrainsTheQueue) {
  vt::TermCapture cap;
  char prog[] = "vesk";
  char* argv[] = {prog, nullptr};
  data = gvAppInit(1, argv);
  ASSERT_NE(data, nullptr);
  data->io.cmdNodeCount = 9;
  data->io.deleteMsgCount = 3;
  data->io.timing.frameTime = 10.25;
  static bool ran;
  ran = false;
  data->io.mainHandlers.dbResult = [](GVdata*, GVdbResultEvent&) { ran = true; };
  gvPostDbResult(data, GVdbResultEvent{});
  gvUpdateFrame(data);
  EXPECT_TRUE(ran);
  EXPECT_EQ(data->io.cmdNodeCount, 0);
  EXPECT_EQ(data->io.deleteMsgCount, 0);
  EXPECT_TRUE(data->io.timing.blinkPhase);
  data->io.timing.frameTime = 10.75;
  gvUpdateFrame(data);
  EXPECT_FALSE(data->io.timing.blinkPhase);
}

// The HUD is built before the globals file is read; a tool chosen there is the tool in force,
// so its name is the tool line while its button is lit.
TEST_F(Startup, AToolFromTheGlobalsFileIsTheHudToolLine) {
  vt::TermCapture cap;
  char prog[] = "vesk";
  char* argv[] = {prog, nullptr};
  data = gvAppInit(1, argv);
  ASSERT_NE(data, nullptr);
  std::string dir = vt::tempDir("globals-tool");
  snprintf(data->io.files.csvPath, sizeof data->io.files.csvPath, "%s/", dir.c_str());
  std::ofstream(dir + "/veskglobals.csv", std::ios::binary)
      << "gv_globals_id,map_path,item_id,element,type,permisions,name,desc,value\r\n"
         "8,\"gv_mouse\",1,\"tool\",\"i\",0,\"\",\"\",\"6\"\r\n";
  gvSubsystemsInit(data);
  ASSERT_EQ(data->io.mouse.tool, 6);
  gvUpdateHudPanels(data);
  GVnode* line = gvHudItem(data, 11);
  ASSERT_TRUE(line && line->tag);
  EXPECT_STREQ(line->tag->text, "tool: Rotate   ");
  GVnode* button = gvHudItem(data, 12 + 6);  // items 13..25 are the buttons of tools 1..13
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(memcmp(button->color, kGVhudHighlight, 4), 0);
  EXPECT_NE(cap.text().find("tool: Rotate"), std::string::npos);  // switching tools says so
  std::string rm = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
}

// Start-up wires every upward call whose subsystem exists; a hook left out is a feature that
// silently does nothing (a load whose rows never reach the scene, a tag that is never made).
TEST_F(Startup, StartUpWiresEveryHookOfTheAreasThatExist) {
  vt::TermCapture cap;
  char prog[] = "vesk";
  char* argv[] = {prog, nullptr};
  data = gvAppInit(1, argv);
  ASSERT_NE(data, nullptr);
  const GVsceneHooks& s = data->map.hooks;
  const GVioHooks& f = data->io.files.hooks;
  const GVmainHandlers& q = data->io.mainHandlers;
  struct Hook { const char* name; bool set; } hooks[] = {
      {"setNodeTag", s.setNodeTag != nullptr},
      {"cameraUpdate", s.cameraUpdate != nullptr},
      {"regionTest", s.regionTest != nullptr},
      {"dragEdit", s.dragEdit != nullptr},
      {"updateDone", s.updateDone != nullptr},
      {"nodeReleased", s.nodeReleased != nullptr},
      {"channelSubscribe", f.channelSubscribe != nullptr},
      {"syncTags", f.syncTags != nullptr},
      {"nodeTagText", f.nodeTagText != nullptr},
      {"command", f.command != nullptr},
      {"toolText", f.toolText != nullptr},
      {"windowPlace", f.windowPlace != nullptr},
      {"textureRow", f.textureRow != nullptr},
      {"textureSyncAdd", f.textureSyncAdd != nullptr},
      {"textureSlot", f.textureSlot != nullptr},
      {"tableLoaded", f.tableLoaded != nullptr},
      {"imageOpen", f.imageOpen != nullptr},
      {"thumbnailRequest", f.thumbnailRequest != nullptr},
      {"modelRow", f.modelRow != nullptr},
      {"modelGeometry", f.modelGeometry != nullptr},
      {"geometrySyncAdd", f.geometrySyncAdd != nullptr},
      {"modelSlot", f.modelSlot != nullptr},
      {"toggleFullscreen", data->ctrl.hooks.toggleFullscreen != nullptr},
      {"gitviz loadImage", data->io.gitviz.hooks.loadImage != nullptr},
      {"main command", q.command != nullptr},
      {"main key", q.key != nullptr},
      {"main nodeBatch", q.nodeBatch != nullptr},
      {"main tagBatch", q.tagBatch != nullptr},
      {"main loadStep", q.loadStep != nullptr},
      {"main osc", q.osc != nullptr},
  };
  for (const Hook& h : hooks) EXPECT_TRUE(h.set) << h.name << " is not wired";
  // Every kind of event the workers hand over has its one handler.
  ASSERT_GT(gvMainEventKinds(), 0);
  for (int k = 0; k < gvMainEventKinds(); k++)
    EXPECT_TRUE(gvMainHandlerSet(q, k)) << "the " << gvMainEventName(k) << " event has no handler";
}

// Without the areas above them (headless tools, a window not made yet) the file and control
// code say what they could not do instead of doing nothing.
TEST_F(Startup, UnwiredHooksAreReportedNotSkippedSilently) {
  data = gvRecordNew();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(gvMapInit(data), 0);
  gvDataRef = data;
  data->io.os = nullptr;
  data->ctrl.consoleOnly = true;
  data->ctrl.ready = true;
  vt::TermCapture cap;
  gvApplyTextureRows(data, {"1,0,\"a.png\",\"usr/global/images\""});
  gvCtrlCommandMods(kGVcmdFullscreen, 0, data);
  data->ctrl.ready = false;
  std::string out = cap.text();
  EXPECT_NE(out.find("warn 4982 - no textures reader, 1 rows not read"), std::string::npos) << out;
  EXPECT_NE(out.find("warn 4336 - no window to make full screen"), std::string::npos) << out;
}
