// [SECTION] Shapes' bounds
// [SECTION] Classifying a shape against the view
// [SECTION] Coarse meshes
// [SECTION] The pass: batches and the roots' screen bounds
// [SECTION] Drawing the batches
// The batches are drawn here (GL); everything above the last section is plain math.
#include "render/lod.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cfloat>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/data.h"
#include "render/draw_math.h"
#include "render/glyph.h"
#include "render/shapes.h"
#include "scene/node.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Shapes' bounds
// ---------------------------------------------------------------------------------------------

static GVlodShape gvShapeOfCode(int geometry, float ratio) {
  switch (geometry) {
    case kGVgeoWireCube: return {0.0f, 1.23f, 1.42f, true, false};
    case kGVgeoCube: return {0.0f, 1.23f, 1.42f, true, true};
    case kGVgeoWireSphere: return {0.0f, 1.0f, 2.0f, true, false};
    case kGVgeoSphere: return {0.0f, 1.0f, 2.0f, true, true};
    case kGVgeoWireCone: return {1.0f, 1.42f, 2.0f, true, false};
    case kGVgeoCone: return {1.0f, 1.42f, 2.0f, true, true};
    case kGVgeoWireTorus: return {0.0f, kGVtorusRing + kGVwireTorusTube, 2.0f * kGVtorusRing, true, false};
    case kGVgeoTorus: {
      float tube = kGVtorusRing * std::fabs(gvTorusRatio(ratio));
      if (!std::isfinite(tube)) return {0.0f, 0.0f, 0.0f, false, false};
      return {0.0f, kGVtorusRing + tube, 2.0f * (kGVtorusRing + tube), true, false};
    }
    case 8:   // dodecahedra (scaled to 0.6) and the other platonic solids, all within radius 1.05
    case 9:
    case 10:
    case 12:
    case 13:
    case 14:
    case 15: return {0.0f, 1.05f, 2.0f, true, false};
    case 11: return {0.0f, 1.05f, 2.0f, true, true};  // the octahedron's coarse mesh is itself
    case kGVgeoPin: return {2.75f, 2.8f, 1.0f, true, true};  // cone z 0..5, head to 5.5
    case kGVgeoWirePin: return {2.75f, 2.8f, 1.0f, true, false};
    case kGVgeoWireCylinder: return {1.0f, 1.42f, 2.0f, true, false};
    case kGVgeoCylinder: return {1.0f, 1.42f, 2.0f, true, true};
    default: return {0.0f, 0.0f, 0.0f, false, false};
  }
}

GVlodShape gvLodShapeOf(int geometry, float ratio) {
  GVlodShape s = gvShapeOfCode(geometry, ratio);
  switch (geometry) {
    case kGVgeoPin:
      // The coarse head is a cone over the ball: its chord at 45 degrees lies 0.146 of the head's
      // width inside the ball (the six-sided cone strays less). The middle pin is the full one
      // but for the ball's lower half, hidden in the cone: its outline is the full one's, and
      // what it changes is where the depth test settles the seam at the rim, a hair's width.
      s.coarseError = 0.146f;
      s.middleError = 0.01f;
      s.sprite = true;
      break;
    case kGVgeoSphere: s.coarseError = 0.146f; break;  // rings at 45 degrees: the equator 0.29 of r in
    case kGVgeoCone:
    case kGVgeoCylinder: s.coarseError = 0.067f; break;  // six sides: 1 - cos 30 of the radius
    default: break;  // the cube and the octahedron are their own coarse meshes
  }
  return s;
}

