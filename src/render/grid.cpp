// [SECTION] Grids
// [SECTION] Link queues
// [SECTION] Links
// Grids are the reference planes; links join two nodes between their world positions.
#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "render/draw_math.h"
#include "render/glyph.h"
#include "render/grid.h"
#include "render/pick.h"
#include "render/render.h"
#include "render/shapes.h"
#include "scene/node.h"
#include "scene/walk.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Grids
// ---------------------------------------------------------------------------------------------

static GVmat4 gvViewOf(GVdata* data) {
  GVmat4 v;
  for (int i = 0; i < 16; i++) v.m[i] = data->io.window.view[i];
  return v;
}

// A name that was never given an image (no map image at start-up, a stale id) is not used:
// fixed-function GL would draw the quad untextured, a white floor.
static bool gvTextureHasImage(GLuint name) {
  if (!glIsTexture(name)) return false;
  glBindTexture(GL_TEXTURE_2D, name);
  GLint width = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glBindTexture(GL_TEXTURE_2D, 0);
  return width > 0;
}

void gvGridSize(const GVnode* g, float* w, float* d) {
  *w = (float)g->segments[0] * g->aux_a[0];
  *d = (float)g->segments[1] * g->aux_a[1];
}

bool gvGridLineSet(const GVnode* g, bool highlight, std::vector<GVgridLine>& out) {
  out.clear();
  float dx = g->aux_a[0], dy = g->aux_a[1], dz = g->aux_a[2];
  int nx = g->segments[0], ny = g->segments[1], nz = g->segments[2];
  if (nx < 0 || ny < 0 || nz < 0 || nx > kGVgridCellsMax || ny > kGVgridCellsMax || nz > kGVgridLayersMax) return false;
  float w, d;
  gvGridSize(g, &w, &d);
  for (int i = 0; i <= nz; i++) {
    float z = (float)i * dz;
    if (highlight) {
      const float e[6][4] = {{0, 0, w, 0}, {w, 0, w, d}, {w, d, 0, d}, {0, d, 0, 0}, {w / 2, 0, w / 2, d}, {0, d / 2, w, d / 2}};
      for (const auto& l : e) out.push_back({{l[0], l[1], z}, {l[2], l[3], z}, true});
    }
    for (int j = 0; j <= nx; j++) out.push_back({{(float)j * dx, 0.0f, z}, {(float)j * dx, d, z}, false});
    for (int k = 0; k <= ny; k++) out.push_back({{0.0f, (float)k * dy, z}, {w, (float)k * dy, z}, false});
  }
  return true;
}

static void gvGridLines(GVdata* data, const GVnode* g, bool active) {
  std::vector<GVgridLine>& lines = data->io.render.gridLines;
  if (!gvGridLineSet(g, active, lines)) return;
  glBegin(GL_LINES);
  bool lit = false;
  for (const GVgridLine& l : lines) {
    if (l.highlight != lit) {
      if (l.highlight) glColor4ub(255, 255, 0, 192);
      else glColor4ubv(g->color);
      lit = l.highlight;
    }
    glVertex3fv(l.a);
    glVertex3fv(l.b);
  }
  glEnd();
}

