// Scene storage of the global record: roots, id tables and the active-node pointers.
// Everything here is cleared when a scene is cleared; the arrays themselves live for the run.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/constants.h"

struct GVnode;
struct GVmapDesc;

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

  const GVmapDesc* descIndex[kGVdescIndexMax] = {};  // descriptor tables by table code

  char hintText[30] = {};             // "Press '1' key to get hints!!!"
};
