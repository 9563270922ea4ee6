// [SECTION] Pin update: rates, limits, angle wraps, the parent's topology
// [SECTION] Camera motion
// [SECTION] The per-frame pass
// [SECTION] Traversal
//
// The pass walks every tree with an explicit stack kept in the map (grown only when a deeper
// tree appears), so an idle frame allocates nothing and a chain of any depth is safe.
//
// A still node (no rate, no colour shift, no channel, not selected or active) is left as it is
// by every pass once its limits and wraps have been applied. So a full walk is needed only
// after something outside the pass touched the scene (gvUpdateTouch); it gathers the nodes that
// can still change, and until the next touch the pass visits only them and the camera tree.
//
// A gathered node depends only on itself and its parent's topology, which the pass never
// changes, so the order among them does not matter except where the pass calls out or prints:
// tool hooks (selected and active nodes), channel subscribers (the channel step rewrites their
// fields, topology included, every frame), cube parents (a facet change prints a line) and the
// main grid stay on the main thread, in the walk's order. Every other gathered node is packed:
// its rates, limits and parent's topology copied into a dense record, so that its update reads
// 48 bytes of that and its own line 0 (freeze, position, angles, scale) and writes only that
// line; the packed records are shared out to helper threads in chunks while the main thread
// waits, and no helper touches anything but the nodes of its chunk.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/data.h"
#include "core/forkjoin.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "scene/node.h"
#include "scene/scene_internal.h"
#include "scene/walk.h"
#include "scene/tree.h"

