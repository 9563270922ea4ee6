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
#include "render/render.h"
#include "render/shapes.h"
#include "scene/node.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Draw context and the GL last step
// ---------------------------------------------------------------------------------------------

namespace {

struct GVdrawCtx {
  GVdata* data;
  GVmat4 view;
  bool gl;          // false: positions only
  bool pick;
  bool markers;     // highlight selection on and Pin pick mode
  GVnode* active;
  GVnode* currentPin;
};

struct GVdrawFrame {
  GVnode* node;
  int next;   // next child to draw
  GVmat4 m;   // the node's frame for its children, world space
};

// The walk's stack lives for the run: it grows to the deepest glyph once and is reused.
std::vector<GVdrawFrame> gDrawStack;

}  // namespace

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
  return c;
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

// Draws one child (its frame computed from the parent's) and returns that frame in m.
static void gvDrawChildOnce(const GVdrawCtx& c, GVnode* n, const GVnode* p, GVmat4& m) {
  gvNodeColor(c, n);
  gvPlaceChild(m, n, p);
  gvWorldFrom(n, m);
  GVmat4 mv = gvMatMul(c.view, m);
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
  gvScreenFrom(c, n, mv, n->tag_offset);
  gvChildMarkers(c, n, mv);
}

// Every descendant of top, depth first in child order, from top's frame m.
static void gvDrawSubtree(const GVdrawCtx& c, GVnode* top, const GVmat4& m) {
  std::vector<GVdrawFrame>& st = gDrawStack;
  size_t base = st.size();  // the walk may be entered again from outside (never from itself)
  st.push_back({top, 0, m});
  while (st.size() > base) {
    GVdrawFrame& f = st.back();
    GVnode* parent = f.node;
    if (f.next >= parent->child_count || !parent->child) {
      st.pop_back();
      continue;
    }
    GVnode* n = parent->child[f.next++];
    if (!n || n->parent != parent) {
      // Null slots, and a link's far end (held in the link's own child array), are skipped.
      if (n && n->type == kGVnodeTypeLink) gvQueueLink(c.data, n);
      continue;
    }
    if (n->type == kGVnodeTypeLink) {
      gvQueueLink(c.data, n);
      continue;
    }
    GVmat4 nm = f.m;  // f may move when the stack grows below
    gvDrawChildOnce(c, n, parent, nm);
    if (n->child_count > 0) st.push_back({n, 0, nm});
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Level of detail
// ---------------------------------------------------------------------------------------------

namespace {
struct GVlodPoint {
  float xyz[3];
  unsigned char rgba[4];
};
std::vector<GVlodPoint> gLodPoints;  // this scene pass's points, kept for the run

enum GVlodKind { kGVlodFull, kGVlodPoint, kGVlodCulled };

// Bounds of every plain shape in its own frame: a sphere about the pin's middle that holds the
// pin (z 0..5.5), the unit shapes (dropped one unit or not) and a torus of any usual ratio.
constexpr float kGVlodCentreZ = 2.5f, kGVlodRadius = 5.0f;
}  // namespace

static bool gvLodEligible(const GVdrawCtx& c, const GVnode* n, bool isCurrentRoot) {
  if (!c.gl || c.pick || !c.data->io.window.lod) return false;
  if (n->child_count > 0 || n->hide || n->selected || isCurrentRoot || n->topo == kGVtopoRod) return false;
  return n->geometry >= kGVgeoWireCube && n->geometry <= kGVgeoCylinder;
}

// Where the node's bounds fall: wholly outside the view, below the point size, or neither.
static GVlodKind gvLodKind(const GVdrawCtx& c, const GVmat4& m, float centre[3]) {
  const GVwindow& w = c.data->io.window;
  static const float kLocal[3] = {0.0f, 0.0f, kGVlodCentreZ};
  gvMatPoint(m, kLocal, centre);
  float grow = 0.0f;  // the frame's largest stretch
  for (int k = 0; k < 3; k++) {
    const float* col = m.m + 4 * k;
    float len2 = col[0] * col[0] + col[1] * col[1] + col[2] * col[2];
    if (len2 > grow) grow = len2;
  }
  float r = kGVlodRadius * std::sqrt(grow);
  float v[3];
  gvMatPoint(c.view, centre, v);
  float depth = -v[2];
  double p0 = w.projection[0], p5 = w.projection[5], p10 = w.projection[10], p14 = w.projection[14];
  if (!(p0 > 0.0 && p5 > 0.0) || p10 == 1.0 || p10 == -1.0) return kGVlodFull;  // not a perspective we know
  float zNear = (float)(p14 / (p10 - 1.0)), zFar = (float)(p14 / (p10 + 1.0));
  if (depth + r < zNear || depth - r > zFar) return kGVlodCulled;
  // The side planes through the eye: x * p0 = depth and y * p5 = depth (and their mirrors).
  float n0 = std::sqrt((float)(p0 * p0) + 1.0f), n5 = std::sqrt((float)(p5 * p5) + 1.0f);
  if ((std::fabs(v[0]) * (float)p0 - depth) / n0 > r) return kGVlodCulled;
  if ((std::fabs(v[1]) * (float)p5 - depth) / n5 > r) return kGVlodCulled;
  if (depth <= r) return kGVlodFull;  // the eye is at or in the bounds
  float height = (float)(w.viewport[3] > 0 ? w.viewport[3] : w.height);
  float across = r * (float)p5 * height / depth;  // the bounds' diameter in pixels
  return across < kGVlodPointPixels ? kGVlodPoint : kGVlodFull;
}

void gvLodFlush(GVdata* data) {
  if (gLodPoints.empty()) return;
  data = gvData(data);
  if (data && !data->io.window.glOff) {
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POINT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glPointSize(1.0f);
    glLoadMatrixf(data->io.window.view);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(GVlodPoint), gLodPoints[0].xyz);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GVlodPoint), gLodPoints[0].rgba);
    glDrawArrays(GL_POINTS, 0, (GLsizei)gLodPoints.size());
    glPopClientAttrib();
    glPopAttrib();
  }
  gLodPoints.clear();
}

