// Scene storage of the global record: roots, id tables and the active-node pointers.
// Each field's comment starts with its lifetime: (run) lives for the process, (scene) returns
// to its start value in gvSceneReset, (frame) is rebuilt every frame. The tables live for the
// run; what they hold is scene.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/constants.h"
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

struct GVmap {
  // (run table, scene entries) kGVnodeRootMax entries: 0 null node, 1 camera, 2 grid, 3 HUD, 4.. data
  GVnode** roots = nullptr;
  int nodeRootCount = 0;              // (scene) roots in use
  int nodeCount = 0;                  // (scene) nodes alive, roots and children
  GVnode** nodeById = nullptr;        // (run table, scene entries) kGVnodeMax entries: id -> node or null

  // Load-time id map: stored id -> node made for it, and the rows still waiting for a parent.
  GVnode** fileIdTable = nullptr;     // (run table, scene entries) kGVnodeMax entries
  int* orphanIds = nullptr;           // (run table, scene entries) kGVnodeMax stored ids
  int* orphanParentIds = nullptr;     // (run table, scene entries) kGVnodeMax stored parent ids
  int orphanCount = 0;                // (scene)
  int linkOrphanCount = 0;            // (scene)

  std::atomic<bool> nodesReady{false};  // (scene) loader -> tag loader hand-shake
  std::atomic<bool> tagsReady{false};   // (scene)

  int activeRootIndex = 0;            // (scene) root-list index of the active node's tree
  GVnode* prevActive = nullptr;       // (scene)
  GVnode* active = nullptr;           // (scene) the root camera at start
  GVnode* currentCam = nullptr;       // (scene) the root camera at start
  GVnode* currentGrid = nullptr;      // (scene) the main grid at start
  GVnode* currentPin = nullptr;       // (scene)
  GVnode* currentHudItem = nullptr;   // (scene)
  int currentPinRootIndex = 0;        // (scene)
  int selectToggle = 0;               // (scene) alternates select-all / select-none

  // Scene-owned state (scene/), released by gvSceneFree.
  int nodeIdCounter = 0;              // (run) last id handed out; ids are never reused, never reset
  int rowCount = 0;                   // (scene) node-table rows handed to gvMapNodeFromRow in this load
  int fileIdMax = 0;                  // (scene) highest stored id entered in fileIdTable (written by gvMapSortAdd only)
  GVnode* linkA = nullptr;            // (scene) first end chosen with the Link tool (cleared by deletes)
  GVsceneHooks hooks;                 // (run) wired once by gvWireHooks
  GVnodePool* nodePool = nullptr;     // (run) node storage, grown by chunks
  GVwalkStack walkStack;              // (run) explicit stack of the update pass, grown to the deepest tree
  // The nodes that can change in a frame, gathered by the last full update pass (see update.cpp):
  // those updated on the main thread in order, and the packed ones, updated on several threads.
  GVnode** updateList = nullptr;      // (run) grown as needed
  int updateListCount = 0;            // (scene)
  int updateListMax = 0;              // (run) -1: a list could not grow, the next pass is a full one
  GVnode* updateListActive = nullptr; // (scene) the active node the list is known to hold (or need not)
  bool updateRescan = true;           // (scene) something outside the pass touched the scene
  long long updateGathers = 0;        // (run) full passes so far: tests and benchmarks count them
  signed char updateAll = -1;         // (run) 1: a full pass every frame (VESK_UPDATE_ALL=1); -1 unread
  GVupdateHot* updateHot = nullptr;   // (run) the packed nodes with their rates, grown as needed
  int updateHotCount = 0;             // (scene)
  int updateHotMax = 0;               // (run)
  GVupdateLimit* updateLimits = nullptr;  // (run) limits of packed nodes that have any
  int updateLimitCount = 0;           // (scene)
  int updateLimitMax = 0;             // (run)
  int updateThreads = 0;              // (run) threads of the packed pass, main included; 0: VESK_UPDATE_THREADS or all
  int updateChunk = 0;                // (run) packed nodes a thread takes at a time; 0: the default
  int* orphanNodeIds = nullptr;       // (run table, scene entries) kGVnodeMax: real id of each orphan entry's node
  GVrecordTag** recordTags = nullptr; // (run table, scene entries) kGVtagMax: record tags loaded with tables
  GVrecordTag** sortTags = nullptr;   // (run table, scene entries) kGVtagMax: the same tags, in the same slots
  int recordTagCount = 0;             // (scene)
  int sortTagCount = 0;               // (scene)
  int* recordTagHash = nullptr;       // (run table, scene entries) (table_id, record_id) -> slot + 1

  const GVmapDesc* descIndex[kGVdescIndexMax] = {};  // (run) descriptor tables by table code

  char hintText[30] = {};             // (run) "Press Enter and type help"
};