namespace {

struct GVpass {
  GVdata* data;
  GVnode* active;
  GVnode* mainGrid;
  int tool;
  void (*regionTest)(GVnode*, GVdata*);
  void (*dragEdit)(GVnode*, GVdata*);
  void (*cameraUpdate)(GVnode*, GVdata*);
  bool gather;  // full pass: append the nodes that can change to the map's list
};

GVpass gvPassFor(GVdata* data) {
  GVmap& m = data->map;
  GVpass p;
  p.data = data;
  p.active = m.active;
  p.mainGrid = m.roots && m.nodeRootCount > kGVrootGrid ? m.roots[kGVrootGrid] : nullptr;
  p.tool = data->io.mouse.tool;
  p.regionTest = m.hooks.regionTest;
  p.dragEdit = m.hooks.dragEdit;
  p.cameraUpdate = m.hooks.cameraUpdate;
  p.gather = false;
  return p;
}

constexpr int kGVprefetchAhead = 16;

inline void gvPrefetchNode(const GVnode* n) {
  __builtin_prefetch(n);
  __builtin_prefetch(reinterpret_cast<const char*>(n) + 64);
}

inline bool gvAnyNonZero(const float* v) { return v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f; }

inline void gvFacetLine(const GVnode* n) { gvTermPrintf("id: %d   facet: %d\n", n->id, n->facet); }

// [SECTION] Pin update: rates, limits, angle wraps, the parent's topology

// Tilt clamped, heading and roll wrapped once.
inline void gvClampAngles(float* r) {
  if (r[0] < 0.0f) r[0] = 0.0f;
  else if (r[0] > 180.0f) r[0] = 180.0f;
  if (r[1] > 360.0f) r[1] -= 360.0f;
  else if (r[1] < 0.0f) r[1] += 360.0f;
  if (r[2] > 180.0f) r[2] -= 360.0f;
  else if (r[2] < -180.0f) r[2] += 360.0f;
}

inline void gvWrapCylinder(float* t) {
  if (t[0] > 180.0f) t[0] -= 360.0f;
  else if (t[0] < -180.0f) t[0] += 360.0f;
  if (t[1] > 90.0f) t[1] -= 180.0f;
  else if (t[1] < -90.0f) t[1] += 180.0f;
}

inline void gvWrapSphere(float* t) {
  if (t[0] > 180.0f) t[0] -= 360.0f;
  else if (t[0] < -180.0f) t[0] += 360.0f;
  if (t[1] > 180.0f) t[1] -= 360.0f;
  else if (t[1] < -180.0f) t[1] += 360.0f;
}

// The wrap a packed node gets from its parent's topology; -1: it cannot be packed.
inline int gvHotWrap(int parentTopo) {
  switch (parentTopo) {
    case kGVtopoCube:
    case kGVtopoZCube:
      return -1;  // a facet change prints a line: on the main thread, in order
    case kGVtopoCylinder:
    case kGVtopoZCylinder:
      return (int)kGVhotWrapCylinder;
    case kGVtopoSphere:
    case kGVtopoTorus:
    case kGVtopoZTorus:
    case kGVtopoZSphere:
    case kGVtopoPin:
    case kGVtopoRod:
      return (int)kGVhotWrapSphere;
    default:
      return 0;
  }
}

// Stores only what changes: a still node leaves its cache lines clean.
inline void gvPinUpdate(const GVpass& p, GVnode* n, int parentTopo) {
  if (p.tool == kGVtoolSelect) {
    if (p.regionTest) p.regionTest(n, p.data);
  } else if ((n->selected || n == p.active) && p.dragEdit) {
    p.dragEdit(n, p.data);
  }

  float* t = n->translate;
  float* r = n->rotate;
  if (gvAnyNonZero(n->translate_rate)) {
    t[0] += n->translate_rate[0];
    t[1] += n->translate_rate[1];
    t[2] += n->translate_rate[2];
  }
  if (gvAnyNonZero(n->rotate_rate)) {
    r[0] += n->rotate_rate[0];
    r[1] += n->rotate_rate[1];
    r[2] += n->rotate_rate[2];
  }
  if (gvAnyNonZero(n->scale_rate)) {
    n->scale[0] *= 1.0f + n->scale_rate[0];
    n->scale[1] *= 1.0f + n->scale_rate[1];
    n->scale[2] *= 1.0f + n->scale_rate[2];
  }

  for (int a = 0; a < 3; a++) {
    if (n->trigger_lo[a] && t[a] < n->set_lo[a]) t[a] = n->set_lo[a];
    if (n->trigger_hi[a] && t[a] > n->set_hi[a]) t[a] = n->set_hi[a];
  }

  gvClampAngles(r);

  switch (parentTopo) {
    case kGVtopoCube:
    case kGVtopoZCube: {
      int f = n->facet;
      if (t[0] > 180.0f) {
        t[0] -= 360.0f;
        n->facet = f == 2 ? 4 : (f == 3 || f == 6) ? 2 : (f == 4 || f == 5) ? 1 : 3;
        gvFacetLine(n);
      } else if (t[0] < -180.0f) {
        t[0] += 360.0f;
        n->facet = f == 2 ? 3 : (f == 3 || f == 6) ? 1 : (f == 4 || f == 5) ? 2 : 4;
        gvFacetLine(n);
      }
      if (t[1] > 180.0f) {
        t[1] -= 360.0f;
        n->facet = n->facet <= 4 ? 5 : 3;
        gvFacetLine(n);
      } else if (t[1] < -180.0f) {
        t[1] += 360.0f;
        n->facet = n->facet <= 4 ? 6 : 4;
        gvFacetLine(n);
      }
      break;
    }
    default: {
      int wrap = gvHotWrap(parentTopo);  // one rule for both passes
      if (wrap == (int)kGVhotWrapCylinder) gvWrapCylinder(t);
      else if (wrap == (int)kGVhotWrapSphere) gvWrapSphere(t);
      break;
    }
  }
}

inline void gvUpdateByType(const GVpass& p, GVnode* n, int parentTopo) {
  switch (n->type) {
    case kGVnodeTypeCamera:
      if (p.cameraUpdate) p.cameraUpdate(n, p.data);
      else gvCameraStep(n, p.data);
      break;
    case kGVnodeTypeHud:
      break;
    case kGVnodeTypeGrid:
      if (n == p.mainGrid) {
        if (gvAnyNonZero(n->scale_rate)) {
          n->scale[0] *= 1.0f + n->scale_rate[0];
          n->scale[1] *= 1.0f + n->scale_rate[1];
          n->scale[2] *= 1.0f + n->scale_rate[2];
        }
      } else {
        gvPinUpdate(p, n, parentTopo);
      }
      break;
    default:
      gvPinUpdate(p, n, parentTopo);
      break;
  }
}

// What can change a node that the pass has just updated, before anything else touches it.
inline bool gvMayChange(const GVpass& p, const GVnode* n) {
  return n->selected || n == p.active || n->color_shift != 0.0f || n->ch_input_id != 0 ||
         n->type == kGVnodeTypeCamera || gvAnyNonZero(n->translate_rate) || gvAnyNonZero(n->rotate_rate) ||
         gvAnyNonZero(n->scale_rate);
}

// [SECTION] Gathering: the main thread's list and the packed nodes

// A node whose update is its pin update and nothing else, all of it read from itself.
inline bool gvPackable(const GVpass& p, const GVnode* n) {
  if (n->selected || n == p.active || n->ch_input_id != 0) return false;  // hooks, channel writes
  switch (n->type) {
    case kGVnodeTypeNull:
    case kGVnodeTypeVideo:
    case kGVnodeType3:
    case kGVnodeType4:
    case kGVnodeTypePin:
    case kGVnodeTypeLink:
      return true;
    case kGVnodeTypeGrid:
      return n != p.mainGrid;
    default:
      return false;  // cameras, HUD items, unknown types
  }
}

template <typename T>
bool gvGrowArray(T** array, int* max) {
  int want = *max > 0 ? *max * 2 : 1024;
  T* grown = static_cast<T*>(realloc(*array, sizeof(T) * (size_t)want));
  if (!grown) return false;
  *array = grown;
  *max = want;
  return true;
}

// No lists this time: the next pass walks everything again.
void gvGatherFailed(GVmap& m) {
  gvUpdateListsFree(m);
  m.updateListMax = -1;
}

bool gvHotAppend(GVmap& m, GVnode* n, bool child, int wrap) {
  if (m.updateHotCount == m.updateHotMax && !gvGrowArray(&m.updateHot, &m.updateHotMax)) return false;
  unsigned bits = (unsigned)wrap;
  if (gvAnyNonZero(n->translate_rate)) bits |= kGVhotMove;
  if (gvAnyNonZero(n->rotate_rate)) bits |= kGVhotTurn;
  if (gvAnyNonZero(n->scale_rate)) bits |= kGVhotGrow;
  if (child && n->color_shift != 0.0f) bits |= kGVhotShift;  // roots keep their colour
  int on = 0;
  for (int a = 0; a < 3; a++) {
    if (n->trigger_lo[a]) on |= 1 << a;
    if (n->trigger_hi[a]) on |= 8 << a;
  }
  if (on) {
    if (m.updateLimitCount == m.updateLimitMax && !gvGrowArray(&m.updateLimits, &m.updateLimitMax)) return false;
    GVupdateLimit& l = m.updateLimits[m.updateLimitCount];
    memcpy(l.lo, n->set_lo, sizeof l.lo);
    memcpy(l.hi, n->set_hi, sizeof l.hi);
    l.on = on;
    bits |= kGVhotLimits | ((unsigned)m.updateLimitCount++ << kGVhotLimitShift);
  }
  GVupdateHot& h = m.updateHot[m.updateHotCount++];
  h.node = n;
  memcpy(h.translateRate, n->translate_rate, sizeof h.translateRate);
  memcpy(h.rotateRate, n->rotate_rate, sizeof h.rotateRate);
  memcpy(h.scaleRate, n->scale_rate, sizeof h.scaleRate);
  h.bits = bits;
  return true;
}

// parent: the node the walk reached n from (end A for a link), null for a root.
inline void gvGather(const GVpass& p, GVnode* n, const GVnode* parent) {
  GVmap& m = p.data->map;
  if (m.updateListMax < 0 || !gvMayChange(p, n)) return;
  int wrap = parent ? gvHotWrap(parent->topo) : 0;
  // A subscribed parent may have its topology rewritten by the channel step.
  if (wrap >= 0 && gvPackable(p, n) && !(parent && parent->ch_input_id != 0)) {
    if (!gvHotAppend(m, n, parent != nullptr, wrap)) gvGatherFailed(m);
    return;
  }
  if (m.updateListCount == m.updateListMax && !gvGrowArray(&m.updateList, &m.updateListMax)) {
    gvGatherFailed(m);
    return;
  }
  m.updateList[m.updateListCount++] = n;
}

inline void gvUpdateChild(const GVpass& p, GVnode* c, const GVnode* parent) {
  if (c->freeze) return;  // its children were updated all the same
  if (c->color_shift != 0.0f) gvSetIndexColor(&c->color_index, c->color);
  gvUpdateByType(p, c, parent->topo);
  if (p.gather) gvGather(p, c, parent);
}

// [SECTION] The packed pass

// The pin update of a packed node, step for step (gvPinUpdate) with what it reads from the
// record instead of the node's other lines.
inline void gvHotUpdate(const GVupdateHot& h, const GVupdateLimit* limits) {
  GVnode* n = h.node;
  if (n->freeze) return;
  unsigned bits = h.bits;
  if (bits & kGVhotShift) gvSetIndexColor(&n->color_index, n->color);
  float* t = n->translate;
  float* r = n->rotate;
  if (bits & kGVhotMove) {
    t[0] += h.translateRate[0];
    t[1] += h.translateRate[1];
    t[2] += h.translateRate[2];
  }
  if (bits & kGVhotTurn) {
    r[0] += h.rotateRate[0];
    r[1] += h.rotateRate[1];
    r[2] += h.rotateRate[2];
  }
  if (bits & kGVhotGrow) {
    n->scale[0] *= 1.0f + h.scaleRate[0];
    n->scale[1] *= 1.0f + h.scaleRate[1];
    n->scale[2] *= 1.0f + h.scaleRate[2];
  }
  if (bits & kGVhotLimits) {
    const GVupdateLimit& l = limits[bits >> kGVhotLimitShift];
    for (int a = 0; a < 3; a++) {
      if ((l.on & (1 << a)) && t[a] < l.lo[a]) t[a] = l.lo[a];
      if ((l.on & (8 << a)) && t[a] > l.hi[a]) t[a] = l.hi[a];
    }
  }
  gvClampAngles(r);
  if (bits & kGVhotWrapCylinder) gvWrapCylinder(t);
  else if (bits & kGVhotWrapSphere) gvWrapSphere(t);
}

constexpr int kGVhotChunk = 16384;  // records a thread takes at a time
constexpr int kGVhotAhead = 16;     // nodes asked for ahead of the one updated

struct GVhotRun {
  const GVupdateHot* hot;
  const GVupdateLimit* limits;
  int count;
  int chunk;
  std::atomic<int> next{0};
};

void gvHotPart(void* arg, int) {
  GVhotRun& run = *static_cast<GVhotRun*>(arg);
  const GVupdateHot* hot = run.hot;
  for (;;) {
    int begin = run.next.fetch_add(run.chunk, std::memory_order_relaxed);
    if (begin >= run.count) return;
    int end = run.count - begin > run.chunk ? begin + run.chunk : run.count;
    for (int i = begin; i < end; i++) {
      if (i + kGVhotAhead < end) __builtin_prefetch(hot[i + kGVhotAhead].node, 1);
      gvHotUpdate(hot[i], run.limits);
    }
  }
}

int gvHotThreads(GVmap& m) {
  if (m.updateThreads <= 0) {
    const char* env = getenv("VESK_UPDATE_THREADS");
    int n = env ? atoi(env) : 0;
    m.updateThreads = n > 0 ? n : gvForkJoinThreads();
  }
  return m.updateThreads < kGVforkJoinMax ? m.updateThreads : kGVforkJoinMax;
}

void gvUpdatePacked(GVmap& m) {
  if (m.updateHotCount <= 0) return;
  GVhotRun run;
  run.hot = m.updateHot;
  run.limits = m.updateLimits;
  run.count = m.updateHotCount;
  run.chunk = m.updateChunk > 0 && m.updateChunk < run.count ? m.updateChunk : kGVhotChunk;
  int chunks = (run.count + run.chunk - 1) / run.chunk;
  int threads = gvHotThreads(m);
  gvForkJoinRun(threads < chunks ? threads : chunks, gvHotPart, &run);
}

}  // namespace

