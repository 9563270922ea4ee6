// Frame and state helpers of the drawing tests, which share one window in the order they are
// written: a frame read back, a pick at a window pixel, and the scratch that undoes what a test
// changed in the scene and the record.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "gl_env.h"
#include "gl_image.h"
#include "render/draw_math.h"
#include "scene/node.h"
#include "scene/tree.h"

namespace vt {

// One frame drawn and read back whole.
inline Image frame() {
  Image img;
  drawAndReadFrame(img.rgba, &img.w, &img.h);
  return img;
}

// The id the pick pass draws at window pixel (x, y), origin bottom left (0: background).
inline int pickAt(GVdata* d, float x, float y) {
  d->io.window.picking = 1;
  unsigned char px[4];
  drawAndReadPixel((int)std::lround(x), (int)std::lround(y), px);
  d->io.window.picking = 0;
  return gvIdentityId(px);
}

// Roots made by one test are removed again, and the settings a test may change are put back, so
// that later tests see the default scene, camera, HUD and console lines they would have seen
// without it.
struct GlScratch {
  GVdata* d;
  std::vector<GVnode*> roots;
  float background[4];
  float camPose[9];  // translate, rotate, proximity of currentCam: a click retargets the camera
  std::vector<char> lines;
  int lineIndex, hudLevel, consoleMode, tool, camMode, pickMode, hudOff;
  unsigned char regionHide;

  explicit GlScratch(GVdata* data) : d(data) {
    memcpy(background, d->io.window.background_rgba, sizeof background);
    const GVnode* c = d->map.currentCam;
    if (c) memcpy(camPose, c->translate, 12), memcpy(camPose + 3, c->rotate, 12), memcpy(camPose + 6, gvNodeRareOf(c).proximity, 12);
    const char* ring = &d->io.console.lines[0][0];
    lines.assign(ring, ring + sizeof d->io.console.lines);
    lineIndex = d->io.console.lineIndex;
    hudLevel = d->io.console.level;
    consoleMode = d->io.console.mode;
    tool = d->io.mouse.tool;
    camMode = d->io.mouse.cam_mode;
    pickMode = d->io.mouse.pick_mode;
    hudOff = d->io.window.hudOff;
    regionHide = d->io.mouse.region ? d->io.mouse.region->hide : 1;
  }
  ~GlScratch() {
    TermCapture quiet;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) gvNodeRemove(true, *it, d);
    d->io.window.picking = 0;
    if (GVnode* c = d->map.currentCam)
      memcpy(c->translate, camPose, 12), memcpy(c->rotate, camPose + 3, 12), memcpy(gvNodeRareFor(c)->proximity, camPose + 6, 12);
    d->io.window.nav.flyTo = 0;
    d->io.window.nav.framing = d->io.window.nav.frameHold = 0;  // a framed load's view goes with it
    gvSetActiveNode(d->map.currentCam, d);
    memcpy(d->io.window.background_rgba, background, sizeof background);
    d->io.console.level = hudLevel;
    d->io.console.mode = consoleMode;
    d->io.mouse.tool = tool;
    d->io.mouse.cam_mode = camMode;
    d->io.mouse.pick_mode = pickMode;
    d->io.window.hudOff = hudOff;
    if (d->io.mouse.region) d->io.mouse.region->hide = regionHide;
    gvFlushMsgQueue(d);
    memcpy(&d->io.console.lines[0][0], lines.data(), lines.size());
    d->io.console.lineIndex = lineIndex;
  }
  // A pin (a root when parent is null) at (x, y, z), removed when the test ends.
  GVnode* node(GVnode* parent, int topo, int geometry, float x, float y, float z = 0) {
    TermCapture quiet;
    GVnode* n = gvNodeNew(parent, d, kGVnodeTypePin);
    n->topo = topo;
    n->geometry = geometry;
    n->translate[0] = x;
    n->translate[1] = y;
    n->translate[2] = z;
    if (!parent) roots.push_back(n);
    return n;
  }
  GVnode* keep(GVnode* root) {  // a root made another way, removed when the test ends
    roots.push_back(root);
    return root;
  }
};

}  // namespace vt