// One grid at the frame m (world space); its frame for its child grids is left in m.
static void gvDrawGridOnce(GVdata* data, GVnode* g, GVmat4& m, bool isMain) {
  const GVwindow& win = data->io.window;
  bool pick = win.picking != 0;
  float w, d;
  gvGridSize(g, &w, &d);
  gvMatTranslate(m, g->translate[0], g->translate[1], g->translate[2]);
  gvOwnRotation(m, g->rotate);
  gvMatScale(m, g->scale[0], g->scale[1], g->scale[2]);
  gvMatTranslate(m, -w / 2, -d / 2, 0.0f);
  bool draw = !pick || data->io.mouse.pick_mode == kGVpickGrid;
  if (draw) {
    if (pick) {
      uint8_t rgba[4];
      gvIdentityColor(g->id, rgba);
      gvTermPrintf("r: %d   g: %d   b: %d\n", rgba[0], rgba[1], rgba[2]);
      glColor4ubv(rgba);
    }
    bool below = g->branch_level > 0;
    if (below) glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glLoadMatrixf(gvMatMul(gvViewOf(data), m).m);
    bool textured = !pick && g->texture_id > 0 && (unsigned)g->texture_id != data->io.hud.glyphTexture &&
                    gvTextureHasImage((GLuint)g->texture_id);
    if (textured || pick) {
      if (textured) {
        glColor4ub(255, 255, 255, isMain ? 255 : g->color[3]);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, (GLuint)g->texture_id);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      }
      glBegin(GL_QUADS);
      glTexCoord2f(0, 0);
      glVertex3f(0, 0, -0.4f);
      glTexCoord2f(1, 0);
      glVertex3f(w, 0, -0.4f);
      glTexCoord2f(1, 1);
      glVertex3f(w, d, -0.4f);
      glTexCoord2f(0, 1);
      glVertex3f(0, d, -0.4f);
      glEnd();
      glDisable(GL_TEXTURE_2D);
    }
    if (!g->hide) {
      if (!pick) glColor4ubv(g->color);
      glLineWidth(gvLineWidth(g->line_width));
      gvGridLines(data, g, g == data->map.active && !pick);
      glLineWidth(1.0f);
    }
    if (below) glEnable(GL_CULL_FACE);
    if (!pick) glEnable(GL_LIGHTING);
  }
  gvMatTranslate(m, w / 2, d / 2, 0.0f);
}

// The frame a grid leaves for its child grids: T, rotation, scale (the centring cancels out).
static void gvGridFrame(GVmat4& m, const GVnode* g) {
  gvMatTranslate(m, g->translate[0], g->translate[1], g->translate[2]);
  gvOwnRotation(m, g->rotate);
  gvMatScale(m, g->scale[0], g->scale[1], g->scale[2]);
}

