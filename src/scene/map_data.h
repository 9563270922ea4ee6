// Scene storage of the global record: roots, id tables and the active-node pointers.
// Each field's comment starts with its lifetime: (run) lives for the process, (scene) returns
// to its start value in gvSceneReset, (frame) is rebuilt every frame. The scene fields are those
// of GVmapScene, which the reset assigns fresh; the tables live for the run, what they hold is
// scene.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/constants.h"
#include "core/forkjoin.h"
#include "scene/walkstack.h"

struct GVnode;
struct GVmapDesc;
struct GVdata;
struct GVnodePool;
struct GVrecordTag;
struct GVupdateHot;
struct GVupdateLimit;
struct GVtextBox;

// Calls from the scene into subsystems built on top of it. Each is optional: a null entry
// means that subsystem is not there (headless runs, tests). Set once at start-up.
struct GVsceneHooks {  // (run) wired once by gvWireHooks
  void (*setNodeTag)(GVnode* node, GVdata* data) = nullptr;    // at creation: the node's text tag
  void (*cameraUpdate)(GVnode* cam, GVdata* data) = nullptr;   // per frame, unfrozen cameras (null: gvCameraStep)
  void (*regionTest)(GVnode* node, GVdata* data) = nullptr;    // per frame and pin while the Select tool is on
  void (*dragEdit)(GVnode* node, GVdata* data) = nullptr;      // per frame, selected or active pins and links
  void (*updateDone)(GVdata* data) = nullptr;                  // after the update pass (region tool flag)
  void (*nodeReleased)(GVnode* node, GVdata* data) = nullptr;  // before a node is freed (channel subscriptions)
  GVtextBox* (*newTag)() = nullptr;  // a blank text tag; any thread (loaders make them for the nodes they build)
};

// An atomic flag that a scene record can be assigned over: std::atomic itself cannot be copied.
// Assignment stores the other's value; readers on other threads see an ordinary atomic.
struct GVsceneFlag : std::atomic<bool> {
  using std::atomic<bool>::operator=;
  constexpr GVsceneFlag(bool v = false) noexcept : std::atomic<bool>(v) {}
  GVsceneFlag(const GVsceneFlag& o) noexcept : std::atomic<bool>(o.load()) {}
  GVsceneFlag& operator=(const GVsceneFlag& o) noexcept {
    store(o.load());
    return *this;
  }
};

// The map's scene fields, each with its start value here and nowhere else: gvSceneReset assigns
// a fresh record over them. The id map's and the tag list's counts are cleared with their tables
// first (gvMapSortClear, gvTagListClear), which need the old counts.
struct GVmapScene {
  int orphanCount = 0;                // id-map rows still waiting for a parent
  int linkOrphanCount = 0;            // of them, links
  int rowCount = 0;                   // node-table rows handed to gvMapNodeFromRow in this load
  int fileIdMax = 0;                  // highest stored id entered in fileIdTable (written by gvMapSortAdd only)
  GVsceneFlag nodesReady{false};      // loader -> tag loader hand-shake
  GVsceneFlag tagsReady{false};

  int activeRootIndex = 0;            // root-list index of the active node's tree
  GVnode* prevActive = nullptr;
  GVnode* active = nullptr;           // the root camera once the start-up scene is made
  GVnode* currentCam = nullptr;       // the root camera once the start-up scene is made
  GVnode* currentGrid = nullptr;      // the main grid once the start-up scene is made
  GVnode* currentPin = nullptr;
  GVnode* currentHudItem = nullptr;
  int currentPinRootIndex = 0;
  int selectToggle = 0;               // alternates select-all / select-none
  GVnode* linkA = nullptr;            // first end chosen with the Link tool (cleared by deletes)

  int updateListCount = 0;            // entries of updateList in use
  GVnode* updateListActive = nullptr; // the active node the list is known to hold (or need not)
  bool updateRescan = true;           // something outside the pass touched the scene
  int updateHotCount = 0;             // entries of updateHot in use
  int updateLimitCount = 0;           // entries of updateLimits in use
  int recordTagCount = 0;             // record tags in recordTags
  int sortTagCount = 0;               // and in sortTags
};

// The map: (scene) fields are those of GVmapScene; the trees and the counts that follow them
// (nodeRootCount, nodeCount) keep the start-up nodes across a reset.
struct GVmap : GVmapScene {
  // (run table, scene entries) kGVnodeRootMax entries: 0 null node, 1 camera, 2 grid, 3 HUD, 4.. data
  GVnode** roots = nullptr;
  int nodeRootCount = 0;              // (scene) roots in use
  int nodeCount = 0;                  // (scene) nodes alive, roots and children
  GVnode** nodeById = nullptr;        // (run table, scene entries) kGVnodeMax entries: id -> node or null

  // Load-time id map: stored id -> node made for it, and the rows still waiting for a parent.
  GVnode** fileIdTable = nullptr;     // (run table, scene entries) kGVnodeMax entries
  int* orphanIds = nullptr;           // (run table, scene entries) kGVnodeMax stored ids
  int* orphanParentIds = nullptr;     // (run table, scene entries) kGVnodeMax stored parent ids

  // Scene-owned state (scene/), released by gvSceneFree.
  int nodeIdCounter = 0;              // (run) last id handed out; ids are never reused, never reset
  GVsceneHooks hooks;                 // (run) wired once by gvWireHooks
  GVnodePool* nodePool = nullptr;     // (run) node storage, grown by chunks
  GVwalkStack walkStack;              // (run) explicit stack of the update pass, grown to the deepest tree
  GVwalkStack stillWalks[kGVforkJoinMax];        // (run) each fork-join part's walk of still trees; part k's thread only
  std::vector<int> stillLeft[kGVforkJoinMax];    // (frame) the roots a part leaves to the ordered walk; capacity run
  // The nodes that can change in a frame, gathered by the last full update pass (see update.cpp):
  // those updated on the main thread in order, and the packed ones, updated on several threads.
  GVnode** updateList = nullptr;      // (run) grown as needed
  int updateListMax = 0;              // (run) -1: a list could not grow, the next pass is a full one
  long long updateGathers = 0;        // (run) full passes so far: tests and benchmarks count them
  signed char updateAll = -1;         // (run) 1: a full pass every frame (VESK_UPDATE_ALL=1); -1 unread
  GVupdateHot* updateHot = nullptr;   // (run) the packed nodes with their rates, grown as needed
  int updateHotMax = 0;               // (run)
  GVupdateLimit* updateLimits = nullptr;  // (run) limits of packed nodes that have any
  int updateLimitMax = 0;             // (run)
  int updateThreads = 0;              // (run) threads of the packed pass, main included; 0: VESK_UPDATE_THREADS or all
  int updateChunk = 0;                // (run) packed nodes a thread takes at a time; 0: the default
  int* orphanNodeIds = nullptr;       // (run table, scene entries) kGVnodeMax: real id of each orphan entry's node
  GVrecordTag** recordTags = nullptr; // (run table, scene entries) kGVtagMax: record tags loaded with tables
  GVrecordTag** sortTags = nullptr;   // (run table, scene entries) kGVtagMax: the same tags, in the same slots
  int* recordTagHash = nullptr;       // (run table, scene entries) (table_id, record_id) -> slot + 1

  const GVmapDesc* descIndex[kGVdescIndexMax] = {};  // (run) descriptor tables by table code

  char hintText[30] = "Press Enter and type help";  // (run) the status line a new window shows
};