GVmat4 gvLodShapeFrame(const GVnode* n, const GVmat4& m, bool isRoot) {
  GVmat4 k = m;
  bool topoPin = n->topo == kGVtopoPin;
  // A child pin's own shape, when it is not a pin, sits on its head (as the full drawing does).
  if (!isRoot && topoPin && n->geometry != kGVgeoPin && n->geometry != kGVgeoWirePin)
    gvMatTranslate(k, 0.0f, 0.0f, kGVpinHead);
  if (gvGeometryDropsOneUnit(n->geometry, topoPin)) gvMatTranslate(k, 0.0f, 0.0f, -1.0f);
  return k;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Classifying a shape against the view
// ---------------------------------------------------------------------------------------------

GVlodView gvLodViewOf(const float view[16], const double projection[16], const int viewport[4], int height) {
  GVlodView v;
  for (int i = 0; i < 16; i++) v.view.m[i] = view[i];
  double p0 = projection[0], p5 = projection[5], p10 = projection[10], p14 = projection[14];
  // Only the symmetric perspective the reshape sets is understood; anything else is drawn in full.
  v.ok = p0 > 0.0 && p5 > 0.0 && p10 != 1.0 && p10 != -1.0 && projection[11] == -1.0 && projection[8] == 0.0 &&
         projection[9] == 0.0 && projection[15] == 0.0;
  v.p0 = (float)p0;
  v.p5 = (float)p5;
  v.zNear = v.ok ? (float)(p14 / (p10 - 1.0)) : 0.0f;
  v.zFar = v.ok ? (float)(p14 / (p10 + 1.0)) : 0.0f;
  v.n0 = std::sqrt(v.p0 * v.p0 + 1.0f);
  v.n5 = std::sqrt(v.p5 * v.p5 + 1.0f);
  int h = viewport[3] > 0 ? viewport[3] : height;
  v.halfW = 0.5f * (float)(viewport[2] > 0 ? viewport[2] : 0);
  v.halfH = 0.5f * (float)(h > 0 ? h : 0);
  v.vpX = (float)viewport[0];
  v.vpY = (float)viewport[1];
  if (!(v.halfW > 0.0f && v.halfH > 0.0f)) v.ok = false;
  // The view is rigid: the eye is -R^T t.
  const float* w = v.view.m;
  for (int i = 0; i < 3; i++) v.eye[i] = -(w[4 * i] * w[12] + w[4 * i + 1] * w[13] + w[4 * i + 2] * w[14]);
  return v;
}

GVlodPlace gvLodPlaceOf(const GVlodView& v, const GVmat4& k, const GVlodShape& s) {
  GVlodPlace p;
  p.level = kGVlodFull;
  p.x = p.y = 0.0f;
  p.r = INFINITY;
  p.width = 0.0f;
  p.ax = p.ay = 0.0f;
  p.scale = 0.0f;
  const float* a = k.m;
  p.centre[0] = a[8] * s.centreZ + a[12];
  p.centre[1] = a[9] * s.centreZ + a[13];
  p.centre[2] = a[10] * s.centreZ + a[14];
  if (!v.ok || !s.known) return p;
  float grow = 0.0f;  // the frame's largest stretch
  for (int c = 0; c < 3; c++) {
    const float* col = a + 4 * c;
    float len2 = col[0] * col[0] + col[1] * col[1] + col[2] * col[2];
    if (len2 > grow) grow = len2;
  }
  float stretch = std::sqrt(grow);
  float r = s.radius * stretch;
  const float* w = v.view.m;
  const float* q = p.centre;
  float ex = w[0] * q[0] + w[4] * q[1] + w[8] * q[2] + w[12];
  float ey = w[1] * q[0] + w[5] * q[1] + w[9] * q[2] + w[13];
  float depth = -(w[2] * q[0] + w[6] * q[1] + w[10] * q[2] + w[14]);
  if (!std::isfinite(r) || !std::isfinite(depth) || !std::isfinite(ex) || !std::isfinite(ey)) return p;
  if (depth + r < v.zNear || depth - r > v.zFar) {
    p.level = kGVlodCulled;
    return p;
  }
  // The side planes through the eye: x * p0 = depth and y * p5 = depth (and their mirrors).
  if ((std::fabs(ex) * v.p0 - depth) / v.n0 > r || (std::fabs(ey) * v.p5 - depth) / v.n5 > r) {
    p.level = kGVlodCulled;
    return p;
  }
  if (depth <= r) return p;  // the eye is at or in the bounds: full, and it may cover any pixel
  float inv = 1.0f / depth;
  p.x = v.vpX + (1.0f + ex * v.p0 * inv) * v.halfW;
  p.y = v.vpY + (1.0f + ey * v.p5 * inv) * v.halfH;
  float unitPx = (v.p0 * v.halfW > v.p5 * v.halfH ? v.p0 * v.halfW : v.p5 * v.halfH);
  // Off the axis a sphere projects a little wider than r / depth: r / (depth - r) holds it.
  p.r = r * unitPx / (depth - r);
  float across = 2.0f * r * v.p5 * v.halfH * inv;  // the bounds' diameter in pixels
  p.width = s.width * stretch * v.p5 * v.halfH * inv;
  p.ax = ex * inv;
  p.ay = ey * inv;
  // Upright and evenly scaled: one picture per slant serves every such pin.
  float sc = a[0];
  float tiny = 1e-6f * std::fabs(sc), near = 1e-5f * std::fabs(sc);
  bool upright = sc > 0.0f && std::fabs(a[1]) <= tiny && std::fabs(a[2]) <= tiny && std::fabs(a[4]) <= tiny &&
                 std::fabs(a[6]) <= tiny && std::fabs(a[8]) <= tiny && std::fabs(a[9]) <= tiny &&
                 std::fabs(a[5] - sc) <= near && std::fabs(a[10] - sc) <= near;
  p.scale = upright ? sc : 0.0f;
  // A point is clipped by its centre: one in the window is drawn whole, its square cut at the
  // window's edges as any shape's would be; one whose centre is outside would vanish.
  bool inside = p.x >= v.vpX + 1.0f && p.x <= v.vpX + 2.0f * v.halfW - 1.0f && p.y >= v.vpY + 1.0f &&
                p.y <= v.vpY + 2.0f * v.halfH - 1.0f;
  if (across < kGVlodPointPixels) p.level = kGVlodPoint;
  else if (s.sprite && upright && p.r <= kGVlodSpritePixels && inside) p.level = kGVlodSprite;
  else if (s.coarse && p.width * s.coarseError < kGVlodErrorPixels) p.level = kGVlodCoarse;
  else if (s.middleError > 0.0f && p.width * s.middleError < kGVlodErrorPixels) p.level = kGVlodMiddle;
  return p;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Coarse meshes
// ---------------------------------------------------------------------------------------------

namespace {

void gvMeshVertex(GVlodMesh& m, float x, float y, float z, float nx, float ny, float nz) {
  float len = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (len > 0.0f) nx /= len, ny /= len, nz /= len;
  m.v.push_back({{x, y, z}, {nx, ny, nz}});
}

// A triangle turned to face the way its vertices' normals point (counter-clockwise outside).
void gvMeshTri(GVlodMesh& m, unsigned a, unsigned b, unsigned c) {
  const float* pa = m.v[a].p;
  const float* pb = m.v[b].p;
  const float* pc = m.v[c].p;
  float u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  float w[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
  float f[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  float dot = 0.0f;
  for (int i = 0; i < 3; i++) dot += f[i] * (m.v[a].n[i] + m.v[b].n[i] + m.v[c].n[i]);
  if (dot < 0.0f) std::swap(b, c);
  m.tri.insert(m.tri.end(), {a, b, c});
}

constexpr int kSides = 6;        // slices of the coarse round shapes
constexpr int kMiddleSides = 10;  // the full pin's slices
constexpr int kMiddleBands = 5;   // and its ball's stacks above the equator (18 degrees each)

float gvCos(int k, int sides = kSides) { return std::cos(6.2831853f * (float)k / (float)sides); }
float gvSin(int k, int sides = kSides) { return std::sin(6.2831853f * (float)k / (float)sides); }

// A ring of `sides` vertices at height z and radius r with normals (cos, sin, nz) scaled by nr.
unsigned gvMeshRing(GVlodMesh& m, float z, float r, float nr, float nz, int sides = kSides) {
  unsigned first = (unsigned)m.v.size();
  for (int k = 0; k < sides; k++)
    gvMeshVertex(m, r * gvCos(k, sides), r * gvSin(k, sides), z, nr * gvCos(k, sides), nr * gvSin(k, sides), nz);
  return first;
}

// A disc closing a ring at height z, facing nz (+1 or -1).
void gvMeshDisc(GVlodMesh& m, float z, float r, float nz) {
  unsigned ring = gvMeshRing(m, z, r, 0.0f, nz);
  unsigned centre = (unsigned)m.v.size();
  gvMeshVertex(m, 0.0f, 0.0f, z, 0.0f, 0.0f, nz);
  for (int k = 0; k < kSides; k++) gvMeshTri(m, centre, ring + k, ring + (k + 1) % kSides);
}

// Side triangles between two rings (or a ring and an apex when one is a single vertex).
void gvMeshBand(GVlodMesh& m, unsigned a, bool aApex, unsigned b, bool bApex, int sides = kSides) {
  for (int k = 0; k < sides; k++) {
    unsigned a0 = aApex ? a : a + k, a1 = aApex ? a : a + (k + 1) % sides;
    unsigned b0 = bApex ? b : b + k, b1 = bApex ? b : b + (k + 1) % sides;
    if (!aApex) gvMeshTri(m, a0, a1, b0);
    if (!bApex) gvMeshTri(m, a1, b1, b0);
  }
}

// The middle pin: the full drawing's own cone and the upper half of its ball, vertex for vertex
// as the glyph library builds them (slices clockwise, the ball's stacks from its top, the same
// float rounding), moved as the full list moves them, and cut into triangles as its strips are:
// each quad on the same diagonal, each triangle ending on the vertex its strip ends it on. Smooth
// shading then interpolates the same lit colours over the same triangles, and flat shading takes
// each facet's from the same vertex. The ball's lower half, half the full drawing's triangles,
// lies inside the cone: its facets meet the cone's rim and turn in faster than the cone does.
void gvMakeMiddlePin(GVlodMesh& m) {
  const int n = kMiddleSides, stacks = 10;  // the full list's ball: ten slices, ten stacks
  const float radius = 0.5f, base = 0.5f, height = 5.0f;
  float cs[kMiddleSides], sn[kMiddleSides];
  const float turn = 2.0f * 3.14159265358979f / (float)(-n);
  for (int j = 0; j < n; j++) {
    cs[j] = j == 0 ? 1.0f : (float)std::cos((double)(turn * (float)j));
    sn[j] = j == 0 ? 0.0f : (float)std::sin((double)(turn * (float)j));
  }
  auto tri = [&m](unsigned a, unsigned b, unsigned c) { m.tri.insert(m.tri.end(), {a, b, c}); };
  // The cone stands tip up on z 0 and is turned half round x onto the ball's centre at z 5:
  // (x, y, z) goes to (x, -y, 5 - z). Its side strip pairs each rim vertex with a tip vertex of
  // the same slice, so that only (rim j, tip j, rim j+1) has an area.
  const float cosn = (float)(height / std::sqrt(height * height + base * base));
  const float sinn = (float)(base / std::sqrt(height * height + base * base));
  unsigned rim = (unsigned)m.v.size();
  for (int j = 0; j < n; j++) gvMeshVertex(m, cs[j] * base, -(sn[j] * base), 5.0f, cs[j] * cosn, -(sn[j] * cosn), -sinn);
  unsigned tip = (unsigned)m.v.size();
  for (int j = 0; j < n; j++) gvMeshVertex(m, 0.0f, 0.0f, 0.0f, cs[j] * cosn, -(sn[j] * cosn), -sinn);
  for (int j = 0; j < n; j++) tri(rim + j, tip + j, rim + (j + 1) % n);
  // The ball: its top, then rings down to the equator (stack 5 of 10), centred at z 5.
  const float half = 3.14159265358979f / (float)stacks;
  unsigned top = (unsigned)m.v.size();
  gvMeshVertex(m, 0.0f, 0.0f, 5.0f + radius, 0.0f, 0.0f, 1.0f);
  unsigned ring[kMiddleBands + 1];
  for (int i = 1; i <= kMiddleBands; i++) {
    float s2 = (float)std::sin((double)(half * (float)i)), c2 = (float)std::cos((double)(half * (float)i));
    ring[i] = (unsigned)m.v.size();
    for (int j = 0; j < n; j++) {
      float x = cs[j] * s2, y = sn[j] * s2, z = c2;
      gvMeshVertex(m, x * radius, y * radius, 5.0f + z * radius, x, y, z);
    }
  }
  // The top stack's strip runs ring 1 vertex, top, ...: (ring j, top, ring j+1).
  for (int j = 0; j < n; j++) tri(ring[1] + j, top, ring[1] + (j + 1) % n);
  // Every further stack's strip runs lower j, upper j, lower j+1, upper j+1: the quad's
  // diagonal joins upper j to lower j+1, and the second triangle is wound back by the strip.
  for (int i = 1; i < kMiddleBands; i++)
    for (int j = 0; j < n; j++) {
      unsigned up0 = ring[i] + j, up1 = ring[i] + (j + 1) % n;
      unsigned lo0 = ring[i + 1] + j, lo1 = ring[i + 1] + (j + 1) % n;
      tri(lo0, up0, lo1);
      tri(lo1, up0, up1);
    }
}

void gvMakeMeshes(GVlodCache& cache) {
  GVlodMesh* meshes = cache.meshes;
  // The pin: the cone from its tip at the origin to the ring at z 5 where the head sits, and
  // a low cap for the head up to z 5.5. The ring's normals lean between cone and ball.
  {
    GVlodMesh& m = meshes[kGVgeoPin];
    unsigned tip = (unsigned)m.v.size();
    gvMeshVertex(m, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f);
    unsigned ring = gvMeshRing(m, 5.0f, 0.5f, 1.0f, -0.05f);
    unsigned top = (unsigned)m.v.size();
    gvMeshVertex(m, 0.0f, 0.0f, 5.5f, 0.0f, 0.0f, 1.0f);
    gvMeshBand(m, tip, true, ring, false);
    gvMeshBand(m, ring, false, top, true);
  }
  {  // the sphere of radius 1: poles and two rings at +-45 degrees
    GVlodMesh& m = meshes[kGVgeoSphere];
    float c = 0.7071068f;
    unsigned south = (unsigned)m.v.size();
    gvMeshVertex(m, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, -1.0f);
    unsigned low = gvMeshRing(m, -c, c, c, -c);
    unsigned high = gvMeshRing(m, c, c, c, c);
    unsigned north = (unsigned)m.v.size();
    gvMeshVertex(m, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    gvMeshBand(m, south, true, low, false);
    gvMeshBand(m, low, false, high, false);
    gvMeshBand(m, high, false, north, true);
  }
  {  // the cone of radius 1 and height 2 standing on z 0, with its base
    GVlodMesh& m = meshes[kGVgeoCone];
    unsigned base = gvMeshRing(m, 0.0f, 1.0f, 2.0f, 1.0f);
    unsigned tip = (unsigned)m.v.size();
    gvMeshVertex(m, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f);
    gvMeshBand(m, base, false, tip, true);
    gvMeshDisc(m, 0.0f, 1.0f, -1.0f);
  }
  {  // the cylinder of radius 1 from z 0 to 2 with both caps
    GVlodMesh& m = meshes[kGVgeoCylinder];
    unsigned low = gvMeshRing(m, 0.0f, 1.0f, 1.0f, 0.0f);
    unsigned high = gvMeshRing(m, 2.0f, 1.0f, 1.0f, 0.0f);
    gvMeshBand(m, low, false, high, false);
    gvMeshDisc(m, 0.0f, 1.0f, -1.0f);
    gvMeshDisc(m, 2.0f, 1.0f, 1.0f);
  }
  {  // the solid cube is already coarse: its own six faces
    GVlodMesh& m = meshes[kGVgeoCube];
    const float h = 0.707107f;
    for (const auto& face : kGVcubeFaces) {
      unsigned first = (unsigned)m.v.size();
      for (int c = 0; c < 4; c++)
        gvMeshVertex(m, face[c + 1][0] * h, face[c + 1][1] * h, face[c + 1][2] * h, face[0][0], face[0][1], face[0][2]);
      gvMeshTri(m, first, first + 1, first + 2);
      gvMeshTri(m, first, first + 2, first + 3);
    }
  }
  {  // the octahedron of radius 1, flat faces
    GVlodMesh& m = meshes[11];
    static const float kAxes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int sx = 0; sx < 2; sx++)
      for (int sy = 2; sy < 4; sy++)
        for (int sz = 4; sz < 6; sz++) {
          const float* a = kAxes[sx];
          const float* b = kAxes[sy];
          const float* c = kAxes[sz];
          unsigned first = (unsigned)m.v.size();
          float nx = a[0], ny = b[1], nz = c[2];
          gvMeshVertex(m, a[0], a[1], a[2], nx, ny, nz);
          gvMeshVertex(m, b[0], b[1], b[2], nx, ny, nz);
          gvMeshVertex(m, c[0], c[1], c[2], nx, ny, nz);
          gvMeshTri(m, first, first + 1, first + 2);
        }
  }
  gvMakeMiddlePin(cache.middlePin);
  cache.meshesMade = true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] The pass: batches and the roots' screen bounds
// ---------------------------------------------------------------------------------------------

static void gvLodDrawCoarse(GVdata* data, GVlodFrame& f);
static void gvLodDrawPoints(GVdata* data, GVlodFrame& f);

// The pass and its cache live in the record (io.lod): the calls that take no record use the
// process record, which is the one the pass was begun with.
static GVlodFrame& gvLodFrameOf() { return gvData(nullptr)->io.lod.frame; }
static GVlodCache& gvLodCacheOf() { return gvData(nullptr)->io.lod.cache; }

void gvLodBegin(GVdata* data) {
  data = gvData(data);
  if (!data) return;  // no record: nothing is drawn, so nothing is batched
  GVlodFrame& f = data->io.lod.frame;
  GVlodCache& c = data->io.lod.cache;
  f.points.clear();
  f.coarse.count = f.coarseIndex.count = 0;
  f.coarseShapes = 0;
  f.pointsDrawn = 0;
  memset(f.levels, 0, sizeof f.levels);
  f.spriteGroups = 0;
  f.spriteCount = 0;
  f.spriteGroupOf.clear();
  f.passData = data;
  f.active = true;
  c.serial++;
  f.passWrites = !data->io.window.picking;
  if (f.passWrites) {
    c.pass.pass++;
    for (int i = 0; i < 4; i++) c.pass.viewport[i] = data->io.window.viewport[i];
  }
}

bool gvLodActive() { return gvLodFrameOf().active; }

uint32_t gvLodSerial() { return gvLodCacheOf().serial; }

void gvLodAddPoint(const float xyz[3], const unsigned char rgba[4]) {
  GVlodFrame& f = gvLodFrameOf();
  GVlodPointVertex p;
  for (int k = 0; k < 3; k++) p.xyz[k] = xyz[k];
  for (int k = 0; k < 4; k++) p.rgba[k] = rgba[k];
  f.points.push_back(p);
  if (f.points.size() >= kGVlodBatchVertices) gvLodDrawPoints(f.passData, f);
}

// A mesh in frame k into the coarse batch.
static void gvLodAddMesh(GVlodFrame& f, const GVlodMesh& mesh, const GVmat4& k, const unsigned char rgba[4]) {
  if (mesh.v.empty()) return;
  const float* a = k.m;
  // Normals go through the inverse transpose of the frame's 3x3 part, as GL's would: for
  // columns c_i of a rotation times a scale that is c_i / |c_i|^2.
  float nm[9];
  for (int c = 0; c < 3; c++) {
    const float* col = a + 4 * c;
    float len2 = col[0] * col[0] + col[1] * col[1] + col[2] * col[2];
    float inv = len2 > 0.0f ? 1.0f / len2 : 0.0f;
    for (int r = 0; r < 3; r++) nm[3 * c + r] = col[r] * inv;
  }
  size_t ni = mesh.tri.size();
  if (!f.coarse.fits(mesh.v.size()) || !f.coarseIndex.fits(ni)) gvLodDrawCoarse(f.passData, f);
  if (!f.coarse.fits(mesh.v.size()) || !f.coarseIndex.fits(ni)) return;  // a mesh bigger than a batch
  unsigned base = (unsigned)f.coarse.count;
  size_t nv = mesh.v.size();
  GVlodVertex* out = f.coarse.at.get() + base;
  f.coarse.count += nv;
  uint32_t colour;
  memcpy(&colour, rgba, 4);
  for (size_t i = 0; i < nv; i++) {
    const float* p = mesh.v[i].p;
    const float* n = mesh.v[i].n;
    GVlodVertex& o = out[i];
    o.xyz[0] = a[0] * p[0] + a[4] * p[1] + a[8] * p[2] + a[12];
    o.xyz[1] = a[1] * p[0] + a[5] * p[1] + a[9] * p[2] + a[13];
    o.xyz[2] = a[2] * p[0] + a[6] * p[1] + a[10] * p[2] + a[14];
    o.normal[0] = nm[0] * n[0] + nm[3] * n[1] + nm[6] * n[2];
    o.normal[1] = nm[1] * n[0] + nm[4] * n[1] + nm[7] * n[2];
    o.normal[2] = nm[2] * n[0] + nm[5] * n[1] + nm[8] * n[2];
    memcpy(o.rgba, &colour, 4);
  }
  unsigned* idx = f.coarseIndex.at.get() + f.coarseIndex.count;
  f.coarseIndex.count += ni;
  for (size_t i = 0; i < ni; i++) idx[i] = base + mesh.tri[i];
  f.coarseShapes++;
}

void gvLodAddCoarse(int geometry, const GVmat4& k, const unsigned char rgba[4]) {
  GVlodCache& c = gvLodCacheOf();
  if (!c.meshesMade) gvMakeMeshes(c);
  if (geometry < 0 || geometry >= kGVprimitiveCount) return;
  gvLodAddMesh(gvLodFrameOf(), c.meshes[geometry], k, rgba);
}

void gvLodAddMiddle(int geometry, const GVmat4& k, const unsigned char rgba[4]) {
  GVlodCache& c = gvLodCacheOf();
  if (!c.meshesMade) gvMakeMeshes(c);
  if (geometry != kGVgeoPin) {  // only the pin has one: anything else is drawn coarse
    gvLodAddCoarse(geometry, k, rgba);
    return;
  }
  gvLodAddMesh(gvLodFrameOf(), c.middlePin, k, rgba);
}

static bool gvLodSpritesUsable(GVdata* data, GVlodCache& c);

// Pictures by size class: the bounds' radius in pixels up to kSpriteRadius[class], drawn into
// kPictureSide[class] texels a side (two and a half a sprite pixel or more) for slants binned
// 1 / radius wide, so that a sprite strays under half a pixel from its own view.
constexpr int kSpriteClasses = 5;
static const float kSpriteRadius[kSpriteClasses] = {4.0f, 8.0f, 16.0f, 32.0f, kGVlodSpritePixels};
static const int kPictureSide[kSpriteClasses] = {32, 48, 96, 160, 240};
constexpr int kPictureSideMax = 240;
// The pictures kept at most, in texel bytes (past it they are all made afresh).
constexpr size_t kPictureBytesMax = (size_t)192 << 20;

static int gvSpriteClass(float r) {
  int cls = 0;
  while (cls + 1 < kSpriteClasses && r > kSpriteRadius[cls]) cls++;
  return cls;
}

// A pin that cannot be a sprite here, in the cheapest mesh within a pixel of its full drawing.
static void gvLodAddPinMesh(const GVlodPlace& p, const GVmat4& k, const float eye[3], const unsigned char rgba[4]) {
  GVlodShape pin = gvLodShapeOf(kGVgeoPin, 0.1f);
  if (p.width < kGVlodThinPixels) gvLodAddThinPin(k, eye, rgba);
  else if (p.width * pin.coarseError < kGVlodErrorPixels) gvLodAddCoarse(kGVgeoPin, k, rgba);
  else gvLodAddMiddle(kGVgeoPin, k, rgba);
}

static uint64_t gvPictureKey(int cls, int ia, int ib) {
  return ((uint64_t)cls << 32) | ((uint64_t)(uint16_t)(ia + 32768) << 16) | (uint64_t)(uint16_t)(ib + 32768);
}

void gvLodAddSprite(const GVlodPlace& p, const GVmat4& k, const float eye[3], const unsigned char rgba[4]) {
  GVlodFrame& f = gvLodFrameOf();
  GVlodCache& c = gvLodCacheOf();
  GVdata* data = f.passData;
  bool drawn = data && !data->io.window.glOff;
  if (drawn && (!gvLodSpritesUsable(data, c) || p.r > c.spriteRadiusMax)) {
    gvLodAddPinMesh(p, k, eye, rgba);
    return;
  }
  int cls = gvSpriteClass(p.r);
  float bin = 1.0f / kSpriteRadius[cls];
  float fa = std::floor(p.ax / bin), fb = std::floor(p.ay / bin);
  if (!(std::fabs(fa) < 30000.0f && std::fabs(fb) < 30000.0f)) return;  // not a finite view: nothing to show
  uint64_t picture = gvPictureKey(cls, (int)fa, (int)fb);
  uint32_t scaleBits;
  memcpy(&scaleBits, &p.scale, 4);
  uint64_t key = picture ^ ((uint64_t)(scaleBits >> 2) << 34);
  auto it = f.spriteGroupOf.find(key);
  int g;
  if (it == f.spriteGroupOf.end()) {
    g = f.spriteGroups++;
    if ((size_t)g >= f.sprites.size()) f.sprites.emplace_back();
    GVlodSpriteGroup& grp = f.sprites[(size_t)g];
    grp.picture = picture;
    grp.scale = p.scale;
    for (int i = 0; i < 3; i++) grp.centre[i] = p.centre[i];
    grp.v.clear();
    f.spriteGroupOf.emplace(key, g);
  } else {
    g = it->second;
  }
  GVlodPointVertex v;
  for (int i = 0; i < 3; i++) v.xyz[i] = p.centre[i];
  memcpy(v.rgba, rgba, 4);
  f.sprites[(size_t)g].v.push_back(v);
  f.spriteCount++;
}

void gvLodAddThinPin(const GVmat4& k, const float eye[3], const unsigned char rgba[4]) {
  GVlodFrame& f = gvLodFrameOf();
  if (!f.coarse.fits(4) || !f.coarseIndex.fits(6)) gvLodDrawCoarse(f.passData, f);
  if (!f.coarse.fits(4) || !f.coarseIndex.fits(6)) return;
  const float* a = k.m;
  const float axis[3] = {a[8], a[9], a[10]};  // the pin's length: five of these to the head
  const float* tip = a + 12;
  float e[3], side[3];
  for (int i = 0; i < 3; i++) e[i] = eye[i] - (tip[i] + 2.75f * axis[i]);
  side[0] = axis[1] * e[2] - axis[2] * e[1];
  side[1] = axis[2] * e[0] - axis[0] * e[2];
  side[2] = axis[0] * e[1] - axis[1] * e[0];
  float len = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
  float elen = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  if (!(len > 0.0f) || !(elen > 0.0f)) return;  // seen end on: under a pixel across
  // The head's radius in the frame's widest sideways stretch.
  float sx = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), sy = std::sqrt(a[4] * a[4] + a[5] * a[5] + a[6] * a[6]);
  float half = 0.5f * (sx > sy ? sx : sy) / len;
  for (int i = 0; i < 3; i++) side[i] *= half;
  uint32_t colour;
  memcpy(&colour, rgba, 4);
  unsigned base = (unsigned)f.coarse.count;
  GVlodVertex* o = f.coarse.at.get() + base;
  const float along[4] = {0.0f, 5.0f, 5.0f, 5.5f};
  const float across[4] = {0.0f, 1.0f, -1.0f, 0.0f};
  for (int v = 0; v < 4; v++) {
    for (int i = 0; i < 3; i++) {
      o[v].xyz[i] = tip[i] + along[v] * axis[i] + across[v] * side[i];
      o[v].normal[i] = e[i] / elen;
    }
    memcpy(o[v].rgba, &colour, 4);
  }
  f.coarse.count += 4;
  // tip, right, left and left, right, top: both counter-clockwise seen from the eye.
  static const unsigned kTris[6] = {0, 1, 2, 2, 1, 3};
  unsigned* idx = f.coarseIndex.at.get() + f.coarseIndex.count;
  for (int i = 0; i < 6; i++) idx[i] = base + kTris[i];
  f.coarseIndex.count += 6;
  f.coarseShapes++;
}

void gvLodTreeBegin() { gvLodFrameOf().tree = GVlodTreeAcc(); }

void gvLodTreeAdd(const GVlodPlace& p) {
  GVlodFrame& f = gvLodFrameOf();
  f.levels[p.level]++;
  if (p.level == kGVlodCulled) return;
  if (!std::isfinite(p.r)) {
    f.tree.x0 = f.tree.y0 = -FLT_MAX;
    f.tree.x1 = f.tree.y1 = FLT_MAX;
    return;
  }
  if (p.x - p.r < f.tree.x0) f.tree.x0 = p.x - p.r;
  if (p.y - p.r < f.tree.y0) f.tree.y0 = p.y - p.r;
  if (p.x + p.r > f.tree.x1) f.tree.x1 = p.x + p.r;
  if (p.y + p.r > f.tree.y1) f.tree.y1 = p.y + p.r;
}

void gvLodTreeUnknown() { gvLodFrameOf().tree.known = false; }

void gvLodTreeEnd(int rootIndex, const GVnode* root, GVlodLevel rootLevel) {
  GVlodFrame& f = gvLodFrameOf();
  GVlodCache& c = gvLodCacheOf();
  if (!f.passWrites || rootIndex < 0 || !root) return;
  if ((size_t)rootIndex >= c.bounds.size()) {
    // Sized to the scene's roots at once, with a little room for roots made later: growing by
    // halves held a million roots' bounds two and a half times over while they were copied.
    size_t want = (size_t)rootIndex + 1;
    if (f.passData && (size_t)f.passData->map.nodeRootCount > want) want = (size_t)f.passData->map.nodeRootCount;
    want += want / 16;
    c.bounds.reserve(want);
    c.bounds.resize(want);
  }
  GVrootScreenBounds& b = c.bounds[(size_t)rootIndex];
  b.id = root->id;
  b.pass = c.pass.pass;
  b.x0 = f.tree.x0;
  b.y0 = f.tree.y0;
  b.x1 = f.tree.x1;
  b.y1 = f.tree.y1;
  b.known = f.tree.known ? 1 : 0;
  b.level = rootLevel;
}

const GVlodPassInfo& gvLodPass() { return gvLodCacheOf().pass; }

const GVrootScreenBounds* gvLodRootBounds(int index) {
  GVlodCache& c = gvLodCacheOf();
  if (index < 0 || (size_t)index >= c.bounds.size()) return nullptr;
  const GVrootScreenBounds& b = c.bounds[(size_t)index];
  return b.pass == c.pass.pass && c.pass.pass != 0 ? &b : nullptr;
}

void gvLodCounts(int* points, int* coarse) {
  GVlodFrame& f = gvLodFrameOf();
  if (points) *points = f.pointsDrawn + (int)f.points.size();
  if (coarse) *coarse = f.coarseShapes;
}

void gvLodLevelCounts(int counts[kGVlodLevels]) {
  GVlodFrame& f = gvLodFrameOf();
  for (int i = 0; i < kGVlodLevels; i++) counts[i] = f.levels[i];
}

int gvLodSpriteCount() { return gvLodFrameOf().spriteCount; }

int gvLodPictureCount() { return (int)gvLodCacheOf().pictures.size(); }
int gvLodPicturesWaiting() { return gvLodCacheOf().picturesWaiting; }

const GVlodVertex* gvLodCoarseVertices(int* count) {
  GVlodFrame& f = gvLodFrameOf();
  if (count) *count = (int)f.coarse.count;
  return f.coarse.at.get();
}

const unsigned* gvLodCoarseIndices(int* count) {
  GVlodFrame& f = gvLodFrameOf();
  if (count) *count = (int)f.coarseIndex.count;
  return f.coarseIndex.at.get();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Drawing the batches
// ---------------------------------------------------------------------------------------------

static bool gvLodDraws(GVdata* data) { return data && !data->io.window.glOff; }

// Lit like the glyphs they stand for, in the frame's own state (lights, blending, culling).
static void gvLodDrawCoarse(GVdata* data, GVlodFrame& f) {
  if (f.coarse.count == 0) return;
  if (gvLodDraws(data)) {
    glLoadMatrixf(data->io.window.view);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glPushAttrib(GL_CURRENT_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    const GVlodVertex* v = f.coarse.at.get();
    glVertexPointer(3, GL_FLOAT, sizeof(GVlodVertex), v->xyz);
    glNormalPointer(GL_FLOAT, sizeof(GVlodVertex), v->normal);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GVlodVertex), v->rgba);
    // The range spares the driver a scan of the indices for it.
    glDrawRangeElements(GL_TRIANGLES, 0, (GLuint)(f.coarse.count - 1), (GLsizei)f.coarseIndex.count, GL_UNSIGNED_INT,
                        f.coarseIndex.at.get());
    glPopAttrib();
    glPopClientAttrib();
  }
  f.coarse.count = f.coarseIndex.count = 0;
}

// Unlit points of the nodes' colours, one pixel each.
static void gvLodDrawPoints(GVdata* data, GVlodFrame& f) {
  if (f.points.empty()) return;
  if (gvLodDraws(data)) {
    glLoadMatrixf(data->io.window.view);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POINT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glPointSize(1.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(GVlodPointVertex), f.points[0].xyz);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GVlodPointVertex), f.points[0].rgba);
    glDrawArrays(GL_POINTS, 0, (GLsizei)f.points.size());
    glPopAttrib();
    glPopClientAttrib();
  }
  f.pointsDrawn += (int)f.points.size();
  f.points.clear();
}

// Pictures are drawn into a framebuffer object and worn by point sprites: both must be there.
static bool gvLodSpritesUsable(GVdata* data, GVlodCache& c) {
  if (c.spritesUsable != 0) return c.spritesUsable > 0;
  c.spritesUsable = -1;
  const char* version = (const char*)glGetString(GL_VERSION);
  const char* ext = (const char*)glGetString(GL_EXTENSIONS);
  int major = version ? atoi(version) : 0;
  bool fbo = major >= 3 || (ext && strstr(ext, "GL_ARB_framebuffer_object"));
  if (major < 2 || !fbo || !data) return false;
  GLfloat range[2] = {1.0f, 1.0f};
  glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
  // A sprite is up to about two and a half times its bounds' radius across (the radius times
  // the slant's stretch, both sides): bigger ones than the driver's points are meshes.
  if (range[1] < 48.0f) return false;
  c.spriteBase = range[1] < 256.0f ? range[1] : 256.0f;
  c.spriteRadiusMax = c.spriteBase / 2.5f < kGVlodSpritePixels ? c.spriteBase / 2.5f : kGVlodSpritePixels;
  glGenFramebuffers(1, &c.pictureFbo);
  glGenRenderbuffers(1, &c.pictureDepth);
  glGenRenderbuffers(1, &c.pictureColour);
  glBindRenderbuffer(GL_RENDERBUFFER, c.pictureDepth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kPictureSideMax, kPictureSideMax);
  glBindRenderbuffer(GL_RENDERBUFFER, c.pictureColour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kPictureSideMax, kPictureSideMax);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenTextures(1, &c.pictureTexture);
  bool ok = glGetError() == GL_NO_ERROR && c.pictureFbo && c.pictureDepth && c.pictureColour && c.pictureTexture;
  if (!ok) {
    if (c.pictureFbo) glDeleteFramebuffers(1, &c.pictureFbo);
    if (c.pictureDepth) glDeleteRenderbuffers(1, &c.pictureDepth);
    if (c.pictureColour) glDeleteRenderbuffers(1, &c.pictureColour);
    if (c.pictureTexture) glDeleteTextures(1, &c.pictureTexture);
    c.pictureFbo = c.pictureDepth = c.pictureColour = c.pictureTexture = 0;
    return false;
  }
  c.spritesUsable = 1;
  return true;
}

static void gvDropPictures(GVlodCache& c) {
  c.pictures.clear();
  c.pictureBytes = 0;
}

// The picture of a unit pin standing at the group's place, as the view sees it there: the
// frame's own lights and shading, white (half bright, so that lit colours up to twice white
// survive; the sprite doubles it back), over a clear transparent ground. The projection is the
// view's perspective made straight about the pin: x' = x + ax z, y' = y + ay z.
static bool gvMakePicture(GVdata* data, GVlodCache& c, const GVlodSpriteGroup& g, std::vector<uint8_t>& texels) {
  int cls = (int)(g.picture >> 32);
  int ia = (int)((g.picture >> 16) & 0xFFFF) - 32768, ib = (int)(g.picture & 0xFFFF) - 32768;
  float bin = 1.0f / kSpriteRadius[cls];
  float sa = ((float)ia + 0.5f) * bin, sb = ((float)ib + 0.5f) * bin;
  GVlodShape pin = gvLodShapeOf(kGVgeoPin, 0.1f);
  float R = pin.radius * 1.01f;
  float h = R * std::sqrt(1.0f + sa * sa + sb * sb);
  int side = kPictureSide[cls];
  glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT |
               GL_TRANSFORM_BIT | GL_TEXTURE_BIT | GL_POLYGON_BIT | GL_SCISSOR_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, c.pictureFbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c.pictureColour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, c.pictureDepth);
  bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    glViewport(0, 0, side, side);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The pin's bounds' centre in the eye.
    const float* w = data->io.window.view;
    const float* q = g.centre;
    float cx = w[0] * q[0] + w[4] * q[1] + w[8] * q[2] + w[12];
    float cy = w[1] * q[0] + w[5] * q[1] + w[9] * q[2] + w[13];
    float cz = w[2] * q[0] + w[6] * q[1] + w[10] * q[2] + w[14];
    GLfloat proj[16] = {1.0f / h, 0, 0, 0, 0, 1.0f / h, 0, 0, sa / h, sb / h, -1.0f / R, 0,
                        -(cx + sa * cz) / h, -(cy + sb * cz) / h, cz / R, 1.0f};
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(proj);
    glMatrixMode(GL_MODELVIEW);
    GVmat4 m;
    for (int i = 0; i < 16; i++) m.m[i] = w[i];
    gvMatTranslate(m, q[0], q[1], q[2] - pin.centreZ);
    glLoadMatrixf(m.m);
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    GVshapeArgs a;
    a.geometry = kGVgeoPin;
    a.topoIsPin = true;
    gvDrawShape(data, a, false);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    texels.resize((size_t)side * side * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPopAttrib();
  if (!complete) c.spritesUsable = -1;  // this window cannot draw off screen: coarse shapes from now on
  return complete;
}

// Each group's sprites in one draw: unlit, the picture times the vertex colour doubled, sized
// by depth as the bounds are (GL attenuates a point's size by its eye depth), kept where the
// picture is opaque. Groups whose picture could not be made are passed over this frame.
// The pictures this frame's groups lack, made before any batch of the frame is drawn: reading a
// picture back waits for everything drawn before it, so the frame waits once, not once a group.
// A picture holds for the view's turn and the shading it was made under. A frame makes at most
// kPicturesPerFrame of them, the groups with most sprites first (a view inside a big field can
// want a thousand at once, a second's work): the rest wear the nearest picture of their size
// class for the few frames until theirs is made; a class with none yet gets one at once.
constexpr int kPicturesPerFrame = 48;

static uint64_t gvNearestPicture(const GVlodCache& c, uint64_t key) {
  uint64_t cls = key >> 32;
  int ia = (int)((key >> 16) & 0xFFFF), ib = (int)(key & 0xFFFF);
  uint64_t best = 0;
  int bestD = INT32_MAX;
  for (const auto& e : c.pictures) {
    if ((e.first >> 32) != cls) continue;
    int d = std::abs((int)((e.first >> 16) & 0xFFFF) - ia) + std::abs((int)(e.first & 0xFFFF) - ib);
    if (d < bestD) bestD = d, best = e.first;
  }
  return bestD == INT32_MAX ? key : best;
}

static void gvLodMakePictures(GVdata* data, GVlodFrame& f, GVlodCache& c) {
  c.picturesWaiting = 0;
  if (f.spriteGroups == 0 || !gvLodDraws(data) || c.spritesUsable <= 0) return;
  const GVwindow& w = data->io.window;
  bool same = c.pictureShading == w.shading;
  for (int i = 0; i < 3 && same; i++)
    for (int j = 0; j < 3 && same; j++) same = c.pictureTurn[3 * i + j] == w.view[4 * i + j];
  if (!same || c.pictureBytes > kPictureBytesMax) {
    gvDropPictures(c);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) c.pictureTurn[3 * i + j] = w.view[4 * i + j];
    c.pictureShading = w.shading;
  }
  std::vector<int>& lack = f.pictureOrder;
  lack.clear();
  for (int gi = 0; gi < f.spriteGroups; gi++) {
    GVlodSpriteGroup& g = f.sprites[(size_t)gi];
    g.shown = g.picture;
    if (!g.v.empty() && !c.pictures.count(g.picture)) lack.push_back(gi);
  }
  if (lack.empty()) return;
  std::stable_sort(lack.begin(), lack.end(), [&](int a, int b) {
    return f.sprites[(size_t)a].v.size() > f.sprites[(size_t)b].v.size();
  });
  std::vector<uint8_t> texels;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();  // the batches after this are drawn under the matrix they were given
  int made = 0;
  bool usable = true;
  for (int gi : lack) {
    GVlodSpriteGroup& g = f.sprites[(size_t)gi];
    if (c.pictures.count(g.picture)) continue;  // two groups of one picture (pins of other scales)
    if (made >= kPicturesPerFrame) {
      uint64_t stand = gvNearestPicture(c, g.picture);
      if (stand != g.picture) {
        g.shown = stand;
        c.picturesWaiting++;
        continue;
      }
    }
    if (!usable || !gvMakePicture(data, c, g, texels)) {
      usable = false;  // none in this window: these groups are passed over
      continue;
    }
    made++;
    c.pictureBytes += texels.size();
    c.pictures.emplace(g.picture, std::move(texels));
    texels = {};
  }
  glPopMatrix();
}

static void gvLodDrawSprites(GVdata* data, GVlodFrame& f, GVlodCache& c) {
  if (f.spriteGroups == 0) return;
  if (!gvLodDraws(data) || c.spritesUsable <= 0) {
    f.spriteGroups = 0;
    return;
  }
  const GVwindow& w = data->io.window;
  float f5 = (float)w.projection[5] * 0.5f * (float)w.viewport[3];  // pixels a unit at depth 1
  glLoadMatrixf(w.view);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  GLfloat sizeMin = 0.0f, sizeMax = 1.0f;
  glGetFloatv(GL_POINT_SIZE_MIN, &sizeMin);
  glGetFloatv(GL_POINT_SIZE_MAX, &sizeMax);
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POINT_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, c.pictureTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glEnable(GL_POINT_SPRITE);
  glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  glPointParameterf(GL_POINT_SIZE_MIN, 0.0f);
  glPointParameterf(GL_POINT_SIZE_MAX, c.spriteBase);
  glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 0.0f);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
  glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 2.0f);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PRIMARY_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.0f);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glPointSize(c.spriteBase);
  GVlodShape pin = gvLodShapeOf(kGVgeoPin, 0.1f);
  // Groups wearing one picture side by side: each picture goes to the texture once a frame (a
  // stand-in picture serves many groups, and each upload is storage the driver holds to the end
  // of the frame).
  std::vector<int>& order = f.pictureOrder;
  order.clear();
  for (int gi = 0; gi < f.spriteGroups; gi++)
    if (!f.sprites[(size_t)gi].v.empty()) order.push_back(gi);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return f.sprites[(size_t)a].shown < f.sprites[(size_t)b].shown; });
  uint64_t loaded = 0;
  bool anyLoaded = false;
  for (int gi : order) {
    GVlodSpriteGroup& g = f.sprites[(size_t)gi];
    int cls = (int)(g.picture >> 32);
    int ia = (int)((g.picture >> 16) & 0xFFFF) - 32768, ib = (int)(g.picture & 0xFFFF) - 32768;
    float bin = 1.0f / kSpriteRadius[cls];
    float sa = ((float)ia + 0.5f) * bin, sb = ((float)ib + 0.5f) * bin;
    float half = pin.radius * 1.01f * std::sqrt(1.0f + sa * sa + sb * sb);
    auto it = c.pictures.find(g.shown);
    if (it == c.pictures.end()) continue;  // could not be made: lost for this frame only
    int side = kPictureSide[cls];
    if (!anyLoaded || loaded != g.shown) {
      glBindTexture(GL_TEXTURE_2D, c.pictureTexture);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      // The texture is first made one texel: the picture then goes into fresh storage, and the
      // driver need not wait for the sprites drawn with the last one before overwriting it.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, it->second.data());
      loaded = g.shown;
      anyLoaded = true;
    }
    // size = base / sqrt(k * depth^2) = 2 * half * scale * f5 / depth.
    float across = 2.0f * half * g.scale * f5;
    float k = across > 0.0f ? c.spriteBase / across : 0.0f;
    GLfloat atten[3] = {0.0f, 0.0f, k * k};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, atten);
    glVertexPointer(3, GL_FLOAT, sizeof(GVlodPointVertex), g.v[0].xyz);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GVlodPointVertex), g.v[0].rgba);
    glDrawArrays(GL_POINTS, 0, (GLsizei)g.v.size());
  }
  static const GLfloat kNoAtten[3] = {1.0f, 0.0f, 0.0f};
  glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, kNoAtten);
  glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 1.0f);
  glPointParameterf(GL_POINT_SIZE_MIN, sizeMin);
  glPointParameterf(GL_POINT_SIZE_MAX, sizeMax);
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_UPPER_LEFT);
  glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_FALSE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
  glBindTexture(GL_TEXTURE_2D, 0);
  glPopAttrib();
  glPopClientAttrib();
  f.spriteGroups = 0;
}

void gvLodFlush(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVlodFrame& f = data->io.lod.frame;
  f.active = false;
  gvLodMakePictures(data, f, data->io.lod.cache);
  gvLodDrawCoarse(data, f);
  gvLodDrawPoints(data, f);
  gvLodDrawSprites(data, f, data->io.lod.cache);
}
