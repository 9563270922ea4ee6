// [SECTION] Entry points of the subsystems the commands reach. Each one that is not built yet
// says so on the console instead of leaving its key dead without a word.
#include "ctrl/ctrl_links.h"

#include "console/console.h"
#include "core/data.h"
#include "core/msg.h"
#include "ctrl/mouse.h"

static bool gvCtrlNotYet(GVdata* data, const char* what) {
  gvPostMsgf(data, kGVmsgLevelStatus, "warn 6270 - %s not available yet", what);
  return false;
}

bool gvCtrlChannelLoadSet(GVdata* data) { return gvCtrlNotYet(data, "channel sets"); }

bool gvCtrlChannelSaveMap(GVdata* data, const char* path) {
  (void)path;
  return gvCtrlNotYet(data, "saving channel maps");
}

bool gvCtrlChannelPause(GVdata* data, int* pausedOut) {
  (void)pausedOut;
  return gvCtrlNotYet(data, "channel playback");
}

bool gvCtrlChannelStep(GVnode* node, int direction, GVdata* data) {
  (void)node;
  (void)direction;
  return gvCtrlNotYet(data, "channels");
}

bool gvCtrlChannelResubscribe(GVnode* node, GVdata* data) {
  (void)node;
  (void)data;
  return false;  // nothing is subscribed while channels are missing: nothing to redo
}

bool gvCtrlConsoleOpen(GVdata* data) {
  data = gvData(data);
  gvConsoleCmd(&data->io.console, data);
  return true;
}

void gvCtrlConsoleKey(GVdata* data, int key, int type) { gvConsoleKey(data, key, type); }

void gvCtrlConsoleTagCommit(GVdata* data) {
  data = gvData(data);
  if (data->io.console.mode == kGVconsoleModeTagEdit) gvConsoleTagCommit(&data->io.console, data);
}

void gvCtrlConsolePrompt(GVdata* data) {
  data = gvData(data);
  gvConsolePrompt(&data->io.console, data);
}

bool gvCtrlFileDialog(GVdata* data, int kind) { return gvFileDialogStart(data, kind); }
bool gvCtrlDialogBusy(GVdata* data) { return gvFileDialogBusy(data); }

bool gvCtrlDbConsoleOpen(GVdata* data) { return gvCtrlNotYet(data, "the database console"); }
bool gvCtrlDbSaveNew(GVdata* data) { return gvCtrlNotYet(data, "database saving"); }
bool gvCtrlDbSaveUpdate(GVdata* data) { return gvCtrlNotYet(data, "database updates"); }
bool gvCtrlDbRequestUpdate(GVdata* data) { return gvCtrlNotYet(data, "database updates"); }

bool gvCtrlFileViz(GVdata* data) { return gvCtrlNotYet(data, "FileViz"); }
bool gvCtrlGitViz(GVdata* data) { return gvCtrlNotYet(data, "GitViz"); }
bool gvCtrlOpenRecord(GVdata* data) { return gvCtrlNotYet(data, "opening records"); }

// The HUD tool line follows the tool; its help lines are posted only when the tool really changed,
// so that navigating from node to node does not repeat them.
void gvCtrlToolText(GVdata* data) {
  data = gvData(data);
  GVmouse& m = data->io.mouse;
  if (m.tool == m.toolAnnounced) return;
  m.toolAnnounced = m.tool;
  gvSetToolText(nullptr, data);
}

int gvCtrlModelCount(GVdata* data) {
  (void)data;
  return 0;
}

int gvCtrlModelTexture(GVdata* data, int geometry) {
  (void)data;
  (void)geometry;
  return 0;
}
