// [SECTION] Entry points of the subsystems the commands reach: channels, the console, the
// database, the visualizers, the record launcher, tool texts and models.
#include "ctrl/ctrl_links.h"

#include "channel/channel.h"
#include "console/console.h"
#include "core/data.h"
#include "core/msg.h"
#include "ctrl/mouse.h"
#include "render/models.h"
#include "render/textbox.h"
#include "scene/node.h"
#include "db/dbscene.h"
#include "viz/fileviz.h"
#include "viz/launch.h"
#include "viz/gitviz.h"

bool gvCtrlChannelLoadSet(GVdata* data) {
  gvChLoadSet(data);
  return true;
}

bool gvCtrlChannelSaveMap(GVdata* data, const char* path) { return gvSaveChMap(path, data) == 0; }

bool gvCtrlChannelPause(GVdata* data, int* pausedOut) {
  int paused = gvChPause(data);
  if (pausedOut) *pausedOut = paused;
  return true;
}

bool gvCtrlChannelStep(GVnode* node, int direction, GVdata* data) { return gvChStepNode(node, direction, data); }

// A frozen node stays off its channel until it thaws.
bool gvCtrlChannelResubscribe(GVnode* node, GVdata* data) {
  if (!node) return false;
  gvChUnmapNodeAll(node, data);
  if (node->freeze) return false;
  gvChSubscribeNode(node, data);
  return true;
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

bool gvCtrlDbConsoleOpen(GVdata* data) {
  gvdbConsoleOpen(data);
  return true;
}

bool gvCtrlDbSaveNew(GVdata* data) {
  gvdbSaveNew(data);
  return true;
}

bool gvCtrlDbSaveUpdate(GVdata* data) {
  data = gvData(data);
  GVdbItem* active = data->io.db.active;
  if (!active || !active->name[0]) {
    gvPostMsg(data, "cannot save update - No Active DB", kGVmsgLevelStatus);
    gvPostMsg(data, "LOAD, SAVE or USE a DB to make Active!", kGVmsgLevelStatus);
    return false;
  }
  return gvdbSaveUpdate(active, data) == 0;
}

bool gvCtrlDbRequestUpdate(GVdata* data) { return gvdbRequestUpdate(data) == 0; }

bool gvCtrlFileViz(GVdata* data) { return gvFileVizStart(data, nullptr); }
bool gvCtrlGitViz(GVdata* data) { return gvGitvizRequest(data); }
// A tag holding a local path opens that file (a table loads into the scene); any other record
// opens its link, web page or issue page. A GitViz node always opens its issue page.
bool gvCtrlOpenRecord(GVdata* data) {
  data = gvData(data);
  const GVnode* n = data->map.active;
  if (n && n->tag && !gvIsGitvizNode(n) && gvTitleIsPath(n->tag->text)) return gvOpenRecordFile(data);
  gvOpenRecord(data);
  return true;
}

// The HUD tool line follows the tool; its help lines are posted only when the tool really changed,
// so that navigating from node to node does not repeat them.
void gvCtrlToolText(GVdata* data) {
  data = gvData(data);
  GVmouse& m = data->io.mouse;
  if (m.tool == m.toolAnnounced) return;
  m.toolAnnounced = m.tool;
  gvSetToolText(nullptr, data);
}

int gvCtrlModelCount(GVdata* data) { return gvModelsLoaded(data); }
int gvCtrlModelStep(GVdata* data, int geometry, int dir) { return gvModelStep(data, geometry, dir); }
int gvCtrlModelTexture(GVdata* data, int geometry) { return gvModelTexture(data, geometry); }