void gvNodeUpdatePin(GVnode* node, int parentTopo, GVdata* data) {
  data = gvData(data);
  if (!node || !data) return;
  gvPinUpdate(gvPassFor(data), node, parentTopo);
}

int gvUpdateThreadCount(GVdata* data) {
  data = gvData(data);
  return data ? gvHotThreads(data->map) : 1;
}

// [SECTION] Camera motion

void gvCameraStep(GVnode* cam, GVdata* data) {
  data = gvData(data);
  if (!cam || !data) return;
  GVnodeRare* x = gvNodeRareFor(cam);
  if (!x) return;
  const float kDeg = 57.29578f;
  float* r = cam->rotate;
  r[0] += cam->rotate_rate[0];
  if (r[0] < 0.0f) r[0] = 0.0f;
  else if (r[0] > 180.0f) r[0] = 180.0f;
  r[1] += cam->rotate_rate[1];
  if (r[1] > 360.0f) r[1] -= 360.0f;
  else if (r[1] < 0.0f) r[1] += 360.0f;
  r[2] += cam->rotate_rate[2];
  if (r[2] > 180.0f) r[2] -= 360.0f;
  else if (r[2] < -180.0f) r[2] += 360.0f;

  float h = r[1] / kDeg;
  float a = (90.0f - r[0]) / kDeg;
  x->rotate_vec[0] = std::cos(a) * std::sin(h);
  x->rotate_vec[1] = std::cos(a) * std::cos(h);
  x->rotate_vec[2] = -std::sin(a);
  x->rotate_vec[3] = r[2];

  for (int i = 0; i < 3; i++) cam->scale[i] += cam->scale_rate[i];

  const float* v = cam->translate_rate;
  x->translate_vec[0] = std::cos(h) * v[0] + std::sin(h) * v[1];
  x->translate_vec[1] = std::cos(h) * v[1] - std::sin(h) * v[0];
  x->translate_vec[2] = 0.5f * v[2];

  GVmap& m = data->map;
  if (cam == m.currentCam && x->proximity[0] != 0.0f) {
    float& dist = x->proximity[0];
    if (v[2] > 0.0f || dist > -v[2]) dist *= 1.0f + 0.2f * v[2];
    r[0] -= 4.0f * v[1];
    r[1] -= 5.0f * v[0];
  } else {
    for (int i = 0; i < 3; i++) cam->translate[i] += x->translate_vec[i];
  }

  float& z = cam->translate[2];
  if (cam->trigger_lo[2] && z < cam->set_lo[2]) z = cam->set_lo[2];
  if (cam->trigger_hi[2] && z > cam->set_hi[2]) z = cam->set_hi[2];
}

