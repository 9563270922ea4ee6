// Scene entry points used by the spine, and the whole scene API in one include.
#pragma once

#include "scene/idmap.h"
#include "scene/map.h"
#include "scene/node.h"
#include "scene/tree.h"

struct GVdata;

// The start-up scene: null node (id 1), root camera (2) with its three preset child cameras
// (3, 4, 5), main grid (6); the root camera is made current. Does nothing once roots exist.
void gvDefaultScene(GVdata* data);
// The HUD root (root 3, a HUD item) for the HUD to hang its items on; the existing one when
// it is already there.
GVnode* gvHudRootNew(GVdata* data);
