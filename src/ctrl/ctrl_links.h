// What the commands call in the subsystems built on top of control: channels, the console, the
// database, the visualizers, the record launcher, tool texts and models. Control reaches them
// only through these entries, each a thin call into its subsystem (noted beside it).
#pragma once

struct GVdata;
struct GVnode;

// Channels.
bool gvCtrlChannelLoadSet(GVdata* data);                    // gvChLoadSet
bool gvCtrlChannelSaveMap(GVdata* data, const char* path);  // gvSaveChMap
// Toggles the pause and restarts the channel clock at the current time; the new state out.
bool gvCtrlChannelPause(GVdata* data, int* pausedOut);
// gvChUnmapNode on the node's bounds, then unless frozen ch_input_id = gvChGetChannelAfter
// (direction > 0) or gvChGetChannelBefore and gvChSubscribeNode.
bool gvCtrlChannelStep(GVnode* node, int direction, GVdata* data);
bool gvCtrlChannelResubscribe(GVnode* node, GVdata* data);  // unmap, then unless frozen gvChSubscribeNode

// Console.
bool gvCtrlConsoleOpen(GVdata* data);                     // gvConsoleCmd
void gvCtrlConsoleKey(GVdata* data, int key, int type);  // gvConsoleKey: type 5 character, 7 arrow
void gvCtrlConsoleTagCommit(GVdata* data);  // picking while a tag is edited: the line into the tag
void gvCtrlConsolePrompt(GVdata* data);     // a fresh prompt (reloads the tag being edited)
// The open (kinds 1, 2, 5) and save (3, 4, 6, 7) dialogs: they never wait for the answer.
bool gvCtrlFileDialog(GVdata* data, int kind);
bool gvCtrlDialogBusy(GVdata* data);        // a dialog is up: pressed keys wait

// Database.
bool gvCtrlDbConsoleOpen(GVdata* data);    // gvdbConsoleOpen ("err 5517 - null console->menu \n")
bool gvCtrlDbSaveNew(GVdata* data);        // gvdbSaveNew
bool gvCtrlDbSaveUpdate(GVdata* data);     // gvdbSaveUpdate of the active database item
bool gvCtrlDbRequestUpdate(GVdata* data);  // gvdbRequestUpdate

// Visualizers and the record launcher.
bool gvCtrlFileViz(GVdata* data);     // "Building FileViz Directory Tree", gvFileVizWalk of the app folder, "FileViz Done!"
bool gvCtrlGitViz(GVdata* data);      // gvGitvizRequest
bool gvCtrlOpenRecord(GVdata* data);  // gvOpenRecord

// Mouse tool state and the HUD tool line, after tool, mode and selection changes: gvSetToolText.
void gvCtrlToolText(GVdata* data);

// 3D models: how many are loaded, the loaded model geometry after (dir > 0) or before a
// geometry (0: none), and the texture an imported model brings (0: none).
int gvCtrlModelCount(GVdata* data);
int gvCtrlModelStep(GVdata* data, int geometry, int dir);
int gvCtrlModelTexture(GVdata* data, int geometry);
