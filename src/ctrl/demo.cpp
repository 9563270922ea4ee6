// Demo scenes: a sample glyph, a lattice of them, a few self-rotating ones and a single pin.
#include "core/data.h"
#include "core/msg.h"
#include "ctrl/commands.h"
#include "ctrl/ctrl_internal.h"
#include "scene/scene.h"

constexpr int kGVsampleChain = 9;  // child pins below the root of a sample glyph

// Colour indexes and tilts down the chain: a warm-to-cool run that reads well on black or white.
static const int kGVsampleColors[kGVsampleChain] = {2, 6, 4, 13, 1, 7, 12, 5, 8};
static const float kGVsampleTilts[kGVsampleChain] = {0.0f, 15.0f, 30.0f, 45.0f, 60.0f, 45.0f, 30.0f, 15.0f, 0.0f};

constexpr int kGVlatticeX = 32, kGVlatticeY = 32, kGVlatticeZ = 24;
constexpr float kGVlatticeStepXY = 5.0f, kGVlatticeStepZ = 10.0f;

// A root pin at (x, y, z), scaled 1.5 with a roll of 1.7, carrying a chain of nine pins; null
// when the scene is full (what was made stays: it is a whole, smaller glyph).
static GVnode* gvSampleGlyph(GVdata* data, float x, float y, float z) {
  GVnode* root = gvNodeNew(nullptr, data, kGVnodeTypePin);
  if (!root) return nullptr;
  root->translate[0] = x;
  root->translate[1] = y;
  root->translate[2] = z;
  root->scale[0] = root->scale[1] = root->scale[2] = 1.5f;
  root->rotate[2] = 1.7f;
  root->worldPos[0] = x;
  root->worldPos[1] = y;
  root->worldPos[2] = z + 5.0f;
  GVnode* parent = root;
  for (int k = 0; k < kGVsampleChain; k++) {
    GVnode* c = gvNodeNew(parent, data, kGVnodeTypePin);
    if (!c) return nullptr;
    c->color_index = kGVsampleColors[k];
    gvSetIndexColor(&c->color_index, c->color);
    c->rotate[0] = kGVsampleTilts[k];
    parent = c;
  }
  return root;
}

// The active root's position, or the origin.
static void gvDemoCentre(GVdata* data, bool origin, float c[3]) {
  GVmap& m = data->map;
  c[0] = c[1] = c[2] = 0.0f;
  int r = m.activeRootIndex;
  if (origin || r < 0 || r >= m.nodeRootCount || !m.roots[r]) return;
  for (int i = 0; i < 3; i++) c[i] = m.roots[r]->translate[i];
}

static void gvDemoLattice(GVdata* data) {
  float c[3];
  gvDemoCentre(data, gvCmdAlt(data) || data->map.nodeRootCount <= kGVrootFirstData, c);
  float x0 = c[0] - 0.5f * (kGVlatticeX - 1) * kGVlatticeStepXY;
  float y0 = c[1] - 0.5f * (kGVlatticeY - 1) * kGVlatticeStepXY;
  // Layers go up from the centre: a new pin is floored at z = 0.
  for (int k = 0; k < kGVlatticeZ; k++)
    for (int j = 0; j < kGVlatticeY; j++)
      for (int i = 0; i < kGVlatticeX; i++)
        if (!gvSampleGlyph(data, x0 + i * kGVlatticeStepXY, y0 + j * kGVlatticeStepXY, c[2] + k * kGVlatticeStepZ))
          return;
}

static void gvDemoSpin(GVdata* data) {
  float c[3];
  gvDemoCentre(data, false, c);
  static const float kRates[3] = {0.005f, -0.001f, 0.001f};
  for (int g = 0; g < 3; g++) {
    GVnode* root = gvSampleGlyph(data, c[0] - 10.0f + 10.0f * g, c[1] - 22.0f, c[2]);
    if (!root) return;
    root->rotate_rate[2] = kRates[g];
    // Every other pin down the chain turns against its parent.
    int k = 0;
    for (GVnode* n = root->child_count ? root->child[0] : nullptr; n; n = n->child_count ? n->child[0] : nullptr, k++)
      n->rotate_rate[1] = (k % 2) ? -0.001f : 0.001f;
  }
}

static void gvDemoMakeLastActive(GVdata* data) {
  GVmap& m = data->map;
  if (m.nodeRootCount > kGVrootFirstData) gvCmdMakeActive(m.roots[m.nodeRootCount - 1], data);
}

// Colours re-read from the palette over the whole new selection, which is then dropped again.
static void gvDemoRecolour(GVdata* data) {
  gvDemoMakeLastActive(data);
  gvCtrlCommand(kGVcmdSelectAll, data);
  gvCtrlCommand(kGVcmdColorNext, data);
  gvCtrlCommand(kGVcmdColorPrev, data);
  gvCtrlCommand(kGVcmdSelectAll, data);
}

void gvCmdDemo(int code, GVdata* data) {
  data = gvData(data);
  switch (code) {
    case kGVcmdDemoGlyph: {
      float c[3];
      gvDemoCentre(data, false, c);
      gvSampleGlyph(data, c[0] - 3.0f, c[1] - 22.0f, c[2]);
      gvDemoRecolour(data);
      break;
    }
    case kGVcmdDemoLattice:
      gvDemoLattice(data);
      break;
    case kGVcmdDemoSpin:
      gvDemoSpin(data);
      gvDemoRecolour(data);
      break;
    case kGVcmdDemoPin:
      gvNodeNew(nullptr, data, kGVnodeTypePin);
      gvDemoRecolour(data);
      break;
    default:  // 4275..4278: camera mode only
      gvCtrlCommand(kGVcmdCamera, data);
      return;
  }
  gvDemoMakeLastActive(data);
  gvCtrlCommand(kGVcmdCamera, data);
}
