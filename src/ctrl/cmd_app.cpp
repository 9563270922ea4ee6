// Application commands (codes 1..22): files, scene sets, channels, screenshots, the
// visualizers and the database.
#include <cstdio>

#include "core/data.h"
#include "core/msg.h"
#include "core/os.h"
#include "ctrl/commands.h"
#include "ctrl/ctrl_links.h"
#include "io/io.h"
#include "render/render.h"

static void gvCmdSaveDialog(GVdata* data) { gvCtrlFileDialog(data, 3); }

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
  // Shift writes the map to a fixed name in the CSV folder; without it a set is loaded. The tool
  // text is refreshed either way.
  if (gvCmdShift(data)) {
    // The 32 extra bytes take the 17-character file name and its terminator; snprintf cuts
    // whatever does not fit.
    char path[kGVmaxPath + 32];
    snprintf(path, sizeof path, "%sveskchmap0001.csv", data->io.files.csvPath);
    gvCtrlChannelSaveMap(data, path);
  } else {
    gvCtrlChannelLoadSet(data);
  }
  gvCtrlToolText(data);
}

static void gvCmdDatabaseUpdate(GVdata* data) {
  if (gvCmdShift(data)) gvCtrlDbSaveUpdate(data);
  else gvCtrlDbRequestUpdate(data);
}

void gvCmdApp(int code, GVdata* data) {
  data = gvData(data);
  switch (code) {
    case kGVcmdFileOpenDialog:
      gvCtrlFileDialog(data, 1);  // the answer posts "Open: %s"
      break;
    case kGVcmdFileLoadDialog:
      gvCtrlFileDialog(data, 2);  // the answer is loaded on the frame it arrives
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
      // The subtraction turns the three codes into set numbers 1, 2 and 3, so the codes must stay
      // consecutive. Shift passes the same true that the timestamped save passes for set 0.
      gvFileSetCommand(data, code - kGVcmdSet1 + 1, gvCmdShift(data));
      break;
    case kGVcmdSelectAllHint:
      gvPostMsg(data, "Oops... Select ALL now '~' Tilda key", kGVmsgLevelStatus);
      break;
    case kGVcmdFileViz:
      gvCtrlFileViz(data);
      break;
    case kGVcmdGitViz:
      gvCtrlGitViz(data);
      break;
    case kGVcmdWebViz:
      gvPostMsg(data, "WebViz not yet implemented", kGVmsgLevelStatus);
      break;
    case kGVcmdOpenRecord:
      gvCtrlOpenRecord(data);
      break;
    case kGVcmdDatabase:
      // Alt is tested before Shift, so Alt with Shift lands in gvCmdDatabaseUpdate, which reads
      // Shift again and saves the update instead of requesting one.
      if (gvCmdAlt(data)) gvCmdDatabaseUpdate(data);
      else if (gvCmdShift(data)) gvCtrlDbSaveNew(data);
      else gvCtrlDbConsoleOpen(data);
      break;
    case kGVcmdDatabaseUpdate:
      gvCmdDatabaseUpdate(data);
      break;
    default:  // 18, 19: nothing
      break;
  }
}