void gvDrawGrid(GVnode* grid, GVdata* data) {
  data = gvData(data);
  if (!grid || data->io.window.glOff) return;
  GVnode* mainGrid = data->map.roots ? data->map.roots[kGVrootGrid] : nullptr;
  // Both grow once to the deepest grid nesting. path holds the drawn grids from grid down to
  // the one being met (and finished ones, dropped on the way up).
  GVrenderState& r = data->io.render;
  GVwalkStack& walk = r.gridWalk;
  std::vector<GVplacedNode>& path = r.gridPath;
  path.clear();
  // Child grids inherit the frames of the grids above them.
  std::vector<const GVnode*>& above = r.gridAbove;
  above.clear();
  for (const GVnode* p = grid->parent; p && p->type == kGVnodeTypeGrid && above.size() < 4096; p = p->parent)
    above.push_back(p);
  GVmat4 start = gvMatIdentity();
  for (size_t i = above.size(); i-- > 0;) gvGridFrame(start, above[i]);
  gvWalkPre(walk, grid, kGVwalkNoLinks, [&](GVnode* n, GVnode* holder) {
    GVmat4 m = start;
    if (holder) {
      if (n->type != kGVnodeTypeGrid || n->parent != holder) return kGVwalkPrune;  // grids only
      while (!path.empty() && path.back().node != holder) path.pop_back();
      if (path.empty()) return kGVwalkPrune;
      m = path.back().m;
    }
    gvDrawGridOnce(data, n, m, n == mainGrid);
    if (n == mainGrid) return kGVwalkPrune;  // the scene pass draws the main grid's children itself
    path.push_back({n, m});
    return kGVwalkEnter;
  });
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Link queues
// ---------------------------------------------------------------------------------------------

void gvQueueLink(GVdata* data, GVnode* link) {
  data = gvData(data);
  if (!link) return;
  gvPickBoundsUnknown();  // a link spans trees: the tree that meets it is always picked from
  GVlinkQueues& q = data->io.links;
  if (!q.linkQue || !q.linkPreQue) return;
  if (link->linkQueued) {  // the second meeting this frame: both ends are placed
    if (q.linkQueCount >= kGVlinkQueMax) {
      gvPostMsg(data, "err 6289 - kGVlinkQueMax exceeded", kGVmsgLevelError);
      return;
    }
    q.linkQue[q.linkQueCount++] = link;
    return;
  }
  if (q.linkPreQueCount >= kGVlinkQueMax) {
    gvPostMsg(data, "err 6290 - kGVlinkQueMax exceeded", kGVmsgLevelError);
    return;
  }
  q.linkPreQue[q.linkPreQueCount++] = link;
  link->linkQueued = 1;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Links
// ---------------------------------------------------------------------------------------------

bool gvLinkMatrix(const float a[3], const float b[3], float ratio, GVmat4& out) {
  float d[3], len2 = 0.0f;
  for (int i = 0; i < 3; i++) {
    d[i] = a[i] - b[i];
    len2 += d[i] * d[i];
  }
  float len = sqrtf(len2);
  out = gvMatIdentity();
  gvMatTranslate(out, a[0], a[1], a[2]);
  if (!(len >= kGVlinkLengthMin)) return false;
  float u[3] = {d[0] / len, d[1] / len, d[2] / len};
  float uz = u[2] > 1.0f ? 1.0f : u[2] < -1.0f ? -1.0f : u[2];  // rounding must not reach asin's NaN
  gvMatRotateZ(out, atan2f(u[1], u[0]) * kGVdegPerRad - 90.0f);
  gvMatRotateX(out, asinf(uz) * kGVdegPerRad + 90.0f);
  gvMatScale(out, ratio, ratio, len / 2);
  gvMatTranslate(out, 0.0f, 0.0f, 1.0f);
  return true;
}

void gvDrawLink(GVnode* link, GVdata* data) {
  data = gvData(data);
  if (!link) return;
  GVnode* a = link->parent;
  GVnode* b = link->child ? link->child[0] : nullptr;  // a link's far end; its child_count stays 0
  if (!a || !b) {
    // Once per link, not once per frame.
    if (data->io.links.missingEndReported.insert(link->id).second) gvPostMsg(data, "err 7422 - link parent missing", kGVmsgLevelError);
    return;
  }
  if (link->hide || a->hide || b->hide) return;
  float d[3];
  for (int i = 0; i < 3; i++) d[i] = a->worldPos[i] - b->worldPos[i];
  for (int i = 0; i < 3; i++) link->worldPos[i] = a->worldPos[i] - d[i] / 2;
  GVmat4 m;
  bool directed = gvLinkMatrix(a->worldPos, b->worldPos, link->ratio, m);
  GVmat4 view = gvViewOf(data);
  GVmat4 mv = gvMatMul(view, m);
  const GVwindow& w = data->io.window;
  // Region select and tags read the screen position, with or without GL.
  if (!directed || !gvProject(mv, w.projection, w.viewport, link->tag_offset, link->screenPos))
    link->screenPos[2] = -1.0f;
  if (w.glOff) return;
  bool pick = w.picking != 0;
  if (pick) {
    uint8_t rgba[4];
    gvIdentityColor(link->id, rgba);
    glColor4ubv(rgba);
  } else {
    glColor4ubv(link->color);
  }
  GVmat4 at = gvMatIdentity();
  gvMatTranslate(at, a->worldPos[0], a->worldPos[1], a->worldPos[2]);
  glLoadMatrixf(gvMatMul(view, at).m);
  glLineWidth(gvLineWidth(link->line_width));
  glBegin(GL_LINES);
  glVertex3f(0, 0, 0);
  glVertex3f(-d[0], -d[1], -d[2]);
  glEnd();
  glLineWidth(1.0f);
  if (!directed) return;  // both ends in one place: the line is a point, no connector
  glLoadMatrixf(mv.m);
  gvDrawLinkGeometry(link, data);
  if (link->tag_mode) gvOfferTag(data, link);
  if (pick) return;
  gvMatScale(mv, 1.1f, 1.1f, 1.4142f);
  glLoadMatrixf(mv.m);
  unsigned box = gvPrimitiveListName(data, kGVgeoWireCube);
  if (link->selected && box) {
    glColor4ub(255, 255, 0, 204);
    glCallList(box);
  }
  if (link == data->map.active && box) {
    gvMatRotateZ(mv, 22.0f);
    glLoadMatrixf(mv.m);
    glColor4ub(255, 0, 0, 255);
    glCallList(box);
  }
}
