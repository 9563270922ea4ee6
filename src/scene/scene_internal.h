// Shared by the scene's own files only: node storage, the explicit walk stack and child-array
// primitives.
#pragma once

#include "scene/node.h"

struct GVdata;


// A packed node of the update pass: what its update reads besides its own line 0 (position,
// angles, scale, freeze), copied when the list is gathered. Rates, limits, colour shift and the
// parent's topology change only through paths that make the next pass a full one.
struct GVupdateHot {
  GVnode* node;
  float translateRate[3];
  float rotateRate[3];
  float scaleRate[3];
  unsigned bits;  // kGVhot* below; from bit kGVhotLimitShift the node's slot in updateLimits
};
static_assert(sizeof(GVupdateHot) == 48, "a packed node is 48 bytes");

struct GVupdateLimit {
  float lo[3];
  float hi[3];
  int on;  // bit a: floored on axis a; bit 3 + a: capped
};

enum : unsigned {
  kGVhotMove = 1u << 0,    // a translate rate
  kGVhotTurn = 1u << 1,    // a rotate rate
  kGVhotGrow = 1u << 2,    // a scale rate
  kGVhotShift = 1u << 3,   // colour reset from its index (children only)
  kGVhotLimits = 1u << 4,  // a limit switch is on
  kGVhotWrapCylinder = 1u << 5,  // held on a cylinder parent
  kGVhotWrapSphere = 1u << 6,    // held on a sphere, torus, pin or rod parent
};
constexpr int kGVhotLimitShift = 8;

// Node storage. Release-mode builds carve nodes from large chunks (fewer allocations, nodes of
// one load adjacent in memory); sanitizer builds use one allocation a node so that a use after
// free is caught.
GVnode* gvNodeAlloc(GVdata* data);
void gvNodeFreeStorage(GVdata* data, GVnode* node);
void gvNodePoolFree(GVdata* data);

// The update pass's lists, freed (the scene's end; a failed growth).
struct GVmap;
void gvUpdateListsFree(GVmap& m);


// Child arrays. Grow doubles the capacity; false (with a posted line) when memory is short.
bool gvChildGrow(GVdata* data, GVnode* parent);
// Removes one occurrence of child (searched from the end), closing the gap; the parent's
// child_index becomes that position, or the last child, or 0. False when not found.
bool gvChildRemove(GVnode* parent, const GVnode* child);
// Frees the type record, tag and grown child array of a node (not the node).
void gvNodeFreeParts(GVnode* node);
// Clears the file-id table entry that still points at node.
void gvFileIdForget(GVdata* data, GVnode* node);

// Root list. Unlink closes the gap at the root's own index and returns it (-1: not listed);
// the indices of later roots and of the active and current-pin trees follow the shift.
int gvRootUnlink(GVdata* data, GVnode* root);
bool gvRootAppend(GVdata* data, GVnode* root);
// Index of a listed root (hint checked, then a search), -1 when not listed.
int gvRootListIndex(GVdata* data, const GVnode* root);

// The move behind gvNodeReparent and the orphan pass. quiet: no lines for refusals.
enum GVmoveResult { kGVmoveDone, kGVmoveLocked, kGVmoveBadParent, kGVmoveLoop, kGVmoveNoMemory };
GVmoveResult gvNodeMove(GVdata* data, GVnode* node, GVnode* parent);

// Removal. selectNeighbour: make the parent's current child (or the parent, or for a root the
// root now at its index) active afterwards; force: locked nodes too (failed load rows).
void gvNodeRemoveImpl(GVdata* data, GVnode* node, bool release, bool selectNeighbour, bool force);
