// [SECTION] Draw context and the GL last step
// [SECTION] Node geometry entry points
// [SECTION] Positions written back
// [SECTION] Selection markers
// [SECTION] Root pins and the iterative subtree walk
// Placement is computed on the CPU (placement.cpp) and loaded with glLoadMatrixf, so a glyph of
// any depth draws correctly and nothing recurses.
#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "core/data.h"
#include "render/draw_math.h"
#include "render/glyph.h"
#include "render/lod.h"
#include "render/pick.h"
#include "render/render.h"
#include "render/shapes.h"
#include "scene/node.h"
#include "scene/walk.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Draw context and the GL last step
// ---------------------------------------------------------------------------------------------

static GVdrawCtx gvDrawCtxFor(GVdata* data) {
  GVdrawCtx c;
  c.data = data;
  const GVwindow& w = data->io.window;
  for (int i = 0; i < 16; i++) c.view.m[i] = w.view[i];
  c.gl = !w.glOff;
  c.pick = w.picking != 0;
  c.markers = w.highlightSelection && data->io.mouse.pick_mode == kGVpickPin;
  c.active = data->map.active;
  c.currentPin = data->map.currentPin;
  c.lv = gvLodViewOf(w.view, w.projection, w.viewport, w.height);
  c.bounds = !c.pick;
  c.lod = c.gl && !c.pick && w.lod && c.lv.ok;
  return c;
}

// One context per scene pass: the roots of a pass share it.
static const GVdrawCtx& gvPassCtx(GVdata* data) {
  GVrenderState& r = data->io.render;
  if (!gvLodActive() || r.passSerial != gvLodSerial()) {
    r.passCtx = gvDrawCtxFor(data);
    r.passSerial = gvLodSerial();
  }
  return r.passCtx;
}

static void gvNodeColor(const GVdrawCtx& c, const GVnode* n) {
  if (!c.gl) return;
  if (c.pick) {
    uint8_t rgba[4];
    gvIdentityColor(n->id, rgba);
    glColor4ubv(rgba);
  } else {
    glColor4ubv(n->color);
  }
}

static void gvMarkerColor(const GVdrawCtx& c, float r, float g, float b, float a) {
  if (c.gl && !c.pick) glColor4f(r, g, b, a);
}

static void gvLoad(const GVmat4& mv) { glLoadMatrixf(mv.m); }

