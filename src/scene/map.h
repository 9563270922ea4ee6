// The scene's tables in the record (root list, node-by-id, id map) and the scene reset.
#pragma once

struct GVdata;
struct GVnode;

// Allocates and zeroes the scene tables (root list, node-by-id, id map). Returns 0 on success
// or the number of the failing allocation's message (the caller ends the process).
int gvMapInit(GVdata* data);
// Releases the scene tables.
void gvMapFree(GVdata* data);

// Replaces the scene by the start-up one: every node but the null node, the camera root with
// its three preset cameras, the main grid and the HUD tree is released, and every scene field
// (the list beside GVdata) returns to its start value. Every path that replaces the whole scene
// calls it. Refused (false, with a posted line) while a file is loading. "del all" keeps the
// whole trees of the start-up roots (cameras and grids the user hung on them) and resets the rest.
enum GVsceneKeep : int {
  kGVsceneKeepStartUp = 0,     // the start-up nodes only
  kGVsceneKeepStartTrees = 1,  // everything under the null, camera, grid and HUD roots
};
bool gvSceneReset(GVdata* data, GVsceneKeep keep = kGVsceneKeepStartUp);
// True, with the line gvSceneReset posts when it refuses, while a file is loading: for a path
// that must know before it starts to take the scene apart.
bool gvSceneBusy(GVdata* data);
// The selection region's start value: hidden, empty, no id.
void gvRegionNodeInit(GVnode* region);
