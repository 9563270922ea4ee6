// Shared by the command files of ctrl/ only.
#pragma once

struct GVdata;
struct GVnode;

// Runs a per-node command over every data tree under the selection rule, then restores the
// active node (and the one remembered before it) as they were.
void gvApplyToDataTrees(int code, GVdata* data);
// Makes a node active as the node commands do: the active node, the tool and HUD lines and,
// for anything but a camera, the camera target.
void gvCmdMakeActive(GVnode* node, GVdata* data);
// Position of child in parent's child array, -1 when it is not there.
int gvChildPosition(const GVnode* parent, const GVnode* child);
// A new root pin carrying one child pin; null (nothing left behind) when either cannot be made.
GVnode* gvNewRootGlyph(GVdata* data);
