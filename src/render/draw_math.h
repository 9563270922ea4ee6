// Pure decisions of the drawing, kept apart from the GL calls that carry them out: blending
// modes, pick-pass identity colours, which display list a geometry code draws, the torus ratio.
#pragma once

#include <cstdint>

// Geometry codes with a meaning of their own.
constexpr int kGVgeoWireCube = 0;
constexpr int kGVgeoCube = 1;
constexpr int kGVgeoWireSphere = 2;
constexpr int kGVgeoSphere = 3;
constexpr int kGVgeoWireCone = 4;
constexpr int kGVgeoCone = 5;
constexpr int kGVgeoWireTorus = 6;
constexpr int kGVgeoTorus = 7;
constexpr int kGVgeoPin = 16;
constexpr int kGVgeoWirePin = 17;
constexpr int kGVgeoWireCylinder = 18;
constexpr int kGVgeoCylinder = 19;
constexpr int kGVgeoModelFirst = 1000;
constexpr int kGVgeoModelLast = 1999;

constexpr float kGVtorusRatioDefault = 0.1f;  // the ratio of the precompiled torus
constexpr float kGVtorusRing = 1.5f;          // ring radius of every torus
constexpr float kGVwireTorusTube = 0.15f;     // tube radius of the wire torus (code 6)

// Blending of the scene for alpha_mode; GL enum values as plain numbers.
struct GVblend {
  bool enabled;
  unsigned src, dst;
};
GVblend gvBlendFor(int alphaMode);
const char* gvBlendName(int alphaMode);  // the name posted by the mode command ("" for others)

// Identity colour of node id n in the pick pass: (n / 65536, n % 65536 / 256, n % 256, 255).
void gvIdentityColor(int id, uint8_t rgba[4]);
int gvIdentityId(const uint8_t rgba[4]);  // the inverse

// The list (offset in its block) drawn for a geometry code: in the pick pass the wireframes
// 0..18 (not the pin) become their solids and the wire pin the pin; models are never swapped.
int gvGeometryListCode(int geometry, bool pickPass);
// Codes 4, 5, 18, 19, and 16, 17 on a node that is not a pin topology, are moved down one unit.
bool gvGeometryDropsOneUnit(int geometry, bool topoIsPin);
// Codes 1, 3 and 19 carry their own texture coordinates; the others get planar x/y coordinates.
bool gvGeometryHasTexCoords(int geometry);
// The tube ratio a torus node uses (0 reads as the default 0.1).
float gvTorusRatio(float ratio);
