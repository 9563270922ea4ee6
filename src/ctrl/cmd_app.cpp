// Application commands (codes 1..22): files, scene sets, channels, screenshots, the
// visualizers and the database.
#include <cstdio>

#include "channel/channel.h"
#include "core/data.h"
#include "core/msg.h"
#include "core/os.h"
#include "core/os_dialog.h"
#include "ctrl/commands.h"
#include "ctrl/mouse.h"
#include "io/io.h"
#include "render/render.h"
#include "render/textbox.h"
#include "scene/node.h"
#include "viz/fileviz.h"
#include "viz/gitviz.h"
#include "viz/launch.h"

// The open (kinds 1, 2, 5) and save (3, 4, 6, 7) dialogs live above control: they never wait
// for the answer.
static void gvCmdFileDialog(GVdata* data, int kind) {
  if (data->ctrl.hooks.fileDialog) data->ctrl.hooks.fileDialog(data, kind);
}

static void gvCmdSaveDialog(GVdata* data) { gvCmdFileDialog(data, kGVdialogSave); }

// Set "vesk" + local time; with Alt (the HUD's "Save Selected") only the selected nodes.
static void gvCmdSaveTimestamped(GVdata* data) {
  GVfilePaths& f = data->io.files;
  // The flag is cleared after the call with or without Alt, so the restriction to selected nodes
  // holds for a single save.
  if (gvCmdAlt(data)) f.selectedOnly = 1;
  gvFileSetCommand(data, 0, true);
  f.selectedOnly = 0;
}

static void gvCmdChannelMapFile(GVdata* data) {
  if (gvCmdShift(data)) {
    char path[kGVmaxPath + 32];
    snprintf(path, sizeof path, "%sveskchmap0001.csv", data->io.files.csvPath);
    gvSaveChMap(path, data);
  } else {
    gvChLoadSet(data);
  }
  gvCtrlToolText(data);
}

static void gvCmdDbSaveUpdate(GVdata* data) {
  GVdbItem* active = data->io.db.active;
  if (!active || !active->name[0]) {
    gvPostMsg(data, "cannot save update - No Active DB", kGVmsgLevelStatus);
    gvPostMsg(data, "LOAD, SAVE or USE a DB to make Active!", kGVmsgLevelStatus);
    return;
  }
  if (data->ctrl.hooks.dbSaveUpdate) data->ctrl.hooks.dbSaveUpdate(active, data);
}

static void gvCmdDatabaseUpdate(GVdata* data) {
  if (gvCmdShift(data)) gvCmdDbSaveUpdate(data);
  else if (data->ctrl.hooks.dbRequestUpdate) data->ctrl.hooks.dbRequestUpdate(data);
}

// A tag holding a local path opens that file (a table loads into the scene); any other record
// opens its link, web page or issue page. A GitViz node always opens its issue page.
static void gvCmdOpenRecord(GVdata* data) {
  const GVnode* n = data->map.active;
  const GVtextBox* tag = gvNodeTagBox(n, data);
  if (tag && !gvIsGitvizNode(n) && gvTitleIsPath(tag->text)) gvOpenRecordFile(data);
  else gvOpenRecord(data);
}

void gvCmdApp(int code, GVdata* data) {
  data = gvData(data);
  switch (code) {
    case kGVcmdFileOpenDialog:
      gvCmdFileDialog(data, kGVdialogOpen);  // the answer posts "Open: %s"
      break;
    case kGVcmdFileLoadDialog:
      gvCmdFileDialog(data, kGVdialogOpenLoad);  // the answer is loaded on the frame it arrives
      break;
    case kGVcmdFileSaveDialog:
    case kGVcmdFileSaveDialog2:
    case kGVcmdSaveDialog:
      gvCmdSaveDialog(data);
      break;
    case kGVcmdSaveTimestamped:
      gvCmdSaveTimestamped(data);
      break;
    case kGVcmdChannelMap:
      gvCmdChannelMapFile(data);
      break;
    case kGVcmdScreenshot:
      gvScreenshotRequest(data);
      break;
    case kGVcmdSet1:
    case kGVcmdSet2:
    case kGVcmdSet3:
      gvFileSetCommand(data, code - kGVcmdSet1 + 1, gvCmdShift(data));
      break;
    case kGVcmdSelectAllHint:
      gvPostMsg(data, "Oops... Select ALL now '~' Tilda key", kGVmsgLevelStatus);
      break;
    case kGVcmdFileViz:
      gvFileVizStart(data, nullptr);
      break;
    case kGVcmdGitViz:
      gvGitvizRequest(data);
      break;
    case kGVcmdWebViz:
      gvPostMsg(data, "WebViz not yet implemented", kGVmsgLevelStatus);
      break;
    case kGVcmdOpenRecord:
      gvCmdOpenRecord(data);
      break;
    case kGVcmdDatabase:
      if (gvCmdAlt(data)) gvCmdDatabaseUpdate(data);
      else if (gvCmdShift(data)) {
        if (data->ctrl.hooks.dbSaveNew) data->ctrl.hooks.dbSaveNew(data);
      } else if (data->ctrl.hooks.dbConsoleOpen) {
        data->ctrl.hooks.dbConsoleOpen(data);
      }
      break;
    case kGVcmdDatabaseUpdate:
      gvCmdDatabaseUpdate(data);
      break;
    default:  // 18, 19: nothing
      break;
  }
}