// [SECTION] The per-frame pass

// Children of root, each subtree deepest first, then each node after its own children.
static void gvUpdateChildren(const GVpass& p, GVnode* root) {
  if (!root || root->type == kGVnodeTypeLink || root->child_count <= 0) return;
  GVdata* data = p.data;
  // root itself (no holder) is updated by the caller
  GVwalkEnd end = gvWalkPost(data->map.walkStack, root, 0, [&](GVnode* n, GVnode* holder) {
    if (holder) gvUpdateChild(p, n, holder);
  });
  if (end == kGVwalkLoop)
    gvPostMsgf(data, kGVmsgLevelError, "err 2561 - node tree loop below id: %d, update stopped", root->id);
  else if (end == kGVwalkNoMemory)
    gvPostMsg(data, "err 2562 - out of memory, tree update stopped", kGVmsgLevelError);
}

void gvUpdateTouch(GVdata* data) {
  data = gvData(data);
  if (data) data->map.updateRescan = true;
}

static void gvUpdateRoot(const GVpass& p, GVnode* root) {
  if (root->freeze) return;
  if (root->type >= 0 && root->type < kGVnodeTypeCount) {
    gvUpdateByType(p, root, -1);
    if (p.gather) gvGather(p, root, nullptr);
  } else {
    gvPostMsg(p.data, "err 2559 - unknown node type", kGVmsgLevelError);
  }
}

