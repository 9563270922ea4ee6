// The one place where upward calls are wired. Calls go downward directly (ctrl into render,
// render into scene, everything into core); where a lower area must reach a higher one it
// calls a hook kept in the record, and every such hook is assigned here.
#include <cstdio>

#include "app/app.h"
#include "channel/channel.h"
#include "console/console.h"
#include "console/dbconsole.h"
#include "core/data.h"
#include "core/mainq.h"
#include "core/os.h"
#include "ctrl/commands.h"
#include "ctrl/keyboard.h"
#include "ctrl/mouse.h"
#include "db/db.h"
#include "db/dbscene.h"
#include "io/io.h"
#include "io/jsonrows.h"
#include "io/mapdesc.h"
#include "io/tablerows.h"
#include "net/osc.h"
#include "render/camera.h"
#include "render/fit.h"
#include "render/hud.h"
#include "render/models.h"
#include "render/render.h"
#include "render/textbox.h"
#include "render/textures.h"
#include "viz/fileviz.h"
#include "viz/gitviz.h"

// The textures file is written from the texture list, one entry a row.
static int gvTextureSlot(GVdata* data, int slot, GVtextureRow* out) {
  if (slot < 1 || slot >= kGVtextureMax) return -1;
  const GVtexEntry& e = data->io.textures.list[slot];
  if (!e.file[0]) return 0;
  out->extId = e.extId;
  out->name = e.name;
  snprintf(out->folder, sizeof out->folder, "%s", e.path);
  snprintf(out->fileName, sizeof out->fileName, "%s", e.file);
  return 1;
}

// A finished models or textures file is resolved by the next frame, on the GL thread.
static void gvTableLoaded(GVdata* data, int mapType) {
  if (mapType == kGVmapModels) data->io.models.pending = true;
  if (mapType == kGVmapTextures) data->io.textures.pending = true;
}

void gvWireHooks(GVdata* data) {
  data = gvData(data);
  if (!data) return;

  // The scene's update and creation into drawing and the tools.
  GVsceneHooks& s = data->map.hooks;
  s.setNodeTag = gvSetNodeTag;
  s.newTag = gvTextBoxNew;
  s.cameraUpdate = gvCameraUpdate;
  s.regionTest = gvRegionTest;
  s.dragEdit = [](GVnode* n, GVdata* d) { gvDragEdit(d, n); };
  s.updateDone = gvRegionFrameDone;
  s.nodeReleased = gvChNodeReleased;  // a freed node's channel fields are no longer written

  // JSON tables' rows read again (record cards, filters) by the JSON reader.
  gvTableReadersSet(kGVtableJson, gvJsonTableRow, gvJsonTableAll);

  // The file code into tags, textures, the dispatcher, the HUD and the window.
  GVioHooks& f = data->io.files.hooks;
  f.syncTags = gvSyncTags;
  f.nodeTagText = gvNodeTagText;
  f.command = [](GVdata* d, int code) { gvCtrlCommand(code, d); };  // one command path
  f.toolText = gvCtrlToolText;  // a finished load refreshes the tool line
  f.channelSubscribe = gvChSyncMap;  // a finished node load re-subscribes every node
  f.windowPlace = gvWinPlace;
  f.textureRow = [](GVdata* d, const char* row) { gvTextureNew(row, d); };
  f.textureSyncAdd = gvTextureSyncAdd;
  f.textureSlot = gvTextureSlot;
  f.tableLoaded = gvTableLoaded;
  f.imageOpen = gvLoadImage;
  f.thumbnailRequest = gvThumbnailRequest;
  f.frameNodes = gvFrameNewNodes;  // a finished load glides the camera to its nodes
  f.modelRow = gvModelRowHook;
  f.modelGeometry = gvModelGeometryHook;
  f.geometrySyncAdd = gvGeometrySyncAdd;
  f.modelSlot = gvModelSlotHook;

  // The control area into the window, the console and its file dialogs, and the database.
  GVctrlHooks& c = data->ctrl.hooks;
  c.toggleFullscreen = gvToggleFullscreen;
  c.consoleOpen = [](GVdata* d) { gvConsoleCmd(&d->io.console, d); };
  c.consoleKey = gvConsoleKey;
  c.consoleTagCommit = [](GVdata* d) { gvConsoleTagCommit(&d->io.console, d); };
  c.consolePrompt = [](GVdata* d) { gvConsolePrompt(&d->io.console, d); };
  c.fileDialog = gvFileDialogStart;
  c.dialogBusy = gvFileDialogBusy;
  c.dbConsoleOpen = gvdbConsoleOpen;
  c.dbSaveNew = gvdbSaveNew;
  c.dbSaveUpdate = gvdbSaveUpdate;
  c.dbRequestUpdate = gvdbRequestUpdate;

  // GitViz into the textures: the avatars it fetched are worn.
  data->io.gitviz.hooks.loadImage = gvLoadImage;

  // What applies each kind of event the worker threads hand to the main thread.
  GVmainHandlers& q = data->io.mainHandlers;
  q.command = [](GVdata* d, const GVcommandEvent& ev) { gvCtrlCommandMods(ev.code, ev.mods, d); };
  q.key = [](GVdata* d, const GVkeyEvent& ev) { gvKeyReleaseApply(d, ev.number, ev.ticket); };
  q.nodeBatch = gvLoaderNodeBatch;
  q.tagBatch = gvLoaderTagBatch;
  q.loadStep = gvLoaderStep;
  q.osc = gvOscReceived;
  q.gitvizProgress = gvGitvizProgress;
  q.gitviz = gvGitvizResult;
  q.dbResult = gvdbResult;
  q.dialog = gvFileDialogAnswer;
  q.track = gvChTrackEvent;
  q.fileViz = gvFileVizStep;

  // The OS layer's cursor into freeglut.
  gvosSetCursorHooks(gvWinShowCursor, gvWinSetCursorPos);
}
