// Blending table, identity colours and geometry-to-list rules. Pure functions, no GL calls.
#include "render/draw_math.h"

#include <GL/gl.h>  // enum values only

GVblend gvBlendFor(int alphaMode) {
  switch (alphaMode) {
    // The factors are filled in but unused: gvSetGLState looks at enabled first.
    case 0: return {false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    case 2: return {true, GL_SRC_ALPHA, GL_DST_COLOR};
    case 3: return {true, GL_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA};
    // Takes mode 1 and unknown codes alike, so a bad mode still blends normally although
    // gvBlendName has no name for it.
    default: return {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
  }
}

const char* gvBlendName(int alphaMode) {
  switch (alphaMode) {
    case 0: return "OFF";
    case 1: return "Subtractive";
    case 2: return "Additive";
    case 3: return "Dark";
    default: return "";
  }
}

void gvIdentityColor(int id, uint8_t rgba[4]) {
  // Negative ids share the colour of id 0.
  unsigned n = id < 0 ? 0u : (unsigned)id;
  // Id 70000 gives 1, 17, 112, and gvIdentityId adds 65536 + 4352 + 112 back to 70000. Three bytes
  // hold ids up to 16777215; larger ones lose their high bits.
  rgba[0] = (uint8_t)(n / 65536u);
  rgba[1] = (uint8_t)((n % 65536u) / 256u);
  rgba[2] = (uint8_t)(n % 256u);
  rgba[3] = 255;
}

int gvIdentityId(const uint8_t rgba[4]) { return rgba[0] * 65536 + rgba[1] * 256 + rgba[2]; }

int gvGeometryListCode(int geometry, bool pickPass) {
  if (!pickPass || geometry < 0 || geometry > kGVgeoCylinder) return geometry;
  if (geometry == kGVgeoWirePin) return kGVgeoPin;
  // A solid follows its wireframe by one, so 4 becomes 5 and 18 becomes 19. Code 16 is even but
  // already solid, hence the exception.
  if (geometry % 2 == 0 && geometry != kGVgeoPin) return geometry + 1;
  return geometry;
}

bool gvGeometryDropsOneUnit(int geometry, bool topoIsPin) {
  switch (geometry) {
    case kGVgeoWireCone:
    case kGVgeoCone:
    case kGVgeoWireCylinder:
    case kGVgeoCylinder: return true;
    case kGVgeoPin:
    case kGVgeoWirePin: return !topoIsPin;
    default: return false;
  }
}

bool gvGeometryHasTexCoords(int geometry) {
  if (geometry >= kGVgeoModelFirst && geometry <= kGVgeoModelLast) return true;  // the model's own
  return geometry == kGVgeoCube || geometry == kGVgeoSphere || geometry == kGVgeoCylinder;
}

float gvTorusRatio(float ratio) { return ratio == 0.0f ? kGVtorusRatioDefault : ratio; }
