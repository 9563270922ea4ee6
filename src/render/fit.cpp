// [SECTION] Boxes of trees
// [SECTION] The framing distance
// [SECTION] The glide
// Framing a load or the scene: the box comes from the same placement functions the drawing
// uses, so trees are framed as they are drawn; the camera then glides as it does to a pick.
#include "render/fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/data.h"
#include "core/forkjoin.h"
#include "core/msg.h"
#include "render/axes.h"
#include "render/camera.h"
#include "render/glyph.h"
#include "render/matrix.h"
#include "scene/node.h"
#include "scene/walk.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Boxes of trees
// ---------------------------------------------------------------------------------------------

void GVbox::add(const float p[3]) {
  if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))) return;
  for (int k = 0; k < 3; k++) {
    if (!any || p[k] < lo[k]) lo[k] = p[k];
    if (!any || p[k] > hi[k]) hi[k] = p[k];
  }
  any = true;
}

namespace {
// The node's base and its anchor (a pin's head, a rod's tip) in the world.
void gvAddNodePoints(const GVnode* n, const GVmat4& m, GVbox* box) {
  static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  float p[3], anchor[3];
  gvMatPoint(m, kOrigin, p);
  box->add(p);
  gvNodeAnchor(n, anchor);
  if (anchor[2] != 0.0f) {
    gvMatPoint(m, anchor, p);
    box->add(p);
  }
}
}  // namespace

namespace {
// The tree's points into box. path holds the placed inner nodes from the root down to the node
// being met (and finished ones, dropped on the way up). The placement picks a cube face for a
// child without one (measuring puts it back): a walk that may not write (readOnly) gives up
// there instead and returns false, box then holding part of the tree.
bool gvTreeBoxWith(const GVnode* grid, GVnode* root, GVbox* box, GVwalkStack& walk, std::vector<GVplacedNode>& path,
                   size_t pathMax, bool readOnly) {
  path.clear();
  GVmat4 m = gvMatIdentity();
  gvPlaceRoot(m, grid, root);
  if (root->topo != kGVtopoRod) gvMatScale(m, root->scale[0], root->scale[1], root->scale[2]);
  bool whole = true;
  gvWalkPre(walk, root, kGVwalkNoLinks, [&](GVnode* n, GVnode* holder) {
    GVmat4 cm = m;
    if (holder) {
      while (!path.empty() && path.back().node != holder) path.pop_back();
      if (path.empty()) return kGVwalkPrune;
      cm = path.back().m;
      if (readOnly && n->facet == 0 && (holder->topo == kGVtopoCube || holder->topo == kGVtopoZCube)) {
        whole = false;
        return kGVwalkStop;
      }
      int facet = n->facet;
      gvPlaceChild(cm, n, holder);
      n->facet = facet;
    }
    gvAddNodePoints(n, cm, box);
    if (n->child_count > 0) {
      if (path.size() >= pathMax) return kGVwalkStop;
      path.push_back({n, cm});
    }
    return kGVwalkEnter;
  });
  return whole;
}

const GVnode* gvGridOf(GVdata* data) {
  return data->map.roots && data->map.nodeRootCount > kGVrootGrid ? data->map.roots[kGVrootGrid] : nullptr;
}

size_t gvPathMax(GVdata* data) {
  return (size_t)(data->map.nodeCount > 0 ? data->map.nodeCount : 0) + 1;  // deeper is a loop
}
}  // namespace

void gvTreeBox(GVdata* data, GVnode* root, GVbox* box) {
  if (!root || root->type == kGVnodeTypeLink) return;
  // Kept in the record between calls: no allocation per fit.
  GVrenderState& r = data->io.render;
  gvTreeBoxWith(gvGridOf(data), root, box, r.fitWalk, r.fitPath, gvPathMax(data), false);
}