// The gathered nodes: the main thread's in the order the full pass met them, then the packed
// ones. Each was unfrozen and still in the scene when gathered; freezing and removal go through
// gvUpdateTouch, but the check costs nothing.
static void gvUpdateListed(const GVpass& p) {
  GVmap& m = p.data->map;
  GVnode** list = m.updateList;
  int count = m.updateListCount;
  for (int i = 0; i < count; i++) {
    if (i + kGVprefetchAhead < count) gvPrefetchNode(list[i + kGVprefetchAhead]);
    GVnode* n = list[i];
    if (n->parent) gvUpdateChild(p, n, n->parent);
    else gvUpdateRoot(p, n);
  }
  gvUpdatePacked(m);
}

// The full walk's share of still trees: root pins whose every node is a still pin (no rate,
// shift, channel, selection, freeze; not the active node) under parents whose topology wraps
// without a line. Their update gathers nothing and reads and writes only each node itself (its
// limits, angle clamps and wraps by its parent's topology, which the pass never changes). Taken
// in stretches side by side before the main thread walks the rest in order: a million freshly
// loaded pins need not wait on one thread's cache misses. Each part keeps the roots it left,
// in order; a tree whose walk trips its guard is left too, for the walk to report.
namespace {
inline bool gvStillPin(const GVpass& p, const GVnode* n) {
  return n->type == kGVnodeTypePin && !n->freeze && !gvMayChange(p, n);
}

bool gvStillTree(const GVpass& p, GVwalkStack& walk, GVnode* root) {
  if (!gvStillPin(p, root)) return false;
  if (root->child_count <= 0) return true;
  bool still = true;
  GVwalkEnd end = gvWalkPre(walk, root, 0, [&](GVnode* n, GVnode* holder) {
    if (holder && (!gvStillPin(p, n) || gvHotWrap(holder->topo) < 0)) {
      still = false;
      return kGVwalkStop;
    }
    return kGVwalkEnter;
  });
  return still && end == kGVwalkDone;
}

struct GVstillTreeRun {
  GVpass pass;  // gathers nothing
  GVnode* const* roots;
  int from, to;  // root indices [from, to)
  int parts;
  std::vector<int>* left;  // one list a part: the roots for the walk
  GVwalkStack* walks;      // one a part
};

void gvStillTreePart(void* arg, int part) {
  GVstillTreeRun* r = static_cast<GVstillTreeRun*>(arg);
  const GVpass& p = r->pass;
  long span = (long)(r->to - r->from);
  int from = r->from + (int)(span * part / r->parts);
  int to = r->from + (int)(span * (part + 1) / r->parts);
  std::vector<int>& left = r->left[part];
  GVwalkStack& walk = r->walks[part];
  left.clear();
  for (int i = from; i < to; i++) {
    if (i + kGVprefetchAhead < to) gvPrefetchNode(r->roots[i + kGVprefetchAhead]);
    GVnode* n = r->roots[i];
    if (!n) continue;
    if (!gvStillTree(p, walk, n)) {
      left.push_back(i);
      continue;
    }
    // As the walk does it: the children after their own children, then the root.
    if (n->child_count > 0)
      gvWalkPost(walk, n, 0, [&](GVnode* c, GVnode* holder) {
        if (holder) gvUpdateChild(p, c, holder);
      });
    gvUpdateByType(p, n, -1);
  }
}
}  // namespace

