// Placement of nodes on their parents' topologies: the rules per parent topology and the lift
// off the parent's surface. No GL: the drawing loads the matrices built here.
#include <cmath>

#include "render/glyph.h"
#include "scene/node.h"

// Builds the matrix that puts a node in its parent's frame by appending translations, rotations
// and scales to the one passed in. Roots take their position from the main grid's scale. Children
// follow the rule for the parent's topology, which decides whether translate means plain offsets,
// angles plus a height, or a distance along an axis. A final step then lifts the child along its
// own z so that it rests on the surface. Since each step works in the frame left by the earlier
// ones, reordering calls moves nodes.
void gvOwnRotation(GVmat4& m, const float r[3]) {
  gvMatRotateZ(m, -r[1]);
  gvMatRotateX(m, -r[0]);
  gvMatRotateZ(m, -r[2]);
}

// Own scale, skipped for a rod (its length scale stays off the matrix).
static void gvOwnScale(GVmat4& m, const GVnode* n) {
  if (n->topo != kGVtopoRod) gvMatScale(m, n->scale[0], n->scale[1], n->scale[2]);
}

// S(k * s), or S(k) uniformly for a rod.
static void gvScaledScale(GVmat4& m, const GVnode* n, float k) {
  if (n->topo == kGVtopoRod) gvMatScale(m, k, k, k);
  else gvMatScale(m, k * n->scale[0], k * n->scale[1], k * n->scale[2]);
}

// The unsigned cast keeps the result in 1..6 for negative ids too: 7 gives 2, and -1 gives 4.
int gvCubeFacetFor(int id) { return (int)(((unsigned)id) % 6u) + 1; }

// The grid's scale stretches the position only, and a null grid counts as scale 1. The root's own
// scale is not applied here.
void gvPlaceRoot(GVmat4& m, const GVnode* grid, const GVnode* n) {
  const float* gs = grid ? grid->scale : nullptr;
  float sx = gs ? gs[0] : 1.0f, sy = gs ? gs[1] : 1.0f, sz = gs ? gs[2] : 1.0f;
  gvMatTranslate(m, sx * n->translate[0], sy * n->translate[1], sz * n->translate[2]);
  gvOwnRotation(m, n->rotate);
}

// With GL's rotation sense, local z ends up pointing out of the face: +x, -x, +y, -y for 1 to 4,
// and -z for 6.
static void gvTurnToFacet(GVmat4& m, int facet) {
  switch (facet) {
    case 1: gvMatRotateY(m, 90.0f); gvMatRotateZ(m, 90.0f); break;
    case 2: gvMatRotateY(m, 90.0f); gvMatRotateX(m, 180.0f); gvMatRotateZ(m, 90.0f); break;
    case 3: gvMatRotateY(m, 90.0f); gvMatRotateX(m, -90.0f); gvMatRotateZ(m, 90.0f); break;
    case 4: gvMatRotateY(m, 90.0f); gvMatRotateX(m, 90.0f); gvMatRotateZ(m, 90.0f); break;
    case 6: gvMatRotateY(m, 180.0f); break;
    default: break;  // 5 (the top face) and unknown faces: as they are
  }
}

static bool gvTopoIs(int topo, int a, int b) { return topo == a || topo == b; }

