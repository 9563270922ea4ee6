// Primitive shapes: the two display-list blocks holding geometry codes 0..19, the torus lists
// per ratio, and drawing one geometry at the current GL matrix.
#pragma once

struct GVdata;
struct GVnode;

// What drawing one geometry needs from its node.
struct GVshapeArgs {
  int geometry = 0;
  bool topoIsPin = false;
  float ratio = 0.1f;
  float lineWidth = 1.0f;
  int textureId = 0;
};

// Faces of the solid cube (code 1), in drawing order: the normal, then the corners for texture
// coordinates (0,0), (1,0), (1,1), (0,1) as signs of the half-size 0.707107.
extern const float kGVcubeFaces[6][5][3];

void gvInitGeometryLists(GVdata* data);   // the geometry list block (pins, models)
void gvInitPrimitiveLists(GVdata* data);  // the primitive list block (links, markers)
// Name of the list for `code` in a block, or 0 when the block is missing or the code outside it.
unsigned gvGeometryListName(GVdata* data, int code);
unsigned gvPrimitiveListName(GVdata* data, int code);

// A solid (or wire) torus of tube radius 1.5 * ratio and ring radius 1.5, compiled once per
// ratio; the default ratio is list 7 (6 for wire) of the primitive block.
unsigned gvTorusList(GVdata* data, float ratio, bool wire);

// Texture set-up for a shape; true when a texture was bound (the caller disables it after).
bool gvBindTexture(GVdata* data, int textureId, int geometry);
// Draws a shape from the geometry block (links: fromPrimitives) at the current GL matrix.
void gvDrawShape(GVdata* data, const GVshapeArgs& shape, bool fromPrimitives);
// A line width GL accepts (it rejects 0, negative and NaN widths with an error every frame).
float gvLineWidth(float width);
