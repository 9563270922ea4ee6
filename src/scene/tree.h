// Node trees: creation with automatic placement, attaching, links, removal, the active node,
// traversal and the per-frame update. Main thread only; no GL.
#pragma once

#include <cstddef>
#include <vector>

#include "scene/node.h"

struct GVdata;

// A new node of `type`; null parent makes a root. Null (with a posted line) at a capacity limit
// (node count, id range, root list) or when memory is short; nothing is created then.
GVnode* gvNodeNew(GVnode* parent, GVdata* data, int type);
// A pin built off the main thread (gvNodeBuildPin, its chunk adopted) and filled from its row,
// given its id and its place as gvNodeNew would: the same refusals with the same lines, and null
// for a node whose storage failed (node null). The caller keeps a node that was refused.
GVnode* gvNodeNewBuilt(GVnode* parent, GVdata* data, GVnode* node);
// The same for a built pin not yet filled: placed as gvNodeNew places a new pin (its position on
// the parent's topology, a torus on a ring-like parent, the tag offset of its shape), so the
// caller fills it as it would a node gvNodeNew made.
GVnode* gvNodeNewBuiltPlaced(GVnode* parent, GVdata* data, GVnode* node);
// As gvNodeNew and gvNodeNewBuiltPlaced without the tag of creation (a built node's box is
// freed): for a caller that makes each node's tag once, after setting its record ids.
GVnode* gvNodeNewUntagged(GVnode* parent, GVdata* data, int type);
GVnode* gvNodeNewBuiltUntagged(GVnode* parent, GVdata* data, GVnode* node);
// Appends node to parent's child array, growing it; sets nothing else.
bool gvNodeAttach(GVdata* data, GVnode* node, GVnode* parent);
// A link (type 7) from end A (its parent) to end B (child element 0), held in both child arrays.
GVnode* gvNodeLink(GVdata* data, GVnode* endB, GVnode* endA);
// Unlinks a node; with release also its subtree, and frees them. Pointers of the map that
// lay in the removed subtree are re-chosen.
void gvNodeRemove(bool release, GVnode* node, GVdata* data);
// The delete command: removes the node with its subtree and makes a neighbour active.
void gvNodeDelete(GVdata* data, GVnode* node);
// Deletes every listed node with its subtree as gvNodeDelete would, in one pass (the root list
// and each parent's children compacted once); nodes listed twice or below another listed node
// are taken once, locked roots and HUD nodes are kept. Makes a neighbour active only when the
// active node went. Returns the nodes released.
int gvNodesDelete(GVdata* data, GVnode* const* nodes, size_t count);
// Moves node (with its subtree) under parent (null: to the end of the root list). Refused
// with a posted line for locked nodes, links as parents, the null node and loops.
bool gvNodeReparent(GVdata* data, GVnode* node, GVnode* parent);

// Makes node active (and by type the current camera, grid or pin); null means currentCam.
// Returns the root index of the node's tree.
int gvSetActiveNode(GVnode* node, GVdata* data);
// Root-list index of the root of node's tree, 0 if not found.
int gvRootIndex(GVdata* data, const GVnode* node);
bool gvIsNullNode(GVdata* data, const GVnode* node);
// True when node lies in the subtree of top (top included). Walks up from node.
bool gvInSubtree(const GVnode* node, const GVnode* top);

using GVnodeFn = void (*)(GVnode* node, GVdata* data);
// fn on every node of every root, children before their parent, roots in root-list order.
// A link is visited once, from its end A. fn must not change the trees.
void gvTraverse(GVdata* data, GVnodeFn fn);
// The same below one node (node included), with a user pointer.
void gvTraverseSubtree(GVnode* node, void (*fn)(GVnode* node, void* user), void* user);

// Per frame: rates, limits, wraps, the parent's topology, freeze and colour shift. A frame after
// gvUpdateTouch walks every tree and gathers the nodes that can change (rates, colour shift, a
// channel, selected or active); the frames after it visit only those, and the camera tree. A new
// active node walks again only when it is neither in the camera tree nor already listed. The
// visited nodes that depend only on themselves are updated on fork-join helper threads
// (map.updateThreads) while this waits; the rest on this thread, in tree order.
void gvUpdateNodes(GVdata* data);
// The helper threads' count, the calling one included: map.updateThreads once set, else
// VESK_UPDATE_THREADS, else one a processor (at most kGVforkJoinMax).
int gvUpdateThreadCount(GVdata* data);
// Anything that may change nodes outside the pass (commands by their table entry, loads, picks,
// channels subscribing, creation, deletion) calls this: the next pass is a full one. Camera
// navigation and view settings do not: cameras and the active node are read afresh every frame.
void gvUpdateTouch(GVdata* data);
// One node's pin update (also used for links, grids below the main grid and types 0, 2, 3, 4).
// parentTopo is the topology of the node's parent, -1 for a root.
void gvNodeUpdatePin(GVnode* node, int parentTopo, GVdata* data);
// The camera's own motion each frame: angle rates and clamps, view direction, scale, travel
// and height limits (the camera code adds mouse and orbit before it).
void gvCameraStep(GVnode* cam, GVdata* data);

// Placement helpers: the square spiral (k from 0) and the row of children.
void gvSpiralPosition(int k, float sx, float sy, float* x, float* y);
float gvWrap180(float v);  // into -180..180 by whole turns

// Whole-scene release: every node freed, the root list emptied, every scene field back to its
// start value (gvSceneReset keeps the start-up nodes instead). The id counter keeps running.
void gvSceneClear(GVdata* data);
// gvSceneClear and the scene's own storage (node pool, walk stack, id-map and tag lists).
void gvSceneFree(GVdata* data);
