// The node record's per-type defaults, the colour palette, the topologies and camera presets:
// the functions that initialise and describe nodes. The record itself is in scene/node_data.h.
#pragma once

#include "scene/node_data.h"

struct GVdata;

// General defaults and an empty child array of capacity 4. For fresh storage only: whatever
// the node owned before is not released.
void gvInitNode(GVnode* node);

// Type records and per-type defaults. A record of the same type already on the node is kept
// and reset; a record of another type is released first.
void gvInitNodeCamera(GVnode* node);
void gvInitNodeVideo(GVnode* node);
void gvInitNodeType3(GVnode* node);
void gvInitNodeType4(GVnode* node);
int gvInitNodePin(GVnode* node);  // 0, 4217 (no node) or 4218 (no memory)
// As gvInitNodePin with the record in storage the caller provides and keeps (dataInStorage).
void gvInitNodePinIn(GVnode* node, GVpin* record);
void gvInitNodeGrid(GVnode* node);
void gvInitNodeHud(GVnode* node);
void gvInitNodeLink(GVnode* node);

// The rare fields: the node's record, or one of the defaults (zeros, rotate_vec 0, 0, 1, 0) when
// it has none (or node is null).
const GVnodeRare& gvNodeRareOf(const GVnode* node);
// The node's record of them, made (with the defaults) when it has none; null (with the terminal
// line) when memory is short. Any thread, for a node no other thread touches.
GVnodeRare* gvNodeRareFor(GVnode* node);
void gvFreeNodeRare(GVnode* node);

// The type record's own type code, or -1 when the node has none.
int gvNodeDataType(const GVnode* node);
void gvFreeNodeData(GVnode* node);

// Default tag_offset by type, topology and geometry.
void gvSetTagOffset(GVnode* node);
// Geometry of the node's topology, then its tag offset, then the "topo: %d" line.
void gvSetTopo(GVnode* node, GVdata* data);
const char* gvTopoName(int topo);     // "" for 13 and for codes outside 0..17
int gvTopoGeometry(int topo, bool isRoot);  // -1: geometry unchanged

// Reduces *index into 0..19, stores it back and copies the palette's r, g, b (alpha kept).
void gvSetIndexColor(int* index, unsigned char* color);
const unsigned char* gvPaletteColor(int index);  // r, g, b of a reduced index

// Camera presets: 0 the root camera, 1 top, 2 front, 3 side view, any other the fallback.
// Re-initialises the camera record, then places the camera.
void gvSetCameraPreset(GVnode* node, int preset);