// ---------------------------------------------------------------------------------------------

void gvDrawPin(GVnode* n, bool isCurrentRoot, GVdata* data) {
  data = gvData(data);
  if (!n) return;
  GVdrawCtx c = gvDrawCtxFor(data);
  GVnode* grid = data->map.roots ? data->map.roots[kGVrootGrid] : nullptr;
  if (gvLodEligible(c, n, isCurrentRoot)) {
    GVmat4 m = gvMatIdentity();
    gvPlaceRoot(m, grid, n);
    gvMatScale(m, n->scale[0], n->scale[1], n->scale[2]);
    float centre[3];
    GVlodKind kind = gvLodKind(c, m, centre);
    if (kind != kGVlodFull) {
      if (kind == kGVlodPoint) {
        GVlodPoint p;
        for (int k = 0; k < 3; k++) p.xyz[k] = centre[k];
        for (int k = 0; k < 4; k++) p.rgba[k] = n->color[k];
        gLodPoints.push_back(p);
      }
      // The positions a drawn pin leaves behind, for tags, tools and the next frame.
      GVmat4 mv = gvMatMul(c.view, m);
      static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
      gvScreenFrom(c, n, mv, kOrigin);
      if (n->topo == kGVtopoPin) {
        gvWorldFrom(n, m);
      } else {
        const float* gs = grid ? grid->scale : nullptr;
        for (int i = 0; i < 3; i++) n->worldPos[i] = (gs ? gs[i] : 1.0f) * n->translate[i];
      }
      return;
    }
  }
  gvNodeColor(c, n);
  GVmat4 m = gvMatIdentity();
  gvPlaceRoot(m, grid, n);
  if (c.gl) glLineWidth(gvLineWidth(n->line_width));
  if (!n->hide && n->topo != kGVtopoRod) gvMatScale(m, n->scale[0], n->scale[1], n->scale[2]);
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
  if (n->topo == kGVtopoPin || n->topo == kGVtopoRod) {
    gvWorldFrom(n, m);
  } else {
    const float* gs = grid ? grid->scale : nullptr;
    for (int i = 0; i < 3; i++) n->worldPos[i] = (gs ? gs[i] : 1.0f) * n->translate[i];
  }
  gvRootMarkers(c, n, isCurrentRoot, mv);
  if (c.gl) glLineWidth(1.0f);
  if (n->child_count > 0) gvDrawSubtree(c, n, m);
}

// The frame a node leaves for its children, rebuilt from its root (for a walk started below it).
static GVmat4 gvFrameOf(GVdata* data, GVnode* n) {
  static std::vector<GVnode*> chain;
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
  GVmat4 m = gvFrameOf(data, n->parent);
  gvDrawChildOnce(c, n, n->parent, m);
  if (n->child_count > 0) gvDrawSubtree(c, n, m);
}
