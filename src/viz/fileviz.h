// FileViz: a directory tree becomes a glyph tree. Worker threads list the folders side by side
// (links are not followed), build the pins and their tags in chunks and hand them over in batches
// through the main-thread queue; the main thread links each pin under its folder's pin, in the
// order of a walk of one folder after the other, shaped and coloured by its kind and tagged with
// a link to its path. The window keeps drawing while a large tree comes in.
#pragma once

#include <cstdint>

struct GVdata;
struct GVnode;

constexpr int kGVfileVizLevelMax = 28;   // folders at this branch level are listed, not entered
constexpr int kGVfileVizTitleMax = 333;  // a tag title's characters

// One directory entry as the walk hands it over.
struct GVfileVizEntry {
  const char* name = "";
  int isDirectory = 0;
  uint64_t size = 0;                     // bytes (files; folders 0)
};

// Replaces the scene with the tree of `folder` (null: the application folder). The walk runs on
// its own thread; false when it could not be started (another still running, no folder).
bool gvFileVizStart(GVdata* data, const char* folder);
// Whether a walk is in progress; asks it to stop (shutdown, a new scene).
bool gvFileVizRunning(GVdata* data);
void gvFileVizStop(GVdata* data);
// The main-thread handler of a walk's events: a batch of listed entries into the scene, or the
// walk's end.
struct GVfileVizEvent;
void gvFileVizStep(GVdata* data, GVfileVizEvent& ev);

// Main thread, at the start of each frame: the walk's batches that an earlier frame had no room
// for (each frame gives them a few tens of ms from its start).
void gvFileVizFrame(GVdata* data);

// The walk of the worker thread: lists folder (its entries become children of the entry at
// parentIndex, -1 for roots) and walks its subfolders up to the level limit. 1 when the folder
// could be listed, else 0. The walk stops at the node capacity.
struct GVfileVizJob;
int gvFileVizWalk(const char* folder, int parentIndex, int level, long* count, GVfileVizJob* job);

// The pin of one entry under parent (null: a root pin); folder is the entry's folder path.
// Main thread. Null when the scene is full.
GVnode* gvFileVizNode(const GVfileVizEntry* entry, GVdata* data, GVnode* parent, const char* folder);
// The node's tag: a link "<a href="path">name</a>", or the bare name when the link would not fit
// or the path holds a double quote. Main thread.
void gvFileVizTag(GVnode* node, const char* path, GVdata* data, uint64_t size = 0, int isDirectory = 1);
// The tag title for a path (what gvFileVizTag shows); 0, 7502 (too long) or 7503 (a quote).
int gvFileVizTitle(const char* path, char* out, int outSize);
// Whether walks started from now on list folders on parallel workers and build their pins and
// tags there (the default), or list one folder after the other and make every node on the main
// thread. Both give the same scene: the second is the reference the first is checked against.
void gvFileVizParallel(bool on);
