// Scene storage of the global record: roots, id tables and the active-node pointers.
// Everything here is cleared when a scene is cleared; the arrays themselves live for the run.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/constants.h"

struct GVnode;
struct GVmapDesc;
struct GVdata;
struct GVnodePool;
struct GVwalkFrame;
struct GVrecordTag;

// Calls from the scene into subsystems built on top of it. Each is optional: a null entry
// means that subsystem is not there (headless runs, tests). Set once at start-up.
struct GVsceneHooks {
  void (*setNodeTag)(GVnode* node, GVdata* data) = nullptr;    // at creation: the node's text tag
  void (*cameraUpdate)(GVnode* cam, GVdata* data) = nullptr;   // per frame, unfrozen cameras (null: gvCameraStep)
  void (*regionTest)(GVnode* node, GVdata* data) = nullptr;    // per frame and pin while the Select tool is on
  void (*dragEdit)(GVnode* node, GVdata* data) = nullptr;      // per frame, selected or active pins and links
  void (*updateDone)(GVdata* data) = nullptr;                  // after the update pass (region tool flag)
  void (*nodeReleased)(GVnode* node, GVdata* data) = nullptr;  // before a node is freed (channel subscriptions)
};

struct GVmap {
  GVnode** roots = nullptr;           // kGVnodeRootMax entries: 0 null node, 1 camera, 2 grid, 3 HUD, 4.. data
  int nodeRootCount = 0;              // roots in use
  int nodeCount = 0;                  // nodes alive, roots and children
  GVnode** nodeById = nullptr;        // kGVnodeMax entries: id -> node or null

  // Load-time id map: stored id -> node made for it, and the rows still waiting for a parent.
  GVnode** fileIdTable = nullptr;     // kGVnodeMax entries
  int* orphanIds = nullptr;           // kGVnodeMax stored ids
  int* orphanParentIds = nullptr;     // kGVnodeMax stored parent ids
  int orphanCount = 0;
  int linkOrphanCount = 0;

  std::atomic<bool> nodesReady{false};  // loader -> tag loader hand-shake
  std::atomic<bool> tagsReady{false};

  int activeRootIndex = 0;            // root-list index of the active node's tree
  GVnode* prevActive = nullptr;
  GVnode* active = nullptr;
  GVnode* currentCam = nullptr;
  GVnode* currentGrid = nullptr;
  GVnode* currentPin = nullptr;
  GVnode* currentHudItem = nullptr;
  int currentPinRootIndex = 0;
  int selectToggle = 0;               // alternates select-all / select-none

  // Scene-owned state (scene/). Kept across gvMapInit; released by gvSceneFree.
  int nodeIdCounter = 0;              // last id handed out; ids are never reused, never reset
  int rowCount = 0;                   // node-table rows handed to gvMapNodeFromRow in this load
  int fileIdMax = 0;                  // highest stored id entered in fileIdTable (written by gvMapSortAdd only)
  GVnode* linkA = nullptr;            // first end chosen with the Link tool (cleared by deletes)
  GVsceneHooks hooks;
  GVnodePool* nodePool = nullptr;     // node storage, grown by chunks
  GVwalkFrame* walkStack = nullptr;   // explicit stack of the tree passes, grown to the deepest tree
  int walkStackMax = 0;
  int* orphanNodeIds = nullptr;       // kGVnodeMax: real id of the node each orphan entry was made for
  GVrecordTag** recordTags = nullptr; // kGVtagMax: record tags loaded with tables
  GVrecordTag** sortTags = nullptr;   // kGVtagMax: the same tags, in the same slots
  int recordTagCount = 0;
  int sortTagCount = 0;
  int* recordTagHash = nullptr;       // (table_id, record_id) -> slot + 1, open addressing

  const GVmapDesc* descIndex[kGVdescIndexMax] = {};  // descriptor tables by table code

  char hintText[30] = {};             // "Press '1' key to get hints!!!"
};
