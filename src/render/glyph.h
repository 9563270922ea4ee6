// Glyph placement: where a node sits on its parent's topology, as matrix operations on the CPU.
// Pure functions of the nodes (the cube facet is filled in when missing); the drawing in
// glyph.cpp loads the results with glLoadMatrixf.
#pragma once

#include "render/matrix.h"

struct GVnode;

constexpr float kGVcubeFaceScale = 0.0039283712f;  // t.x, t.y of +-180 span a face of +-0.7071
constexpr float kGVcubeChildScale = 127.27921f;    // with the above, children at half size
constexpr float kGVcubeHalfSize = 0.7071068f;
constexpr float kGVsphereStep = 229.18312f;        // altitude steps per radius (4 * 57.29578)
constexpr float kGVpinStep = 37.22f;               // height steps per unit along a pin
constexpr float kGVpinHead = 5.0f;
constexpr float kGVrodLength = 10.0f;

// R(r.y, (0,0,-1)), R(r.x, (-1,0,0)), R(r.z, (0,0,-1)).
void gvOwnRotation(GVmat4& m, const float r[3]);
// A root pin: T(G.s * t) with G the main grid (null: unscaled), then the own rotation.
void gvPlaceRoot(GVmat4& m, const GVnode* grid, const GVnode* node);
// A child on its parent's topology (rules by the parent's topology), then the lift off the
// parent's surface. A missing cube facet is set from the id.
void gvPlaceChild(GVmat4& m, GVnode* node, const GVnode* parent);
// The node's anchor in its own frame: the pin head (0,0,5), the rod's end (0,0,10), else 0.
void gvNodeAnchor(const GVnode* node, float out[3]);
int gvCubeFacetFor(int id);  // (id mod 6) + 1