namespace {
// A root the box takes, and whether its tree is more than the root itself.
bool gvBoxTakes(const GVnode* r, int firstId) {
  return r && r->id >= firstId && r->type != kGVnodeTypeLink && r->type != kGVnodeTypeCamera;
}

void gvBoxAddLeafRoot(const GVnode* grid, const GVnode* r, GVbox* box) {
  GVmat4 m = gvMatIdentity();
  gvPlaceRoot(m, grid, r);
  if (r->topo != kGVtopoRod) gvMatScale(m, r->scale[0], r->scale[1], r->scale[2]);
  gvAddNodePoints(r, m, box);
}

// The roots in stretches side by side: a million root pins are framed in a fraction of the
// time one thread takes. Each part only reads its trees; a tree it may not measure without a
// write (a cube's child without a face) is left to the main thread.
struct GVrootBoxRun {
  GVnode* const* roots;
  const GVnode* grid;
  int from, to;  // root indices [from, to)
  int firstId;
  bool selectedOnly;
  int parts;
  size_t pathMax;
  GVbox boxes[kGVforkJoinMax];
  int counted[kGVforkJoinMax];
  std::vector<int>* left;  // one list a part: the trees for the main thread
  GVwalkStack* walks;
  std::vector<GVplacedNode>* paths;
};

bool gvTreeSelected(GVwalkStack& walk, GVnode* top) {
  return gvWalkPre(walk, top, kGVwalkNoLinks, [](GVnode* n, GVnode*) {
           return n->selected ? kGVwalkStop : kGVwalkEnter;
         }) == kGVwalkStopped;
}

void gvRootBoxPart(void* arg, int part) {
  GVrootBoxRun* r = static_cast<GVrootBoxRun*>(arg);
  long span = (long)(r->to - r->from);
  int from = r->from + (int)(span * part / r->parts);
  int to = r->from + (int)(span * (part + 1) / r->parts);
  GVbox box;
  int counted = 0;
  std::vector<int>& left = r->left[part];
  left.clear();
  for (int i = from; i < to; i++) {
    GVnode* n = r->roots[i];
    if (!gvBoxTakes(n, r->firstId)) continue;
    if (n->child_count <= 0) {
      if (r->selectedOnly && !n->selected) continue;
      gvBoxAddLeafRoot(r->grid, n, &box);
      counted++;
      continue;
    }
    if (r->selectedOnly && !gvTreeSelected(r->walks[part], n)) continue;
    GVbox tree;
    if (!gvTreeBoxWith(r->grid, n, &tree, r->walks[part], r->paths[part], r->pathMax, true)) {
      left.push_back(i);
      continue;
    }
    if (tree.any) {
      box.add(tree.lo);
      box.add(tree.hi);
    }
    counted++;
  }
  r->boxes[part] = box;
  r->counted[part] = counted;
}

void gvBoxMerge(GVbox* into, const GVbox& b) {
  if (!b.any) return;
  into->add(b.lo);
  into->add(b.hi);
}
}  // namespace