// Both nodes must be non-null. The child is written to when its facet is still 0.
void gvPlaceChild(GVmat4& m, GVnode* n, const GVnode* p) {
  const float* t = n->translate;
  const float* s = n->scale;
  int pt = p->topo;
  if (pt == kGVtopoGrid) {  // a
    gvMatTranslate(m, t[0], t[1], t[2]);
    gvOwnRotation(m, n->rotate);
    gvOwnScale(m, n);
  } else if (gvTopoIs(pt, kGVtopoCube, kGVtopoZCube)) {  // b
    // The chosen face is stored, so later calls keep it.
    if (n->facet == 0) n->facet = gvCubeFacetFor(n->id);
    gvTurnToFacet(m, n->facet);
    if (pt == kGVtopoCube) gvMatTranslate(m, 0.0f, 0.0f, kGVcubeHalfSize);
    gvMatScale(m, kGVcubeFaceScale, kGVcubeFaceScale, kGVcubeFaceScale);
    gvMatTranslate(m, t[0], t[1], t[2]);
    gvOwnRotation(m, n->rotate);
    gvMatScale(m, kGVcubeChildScale, kGVcubeChildScale, kGVcubeChildScale);
    gvOwnScale(m, n);
  } else if (pt == kGVtopoSphere || pt == kGVtopoZSphere || pt == kGVtopoPoint) {  // c
    gvMatRotateZ(m, t[0] + 180.0f);
    gvMatRotateX(m, -(t[1] - 90.0f));
    // With t[2] at 0 a sphere's child starts at radius 1, a zsphere's at the centre; a point takes
    // t[2] undivided.
    float d = pt == kGVtopoSphere ? t[2] / kGVsphereStep + 1.0f : pt == kGVtopoZSphere ? t[2] / kGVsphereStep : t[2];
    gvMatTranslate(m, 0.0f, 0.0f, d);
    gvOwnRotation(m, n->rotate);
    if (pt == kGVtopoPoint) gvMatScale(m, s[0], s[1], s[2]);
    else gvScaledScale(m, n, 0.25f);
  } else if (gvTopoIs(pt, kGVtopoCylinder, kGVtopoZCylinder)) {  // d
    gvMatRotateZ(m, t[0] + 180.0f);
    gvMatRotateX(m, 90.0f);
    float d = t[2] / kGVsphereStep + (pt == kGVtopoCylinder ? 1.0f : 0.0f);
    // After the tilt, y runs along the cylinder's axis and z points outward, so t[1] = 90 moves
    // one unit along the axis.
    gvMatTranslate(m, 0.0f, t[1] / 90.0f, d);
    gvOwnRotation(m, n->rotate);
    gvScaledScale(m, n, 0.25f);
  } else if (gvTopoIs(pt, kGVtopoPin, kGVtopoRod)) {  // e
    // A rod's length scale is kept off its matrix, so it has to be multiplied in here.
    float h = pt == kGVtopoPin ? t[0] / kGVpinStep + kGVpinHead : (2.0f * t[0] / kGVpinStep + kGVrodLength) * p->scale[2];
    gvMatTranslate(m, 0.0f, 0.0f, h);
    if (n->topo == kGVtopoPin && pt == kGVtopoPin) gvMatScale(m, 0.5f * s[0], 0.5f * s[1], 0.5f * s[2]);
    else gvOwnScale(m, n);
    // Sideways offset in the child's scaled units, 120 making one unit; it precedes the rotation,
    // so turning the child does not swing it around.
    gvMatTranslate(m, t[2] * 0.008333333f, 0.0f, 0.0f);
    // Also taken for other parents once the child's level exceeds 1.
    gvOwnRotation(m, n->rotate);
  } else if (gvTopoIs(pt, kGVtopoTorus, kGVtopoZTorus) || n->branch_level > 1) {  // f
    gvMatScale(m, 1.5f, 1.5f, 1.5f);
    gvMatRotateZ(m, t[0] + 90.0f);
    gvMatTranslate(m, 1.0f, 0.0f, 0.0f);  // onto the ring
    if (n->topo == kGVtopoTorus) {
      gvMatRotateX(m, 90.0f);
      gvMatRotateZ(m, -90.0f);
      gvMatRotateZ(m, t[1]);
      gvMatTranslate(m, 0.0f, s[0] * 0.1591f * t[2] / kGVdegPerRad, 0.0f);
      if (pt == kGVtopoZTorus) gvMatScale(m, 0.5f, 0.5f, 0.5f);
    } else {
      gvMatRotateY(m, 90.0f);
      gvMatRotateY(m, -t[1]);
      gvMatRotateZ(m, 90.0f);
      gvMatTranslate(m, 0.0f, 0.0f, t[2] / 360.0f + (pt == kGVtopoZTorus ? 0.0f : p->ratio));
      // Together with the 1.5 above and the third below, the child gets 1.5 * 0.5 / 3 = 0.25 of
      // its own scale.
      gvMatScale(m, 0.5f, 0.5f, 0.5f);
    }
    gvOwnRotation(m, n->rotate);
    gvScaledScale(m, n, 1.0f / 3.0f);
  } else {  // g: children of a root of the default, plot, surface or mesh topology (and others)
    gvMatTranslate(m, t[0] * s[0], t[1] * s[1], t[2]);
    gvOwnRotation(m, n->rotate);
    gvOwnScale(m, n);
  }

  // The lift off the parent's surface, in the child's scaled units.
  switch (pt) {
    // Children of these parents keep the position computed above as their origin.
    case kGVtopoPin:
    case kGVtopoRod:
    case kGVtopoPoint:
    case kGVtopoZCube:
    case kGVtopoZSphere:
    case kGVtopoZTorus:
    case kGVtopoZCylinder: return;
    default: break;
  }
  switch (n->topo) {
    case kGVtopoCube: gvMatTranslate(m, 0.0f, 0.0f, kGVcubeHalfSize); break;
    case kGVtopoTorus:
      if (pt != kGVtopoTorus) gvMatTranslate(m, 0.0f, 0.0f, 0.75f);
      break;
    case kGVtopoPin:
    case kGVtopoRod:
    case kGVtopoGrid: break;
    // On a sphere, an unscaled sphere child with t[2] = 0 has its centre at 1 + 0.25 * 1 = 1.25.
    default: gvMatTranslate(m, 0.0f, 0.0f, 1.0f); break;
  }
}

// The point is in the node's own frame, and a rod's length scale is not included.
void gvNodeAnchor(const GVnode* n, float out[3]) {
  out[0] = out[1] = 0.0f;
  out[2] = n->topo == kGVtopoPin ? kGVpinHead : n->topo == kGVtopoRod ? kGVrodLength : 0.0f;
}