// Returns the number of parts whose lists hold the rest of [from, to); 0: nothing was done here
// (too few roots, a tool that tests every pin from its hook), the walk takes them all.
static int gvUpdateStillTrees(const GVpass& p, GVmap& m, int from, int to, std::vector<int>* left) {
  if (to - from < kGVparallelNodesMin / 64 || m.nodeCount < kGVparallelNodesMin || p.tool == kGVtoolSelect) return 0;
  int threads = gvHotThreads(m);
  if (threads < 2) return 0;
  GVstillTreeRun run{p, m.roots, from, to, threads, left, m.stillWalks};
  run.pass.gather = false;
  gvForkJoinRun(threads, gvStillTreePart, &run);
  return threads;
}

// A new active node needs no walk when the pass already visits it on the main thread: one in
// the camera tree (walked every frame) or on the main-thread list (the active node before, say,
// a camera drag). A node that stops being active stays listed until the next walk, and a still
// node visited needlessly is left as it is.
static bool gvActiveListed(const GVmap& m, const GVnode* a) {
  if (!a) return true;
  const GVnode* top = a;
  for (int steps = 0; top->parent && steps < kGVnodeMax; steps++) top = top->parent;
  if (m.nodeRootCount > kGVrootCamera && top == m.roots[kGVrootCamera]) return true;
  for (int i = 0; i < m.updateListCount; i++)
    if (m.updateList[i] == a) return true;
  return false;
}