static void gvCallList(unsigned list) {
  if (list) glCallList(list);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Node geometry entry points
// ---------------------------------------------------------------------------------------------

static GVshapeArgs gvShapeOf(const GVnode* n) {
  GVshapeArgs a;
  a.geometry = n->geometry;
  a.topoIsPin = n->topo == kGVtopoPin;
  a.ratio = n->ratio;
  a.lineWidth = n->line_width;
  a.textureId = n->texture_id;
  return a;
}

void gvDrawGeometry(GVnode* node, GVdata* data) {
  if (node) gvDrawShape(data, gvShapeOf(node), false);
}

void gvDrawLinkGeometry(GVnode* node, GVdata* data) {
  if (node) gvDrawShape(data, gvShapeOf(node), true);
}

void gvBindNodeTexture(GVdata* data, GVnode* node) {
  if (node) gvBindTexture(data, node->texture_id, node->geometry);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Positions written back
// ---------------------------------------------------------------------------------------------

static void gvWorldFrom(GVnode* n, const GVmat4& m) {
  float anchor[3];
  gvNodeAnchor(n, anchor);
  gvMatPoint(m, anchor, n->worldPos);
}

static void gvScreenFrom(const GVdrawCtx& c, GVnode* n, const GVmat4& mv, const float local[3]) {
  const GVwindow& w = c.data->io.window;
  if (!gvProject(mv, w.projection, w.viewport, local, n->screenPos)) {
    n->screenPos[0] = n->screenPos[1] = 0.0f;
    n->screenPos[2] = -1.0f;  // behind the eye: never on screen
  }
  if (n->tag_mode) gvOfferTag(c.data, n);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Selection markers
// ---------------------------------------------------------------------------------------------

static void gvRootMarkers(const GVdrawCtx& c, GVnode* n, bool current, const GVmat4& mv) {
  if (!c.markers || !c.gl) return;
  bool rod = n->topo == kGVtopoRod;
  unsigned wirePin = gvPrimitiveListName(c.data, kGVgeoWirePin);
  if (current) {
    GVmat4 k = mv;
    glLineWidth(1.0f);
    if (rod) {
      gvMatScale(k, 1.15f, 1.15f, 2.0f * n->scale[2]);
    } else {
      gvMatTranslate(k, 0.0f, 0.0f, -0.1f);
      gvMatScale(k, 1.15f, 1.15f, 1.15f);
    }
    if (n->selected) gvMarkerColor(c, 1.0f, 1.0f, 0.0f, 0.8f);
    else if (n == c.active) gvMarkerColor(c, 1.0f, 0.0f, 0.0f, 1.0f);
    else gvMarkerColor(c, 0.5f, 0.5f, 0.5f, 0.7f);
    gvLoad(k);
    gvCallList(wirePin);
    if (c.active && c.active->selected) gvMarkerColor(c, 1.0f, 1.0f, 0.0f, 0.8f);
    else gvMarkerColor(c, 1.0f, 0.0f, 0.0f, 1.0f);
    if (rod) {
      gvMatTranslate(k, 0.0f, 0.0f, 5.0f);
      // A rod of zero length shows the inner marker unsquashed rather than dividing by zero.
      float sz = n->scale[2] != 0.0f ? 0.6666667f / (2.0f * n->scale[2]) : 0.6666667f;
      gvMatScale(k, 1.0f, 1.0f, sz);
    } else {
      gvMatScale(k, 1.0f, 1.0f, 0.6666667f);
    }
    gvLoad(k);
    gvCallList(wirePin);
  } else if (n->selected) {
    GVmat4 k = mv;
    gvMarkerColor(c, 1.0f, 1.0f, 0.0f, 0.8f);
    if (!rod) gvMatTranslate(k, 0.0f, 0.0f, -0.1f);
    gvMatScale(k, 1.05f, 1.05f, 1.05f);
    gvLoad(k);
    gvCallList(wirePin);
  }
}

static void gvChildMarkers(const GVdrawCtx& c, GVnode* n, const GVmat4& mv) {
  if (!c.markers || !c.gl) return;
  bool current = n == c.currentPin;
  if (!n->selected && !current) return;
  unsigned ring = gvTorusList(c.data, n->ratio, true);
  if (n->selected) {
    GVmat4 k = mv;
    gvMarkerColor(c, 1.0f, 1.0f, 0.0f, 0.8f);
    gvMatScale(k, 1.03f, 1.03f, 1.03f);
    gvLoad(k);
    gvCallList(ring);
  }
  if (current) {
    GVmat4 k = mv;
    if (n->freeze) gvMarkerColor(c, 0.0f, 1.0f, 1.0f, 0.6f);
    else gvMarkerColor(c, 1.0f, 0.0f, 0.0f, 1.0f);
    gvMatScale(k, 1.04f, 1.04f, 1.04f);
    gvLoad(k);
    gvCallList(ring);
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Root pins and the iterative subtree walk
// ---------------------------------------------------------------------------------------------

// The rod shape: 2 * ratio thick and 10 * s.z long, standing on the node's origin.
static void gvDrawRod(const GVdrawCtx& c, GVnode* n, const GVmat4& mv) {
  GVmat4 k = mv;
  gvMatScale(k, 2.0f * n->ratio, 2.0f * n->ratio, 5.0f * n->scale[2]);
  gvMatTranslate(k, 0.0f, 0.0f, 1.0f);
  gvLoad(k);
  gvDrawGeometry(n, c.data);
}

// A child's own shape in full, at mv (nothing when hidden).
static void gvDrawChildShape(const GVdrawCtx& c, GVnode* n, const GVmat4& mv) {
  if (!n->hide && c.gl) {
    glLineWidth(gvLineWidth(n->line_width));
    if (n->topo == kGVtopoPin && n->geometry != kGVgeoPin && n->geometry != kGVgeoWirePin) {
      GVmat4 k = mv;
      gvMatTranslate(k, 0.0f, 0.0f, kGVpinHead);  // the shape sits on the pin head
      gvLoad(k);
      gvDrawGeometry(n, c.data);
    } else if (n->topo == kGVtopoRod) {
      gvDrawRod(c, n, mv);
    } else {
      gvLoad(mv);
      gvDrawGeometry(n, c.data);
    }
    glLineWidth(1.0f);
  }
}

// The level of detail's view of a node's own shape: how it is drawn, and its share of its
// tree's screen bounds. marked: selection markers are drawn around it. Full unless the level of
// detail may touch it.
static GVlodLevel gvLodOwn(const GVdrawCtx& c, const GVnode* n, const GVmat4& k, bool marked) {
  if (!c.bounds) return kGVlodFull;
  if (marked || n->topo == kGVtopoRod) {  // markers and rods reach past the shape's bounds
    gvLodTreeUnknown();
    return kGVlodFull;
  }
  if (n->hide) return kGVlodFull;  // draws nothing of its own, at any level
  GVlodShape shape = gvLodShapeOf(n->geometry, n->ratio);
  if (!shape.known) {
    gvLodTreeUnknown();
    return kGVlodFull;
  }
  GVlodPlace p = gvLodPlaceOf(c.lv, k, shape);
  gvLodTreeAdd(p);
  if (!c.lod) return kGVlodFull;
  if (p.level != kGVlodPoint && n->texture_id != 0) return kGVlodFull;  // the cheaper forms wear no image
  if (p.level == kGVlodPoint) gvLodAddPoint(p.centre, n->color);
  else if (p.level == kGVlodSprite) gvLodAddSprite(p, k, c.lv.eye, n->color);
  else if (p.level == kGVlodCoarse && n->geometry == kGVgeoPin && p.width < kGVlodThinPixels)
    gvLodAddThinPin(k, c.lv.eye, n->color);
  else if (p.level == kGVlodCoarse) gvLodAddCoarse(n->geometry, k, n->color);
  else if (p.level == kGVlodMiddle) gvLodAddMiddle(n->geometry, k, n->color);
  return p.level;
}

// Draws one child (its frame computed from the parent's) and returns that frame in m.
static void gvDrawChildOnce(const GVdrawCtx& c, GVnode* n, const GVnode* p, GVmat4& m) {
  if (c.lod) {
    gvPlaceChild(m, n, p);
    gvWorldFrom(n, m);
    GVmat4 mv = gvMatMul(c.view, m);
    bool marked = n->selected || n == c.currentPin;
    GVlodLevel level = gvLodOwn(c, n, gvLodShapeFrame(n, m, false), marked);
    if (level != kGVlodFull) {
      gvScreenFrom(c, n, mv, n->tag_offset);
      gvPickBoundsNode(c.data, n, mv);
      return;  // unmarked: no markers to draw
    }
    gvNodeColor(c, n);
    gvDrawChildShape(c, n, mv);
    gvScreenFrom(c, n, mv, n->tag_offset);
    gvChildMarkers(c, n, mv);
    gvPickBoundsNode(c.data, n, mv);
    return;
  }
  gvNodeColor(c, n);
  gvPlaceChild(m, n, p);
  gvWorldFrom(n, m);
  GVmat4 mv = gvMatMul(c.view, m);
  if (c.bounds) gvLodOwn(c, n, gvLodShapeFrame(n, m, false), n->selected || n == c.currentPin);
  gvDrawChildShape(c, n, mv);
  gvScreenFrom(c, n, mv, n->tag_offset);
  gvChildMarkers(c, n, mv);
  gvPickBoundsNode(c.data, n, mv);
}

// Every descendant of top, depth first in child order, from top's frame m. Links are queued
// from both ends (the second meeting draws them); a node in an array not its parent's is not
// this tree's. path holds the frames of the inner nodes on the walk's path, top's first.
static void gvDrawSubtree(const GVdrawCtx& c, GVnode* top, const GVmat4& m) {
  GVrenderState& r = c.data->io.render;
  std::vector<GVmat4>& path = r.drawPath;
  size_t base = path.size();  // the walk may be begun again from outside (never from itself)
  GVwalkStack own;
  GVwalkStack& stack = r.drawWalks == 0 ? r.drawWalk : own;
  r.drawWalks++;
  gvWalk(
      stack, top, kGVwalkLinkEnds,
      [&](GVnode* n, GVnode* holder) {
        if (!holder) {
          if (!gvWalkIsLeaf(n)) path.push_back(m);
          return kGVwalkEnter;
        }
        if (n->type == kGVnodeTypeLink) {
          gvQueueLink(c.data, n);
          if (c.bounds) gvLodTreeUnknown();  // a link spans trees
          return kGVwalkPrune;
        }
        if (n->parent != holder) return kGVwalkPrune;
        GVmat4 nm = path.back();  // a copy: the push below may move the path
        gvDrawChildOnce(c, n, holder, nm);
        if (!gvWalkIsLeaf(n)) path.push_back(nm);
        return kGVwalkEnter;
      },
      [&](GVnode* n, GVnode*) {
        if (!gvWalkIsLeaf(n)) path.pop_back();
      });
  path.resize(base);  // a walk stopped by a damaged tree leaves its path behind
  r.drawWalks--;
}

// ---------------------------------------------------------------------------------------------

// Screen position of a root's local origin, as gvScreenFrom gives it, without the whole product.
static void gvRootScreenFrom(const GVdrawCtx& c, GVnode* n, const GVmat4& m) {
  GVmat4 mv = {};
  const float* v = c.view.m;
  for (int r = 0; r < 4; r++)
    mv.m[12 + r] = v[r] * m.m[12] + v[4 + r] * m.m[13] + v[8 + r] * m.m[14] + v[12 + r] * m.m[15];
  static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  gvScreenFrom(c, n, mv, kOrigin);
}

static void gvRootWorldFrom(GVnode* n, const GVnode* grid, const GVmat4& m) {
  if (n->topo == kGVtopoPin || n->topo == kGVtopoRod) {
    gvWorldFrom(n, m);
  } else {
    const float* gs = grid ? grid->scale : nullptr;
    for (int i = 0; i < 3; i++) n->worldPos[i] = (gs ? gs[i] : 1.0f) * n->translate[i];
  }
}

static int gvRootIndexOf(const GVdata* data, const GVnode* n) {
  const GVmap& map = data->map;
  int i = n->rootIndex;
  return map.roots && i >= 0 && i < map.nodeRootCount && map.roots[i] == n ? i : -1;
}

void gvDrawPin(GVnode* n, bool isCurrentRoot, GVdata* data) {
  data = gvData(data);
  if (!n) return;
  bool ownPass = !gvLodActive();  // drawn alone: its own pass, flushed at the end
  if (ownPass) gvLodBegin(data);
  const GVdrawCtx& c = gvPassCtx(data);
  GVnode* grid = data->map.roots ? data->map.roots[kGVrootGrid] : nullptr;
  GVmat4 m = gvMatIdentity();
  gvPlaceRoot(m, grid, n);
  if (!n->hide && n->topo != kGVtopoRod) gvMatScale(m, n->scale[0], n->scale[1], n->scale[2]);
  GVlodLevel level = kGVlodFull;
  if (c.bounds) {
    gvLodTreeBegin();
    // Marked roots (selected, current) are drawn in full whether or not their markers show.
    bool marked = isCurrentRoot || n->selected;
    level = gvLodOwn(c, n, gvLodShapeFrame(n, m, true), marked);
  }
  if (level != kGVlodFull) {
    // The positions a drawn pin leaves behind, for tags, tools and the next frame.
    gvRootScreenFrom(c, n, m);
    gvRootWorldFrom(n, grid, m);
    if (gvPickBoundsRecording()) gvPickBoundsNode(data, n, gvMatMul(c.view, m));
  } else {
    gvNodeColor(c, n);
    if (c.gl) glLineWidth(gvLineWidth(n->line_width));
    GVmat4 mv = gvMatMul(c.view, m);
    if (!n->hide && c.gl) {
      if (n->topo == kGVtopoRod) {
        gvDrawRod(c, n, mv);
      } else {
        gvLoad(mv);
        gvDrawGeometry(n, data);
      }
    }
    static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    gvScreenFrom(c, n, mv, kOrigin);
    gvRootWorldFrom(n, grid, m);
    gvRootMarkers(c, n, isCurrentRoot, mv);
    if (c.gl) glLineWidth(1.0f);
    gvPickBoundsNode(data, n, mv);
  }
  if (n->child_count > 0) gvDrawSubtree(c, n, m);
  if (c.bounds) gvLodTreeEnd(gvRootIndexOf(data, n), n, level);
  if (ownPass) gvLodFlush(data);
}

// The frame a node leaves for its children, rebuilt from its root (for a walk started below it).
static GVmat4 gvFrameOf(GVdata* data, GVnode* n) {
  std::vector<GVnode*>& chain = data->io.render.frameChain;
  chain.clear();
  for (GVnode* p = n; p && chain.size() < (size_t)kGVnodeMax; p = p->parent) chain.push_back(p);
  int depth = (int)chain.size();
  GVnode* root = chain[depth - 1];
  GVnode* grid = data->map.roots ? data->map.roots[kGVrootGrid] : nullptr;
  GVmat4 m = gvMatIdentity();
  gvPlaceRoot(m, grid, root);
  if (!root->hide && root->topo != kGVtopoRod) gvMatScale(m, root->scale[0], root->scale[1], root->scale[2]);
  for (int i = depth - 2; i >= 0; i--) gvPlaceChild(m, chain[i], chain[i + 1]);
  return m;
}

void gvDrawChildNode(GVnode* n, GVdata* data) {
  data = gvData(data);
  if (!n || !n->parent) return;
  if (n->type == kGVnodeTypeLink) {
    gvQueueLink(data, n);
    return;
  }
  GVdrawCtx c = gvDrawCtxFor(data);
  c.lod = c.bounds = false;  // one node drawn alone: in full, no tree to bound
  GVmat4 m = gvFrameOf(data, n->parent);
  gvDrawChildOnce(c, n, n->parent, m);
  if (n->child_count > 0) gvDrawSubtree(c, n, m);
}