int gvRootsBox(GVdata* data, int firstId, bool selectedOnly, GVbox* box) {
  GVmap& m = data->map;
  if (!m.roots) return 0;
  GVrenderState& rs = data->io.render;  // each part's scratch, kept between calls
  GVrootBoxRun run;
  run.roots = m.roots;
  run.grid = gvGridOf(data);
  run.from = kGVrootFirstData;
  run.to = m.nodeRootCount;
  run.firstId = firstId;
  run.selectedOnly = selectedOnly;
  run.pathMax = gvPathMax(data);
  run.left = rs.fitLeft;
  run.walks = rs.fitWalks;
  run.paths = rs.fitPaths;
  int threads = gvForkJoinThreads();
  // Small scenes: this thread.
  run.parts = m.nodeCount < kGVparallelNodesMin || run.to - run.from < 64 || threads < 1 ? 1 : threads;
  if (run.to > run.from) gvForkJoinRun(run.parts, gvRootBoxPart, &run);
  else run.parts = 0;
  int counted = 0;
  // Each part's box is the bounds of its points: merged, the same box as one pass adding them.
  for (int p = 0; p < run.parts; p++) {
    gvBoxMerge(box, run.boxes[p]);
    counted += run.counted[p];
  }
  for (int p = 0; p < run.parts; p++)
    for (int i : rs.fitLeft[p]) {
      gvTreeBox(data, m.roots[i], box);
      counted++;
    }
  return counted;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The framing distance
// ---------------------------------------------------------------------------------------------

float gvFitDistance(const GVbox& box, float tiltDeg, float headingDeg, float fovDeg, float aspect,
                    const float free[4], float shift[3]) {
  float c[3], dir[3];
  for (int k = 0; k < 3; k++) c[k] = 0.5f * (box.lo[k] + box.hi[k]);
  gvCameraDirection(tiltDeg, headingDeg, dir);
  GVmat4 view = gvLookAt(c, dir, headingDeg);  // the eye at the centre: corners in view space
  if (!(fovDeg > 1.0f && fovDeg < 179.0f)) fovDeg = 35.0f;
  if (!(aspect > 0.05f && aspect < 20.0f)) aspect = 16.0f / 9.0f;
  double fullV = tan(0.5 * fovDeg / (double)kGVdegPerRad), fullH = fullV * aspect;
  static const float kAll[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
  if (!free || !(free[2] - free[0] > 0.2f) || !(free[3] - free[1] > 0.2f)) free = kAll;
  double cx = 0.5 * (free[0] + free[2]), cy = 0.5 * (free[1] + free[3]);
  double tanH = fullH * 0.5 * (free[2] - free[0]) * kGVfitMargin;
  double tanV = fullV * 0.5 * (free[3] - free[1]) * kGVfitMargin;
  double need = 0.0;
  for (int corner = 0; corner < 8; corner++) {
    float p[3] = {corner & 1 ? box.hi[0] : box.lo[0], corner & 2 ? box.hi[1] : box.lo[1],
                  corner & 4 ? box.hi[2] : box.lo[2]};
    float q[3];
    gvMatPoint(view, p, q);
    double ahead = -q[2];  // how far in front of the centre along the view
    double d = std::max(fabs(q[0]) / tanH, fabs(q[1]) / tanV) - ahead;
    need = std::max(need, d);
  }
  double size = 0.0;
  for (int k = 0; k < 3; k++) size = std::max(size, (double)(box.hi[k] - box.lo[k]));
  double d = std::max(need, 0.5 * size + 1.0);
  if (shift) {
    // The target moves against the view's right and up so the centre shows at (cx, cy).
    double sx = cx * fullH * d, sy = cy * fullV * d;
    for (int k = 0; k < 3; k++)
      shift[k] = c[k] - (float)(sx * view.m[k * 4 + 0] + sy * view.m[k * 4 + 1]);
  }
  return (float)d;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The glide
// ---------------------------------------------------------------------------------------------

bool gvCameraFrameBox(GVdata* data, const GVbox& boxIn) {
  data = gvData(data);
  GVnode* cam = data->map.currentCam;
  if (!cam || cam->type != kGVnodeTypeCamera || !boxIn.any) return false;
  GVbox box = boxIn;
  for (int k = 0; k < 3; k++) {
    float grow = std::max(0.0f, kGVfitMinSize - (box.hi[k] - box.lo[k])) / 2;
    box.lo[k] -= grow;
    box.hi[k] += grow;
  }
  const GVcamera* rec = gvNodeDataType(cam) == kGVnodeTypeCamera ? static_cast<const GVcamera*>(cam->data) : nullptr;
  float fov = rec ? rec->fov : 35.0f, aspect = rec ? rec->aspect_ratio : 16.0f / 9.0f;
  GVnav& nav = data->io.window.nav;
  // The panel column on the left, the console lines below and the key on the right cover the
  // view there: the box is framed in what is left.
  const GVwindow& w = data->io.window;
  float free[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
  if (w.width > 200 && w.height > 200) {
    const GVconsole& con = data->io.console;
    if (con.level > 1 && con.mode != 4) free[0] = -1.0f + 2.0f * 160.0f / (float)w.width;
    if (con.level > 0) free[1] = -1.0f + 2.0f * 60.0f / (float)w.height;
    if (w.dataAxes && data->io.files.tableKey) free[2] = 1.0f - 2.0f * (kGVkeyPanelWidth + 10.0f) / (float)w.width;
  }
  nav.frameDistance = gvFitDistance(box, kGVfitTilt, kGVfitHeading, fov, aspect, free, nav.target);
  nav.frameTilt = kGVfitTilt;
  nav.frameHeading = kGVfitHeading;
  // Only the glide's goal is set here: the camera itself changes in the frames that follow, as
  // its own update, like any other glide.
  nav.framing = 1;
  nav.frameHold = 1;
  nav.flyTo = 1;
  return true;
}

bool gvFrameNewNodes(GVdata* data, int firstId) {
  data = gvData(data);
  GVmap& m = data->map;
  if (!m.roots) return false;
  for (int i = kGVrootFirstData; i < m.nodeRootCount; i++) {
    const GVnode* r = m.roots[i];
    if (r && r->id >= firstId && r->type == kGVnodeTypeCamera) return false;  // it brings its own view
  }
  GVbox box;
  if (gvRootsBox(data, firstId, false, &box) == 0) return false;
  return gvCameraFrameBox(data, box);
}

void gvFitView(GVdata* data, bool selection) {
  data = gvData(data);
  GVbox box;
  int n = gvRootsBox(data, 0, selection, &box);
  if (n == 0 || !gvCameraFrameBox(data, box)) {
    gvPostMsg(data, selection ? "warn 2391 - fit: nothing selected to frame" : "warn 2391 - fit: no data to frame",
              kGVmsgLevelWarning);
    return;
  }
  gvPostMsgf(data, kGVmsgLevelStatus, "fit: %d %s framed", n, selection ? "selected trees" : "trees");
}

static float gvTurnToward(float from, float to, float k) {
  float d = fmodf(to - from + 540.0f, 360.0f) - 180.0f;  // the short way round
  return gvWrapHeading(from + k * d);
}

float gvFrameGlideStep(GVnode* cam, GVdata* data) {
  GVnav& nav = data->io.window.nav;
  if (!nav.framing || !cam) return 0.0f;
  GVnodeRare* x = gvNodeRareFor(cam);
  if (!x) return 0.0f;
  // A third of a second or so, whatever the frame rate: a framed load should be in view soon.
  if (x->proximity[0] == 0.0f) {  // not orbiting yet: from where the camera stands
    const float* t = cam->translate;
    float d = 0.0f;
    for (int k = 0; k < 3; k++) d += (t[k] - nav.target[k]) * (t[k] - nav.target[k]);
    x->proximity[0] = std::max(1.0f, sqrtf(d));
  }
  float g = gvGlideRate(data->io.timing.deltaTime);
  float k = 1.0f - (1.0f - g) * (1.0f - g) * (1.0f - g);
  float* r = cam->rotate;
  r[0] = gvClampTilt(r[0] + k * (nav.frameTilt - r[0]));
  r[1] = gvTurnToward(r[1], nav.frameHeading, k);
  r[2] += k * (0.0f - r[2]);
  float& d = x->proximity[0];
  d += k * (nav.frameDistance - d);
  float turn = fabsf(fmodf(nav.frameHeading - r[1] + 540.0f, 360.0f) - 180.0f);
  if (fabsf(nav.frameTilt - r[0]) < 0.01f && turn < 0.01f && fabsf(nav.frameDistance - d) < 0.01f * nav.frameDistance) {
    r[0] = nav.frameTilt;
    r[1] = nav.frameHeading;
    r[2] = 0.0f;
    d = nav.frameDistance;
    nav.framing = 0;
  }
  return k;
}