void gvUpdateNodes(GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvUpdateNodes");
  data = gvData(data);
  if (!data || !data->map.roots) return;
  GVmap& m = data->map;
  GVpass p = gvPassFor(data);
  if (m.updateAll < 0) {
    const char* all = getenv("VESK_UPDATE_ALL");
    m.updateAll = all && strcmp(all, "1") == 0 ? 1 : 0;
  }

  // The camera tree is small and moved by input every frame: always walked.
  if (m.nodeRootCount > kGVrootCamera && m.roots[kGVrootCamera]) {
    GVnode* cam = m.roots[kGVrootCamera];
    gvUpdateChildren(p, cam);
    if (!cam->freeze) gvUpdateByType(p, cam, -1);
  }
  bool loading = data->io.files.loading.load(std::memory_order_acquire) > 0;
  // The Select tool tests every pin against the region each frame; a loader builds trees the
  // list does not know yet.
  bool full = m.updateAll == 1 || m.updateRescan || loading || p.tool == kGVtoolSelect || m.updateListMax < 0;
  if (!full && m.active != m.updateListActive) {
    if (gvActiveListed(m, m.active)) m.updateListActive = m.active;
    else full = true;
  }
  if (full) {
    m.updateGathers++;
    m.updateListCount = m.updateHotCount = m.updateLimitCount = 0;
    if (m.updateListMax < 0) m.updateListMax = 0;  // the growth failed last time: try again
    p.gather = true;
    int end = m.nodeRootCount;
    if (loading && end > kGVrootFirstData) end = kGVrootFirstData;  // data roots belong to the loader until it is done
    std::vector<int>* left = m.stillLeft;
    int first = kGVrootFirstData < end ? kGVrootFirstData : end;
    int parts = gvUpdateStillTrees(p, m, first, end, left);
    int walkEnd = parts > 0 ? first : end;  // the parts' roots: only those they left
    for (int i = kGVrootGrid; i < walkEnd; i++) {
      if (i + kGVprefetchAhead < walkEnd) gvPrefetchNode(m.roots[i + kGVprefetchAhead]);
      GVnode* root = m.roots[i];
      if (!root) continue;
      gvUpdateChildren(p, root);
      gvUpdateRoot(p, root);
    }
    for (int part = 0; part < parts; part++)
      for (int i : left[part]) {
        GVnode* root = m.roots[i];
        gvUpdateChildren(p, root);
        gvUpdateRoot(p, root);
      }
    m.updateListActive = m.active;
    // The first pass after a load walks the loaded trees.
    m.updateRescan = loading || m.updateListMax < 0;
  } else {
    gvUpdateListed(p);
  }
  if (m.hooks.updateDone) m.hooks.updateDone(data);
}

// [SECTION] Traversal

template <typename Fn>
static void gvPostOrder(GVnode* top, Fn&& fn) {
  // a local stack: fn may itself walk
  GVwalkStack st;
  gvWalkPost(st, top, 0, [&](GVnode* n, GVnode*) { fn(n); });
}

void gvTraverse(GVdata* data, GVnodeFn fn) {
  data = gvData(data);
  if (!data || !fn || !data->map.roots) return;
  GVmap& m = data->map;
  for (int i = 0; i < m.nodeRootCount; i++)
    gvPostOrder(m.roots[i], [&](GVnode* n) { fn(n, data); });
}

void gvTraverseSubtree(GVnode* node, void (*fn)(GVnode* node, void* user), void* user) {
  if (!fn) return;
  gvPostOrder(node, [&](GVnode* n) { fn(n, user); });
}

void gvUpdateListsFree(GVmap& m) {
  free(m.updateList);
  free(m.updateHot);
  free(m.updateLimits);
  m.updateList = nullptr;
  m.updateHot = nullptr;
  m.updateLimits = nullptr;
  m.updateListCount = m.updateHotCount = m.updateLimitCount = 0;
  m.updateListMax = m.updateHotMax = m.updateLimitMax = 0;
}
