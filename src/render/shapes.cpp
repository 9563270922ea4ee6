// [SECTION] Compiling geometry codes 0..19 into a list block
// [SECTION] The two blocks
// [SECTION] Torus lists per ratio
// [SECTION] Texture set-up and drawing a shape
// GL and freeglut shapes are called here only; which list a code draws is decided in draw_math.
#include "render/shapes.h"
#include "render/models.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cmath>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "render/draw_math.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Compiling geometry codes 0..19 into a list block
// ---------------------------------------------------------------------------------------------

static const float kGVcubeHalf = 0.707107f;

// The six faces of the solid cube: normal, then the corners for texture coordinates
// (0,0), (1,0), (1,1), (0,1), each counter-clockwise seen from outside.
const float kGVcubeFaces[6][5][3] = {
    {{0, 0, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
    {{0, 0, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
    {{0, 1, 0}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},
    {{0, -1, 0}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
    {{1, 0, 0}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
    {{-1, 0, 0}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}},
};
static const float kGVcubeTex[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

static void gvSolidCube() {
  glBegin(GL_QUADS);
  for (const auto& face : kGVcubeFaces) {
    glNormal3fv(face[0]);
    for (int c = 0; c < 4; c++) {
      glTexCoord2fv(kGVcubeTex[c]);
      glVertex3f(face[c + 1][0] * kGVcubeHalf, face[c + 1][1] * kGVcubeHalf, face[c + 1][2] * kGVcubeHalf);
    }
  }
  glEnd();
}

// The pin: a cone of radius 0.5 and height 5 with its tip at the origin and its base at z = 5,
// and a ball of radius 0.5 on the base.
static void gvPin(bool wire) {
  glPushMatrix();
  glTranslatef(0.0f, 0.0f, 5.0f);
  glPushMatrix();
  glRotatef(180.0f, 1.0f, 0.0f, 0.0f);  // GLUT cones stand on z = 0 with the tip up
  if (wire) glutWireCone(0.5, 5.0, 10, 1);
  else glutSolidCone(0.5, 5.0, 10, 1);
  glPopMatrix();
  if (wire) glutWireSphere(0.5, 10, 10);
  else glutSolidSphere(0.5, 10, 10);
  glPopMatrix();
}

static void gvQuadricStyle(GLUquadric* q, bool wire, bool flatNormals) {
  gluQuadricDrawStyle(q, wire ? GLU_LINE : GLU_FILL);
  gluQuadricNormals(q, flatNormals ? GLU_FLAT : GLU_SMOOTH);
  gluQuadricTexture(q, GL_TRUE);
  gluQuadricOrientation(q, GLU_OUTSIDE);
}

static void gvCompileShape(int code, GLUquadric* q) {
  switch (code) {
    case 0: glutWireCube(1.4142); break;
    case 1: gvSolidCube(); break;
    case 2:
    case 3:
      gvQuadricStyle(q, code == 2, code == 2);
      glPushMatrix();
      glRotatef(180.0f, 0.0f, 0.0f, 1.0f);
      gluSphere(q, 1.0, 24, 12);
      glPopMatrix();
      break;
    case 4: glutWireCone(1.0, 2.0, 24, 1); break;
    case 5: glutSolidCone(1.0, 2.0, 24, 1); break;
    case 6: glutWireTorus(kGVwireTorusTube, kGVtorusRing, 7, 16); break;
    case 7: glutSolidTorus(kGVtorusRing * kGVtorusRatioDefault, kGVtorusRing, 7, 16); break;
    case 8:
    case 9:
      glScalef(0.6f, 0.6f, 0.6f);
      if (code == 8) glutWireDodecahedron();
      else glutSolidDodecahedron();
      glScalef(1.666667f, 1.666667f, 1.666667f);
      break;
    case 10: glutWireOctahedron(); break;
    case 11: glutSolidOctahedron(); break;
    case 12: glutWireTetrahedron(); break;
    case 13: glutSolidTetrahedron(); break;
    case 14: glutWireIcosahedron(); break;
    case 15: glutSolidIcosahedron(); break;
    case 16: gvPin(false); break;
    case 17: gvPin(true); break;
    case 18:
    case 19:
      gvQuadricStyle(q, code == 18, false);
      glPushMatrix();
      glRotatef(180.0f, 0.0f, 0.0f, 1.0f);
      gluCylinder(q, 1.0, 1.0, 2.0, 24, 1);
      if (code == 19) {
        glPushMatrix();
        glRotatef(180.0f, 1.0f, 0.0f, 0.0f);  // the bottom cap faces -z
        gluDisk(q, 0.0, 1.0, 24, 1);
        glPopMatrix();
        glTranslatef(0.0f, 0.0f, 2.0f);
        gluDisk(q, 0.0, 1.0, 24, 1);
      }
      glPopMatrix();
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The two blocks
// ---------------------------------------------------------------------------------------------

static unsigned gvCompileBlock(GVdata* data, int names) {
  GLuint base = glGenLists(names);
  if (base == 0) {
    gvPostMsg(data, "err 4488 - glGenLists() failed", kGVmsgLevelError);
    return 0;
  }
  GLUquadric* q = gluNewQuadric();
  if (!q) {
    gvPostMsg(data, "err 4389 - gluNewQuadric() failed, round shapes are missing", kGVmsgLevelError);
  }
  for (int code = 0; code < kGVprimitiveCount; code++) {
    if (!q && (code == 2 || code == 3 || code == 18 || code == 19)) continue;
    glNewList(base + (GLuint)code, GL_COMPILE);
    gvCompileShape(code, q);
    glEndList();
  }
  if (q) gluDeleteQuadric(q);
  return base;
}

void gvInitGeometryLists(GVdata* data) {
  data = gvData(data);
  GVwindow& w = data->io.window;
  w.geometryListBase = gvCompileBlock(data, kGVgeometryListMax);
  w.primitiveCount = kGVprimitiveCount;
}

void gvInitPrimitiveLists(GVdata* data) {
  data = gvData(data);
  data->io.window.primitiveListBase = gvCompileBlock(data, kGVprimitiveListMax);
}

unsigned gvGeometryListName(GVdata* data, int code) {
  unsigned base = gvData(data)->io.window.geometryListBase;
  if (!base || code < 0 || code >= kGVgeometryListMax) return 0;
  return base + (unsigned)code;
}

unsigned gvPrimitiveListName(GVdata* data, int code) {
  unsigned base = gvData(data)->io.window.primitiveListBase;
  if (!base || code < 0 || code >= kGVprimitiveListMax) return 0;
  return base + (unsigned)code;
}

void gvBuildDisplayLists(GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvBuildDisplayLists");
  data = gvData(data);
  // A new context (start-up, or leaving game mode) owns none of the old names.
  data->io.window.torusCache = GVtorusCache();
  gvInitGeometryLists(data);
  gvInitPrimitiveLists(data);
  gvModelsContextLost(data);  // their lists were in the old context: compiled again next frame
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Torus lists per ratio
// ---------------------------------------------------------------------------------------------

unsigned gvTorusList(GVdata* data, float ratio, bool wire) {
  data = gvData(data);
  float r = gvTorusRatio(ratio);
  if (r == kGVtorusRatioDefault) return gvPrimitiveListName(data, wire ? kGVgeoWireTorus : kGVgeoTorus);
  if (!std::isfinite(r)) return 0;
  GVtorusCache& c = data->io.window.torusCache;
  for (int i = 0; i < c.count; i++)
    if (c.ratio[i] == r && c.wire[i] == (wire ? 1 : 0) && c.list[i]) return c.list[i];
  int slot;
  if (c.count < kGVtorusCacheMax) {
    slot = c.count++;
  } else {  // full: reuse the slots in turn, so a ratio animated every frame still works
    slot = c.evict;
    c.evict = (c.evict + 1) % kGVtorusCacheMax;
    if (c.list[slot]) glDeleteLists(c.list[slot], 1);
    c.list[slot] = 0;
  }
  GLuint list = glGenLists(1);
  if (!list) return 0;
  glNewList(list, GL_COMPILE);
  if (wire) glutWireTorus(kGVtorusRing * r, kGVtorusRing, 7, 16);
  else glutSolidTorus(kGVtorusRing * r, kGVtorusRing, 7, 16);
  glEndList();
  c.ratio[slot] = r;
  c.wire[slot] = wire ? 1 : 0;
  c.list[slot] = list;
  return list;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Texture set-up and drawing a shape
// ---------------------------------------------------------------------------------------------

float gvLineWidth(float width) { return width > 0.0f && std::isfinite(width) ? width : 1.0f; }

bool gvBindTexture(GVdata* data, int textureId, int geometry) {
  data = gvData(data);
  // The HUD's glyph atlas is a texture of the program, not an image a node can wear.
  if (textureId <= 0 || data->io.window.picking || (unsigned)textureId == data->io.hud.glyphTexture) return false;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, (GLuint)textureId);
  if (gvGeometryHasTexCoords(geometry)) {
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    return true;
  }
  // Projected along z, one repeat per object unit.
  static const GLfloat kPlaneS[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  static const GLfloat kPlaneT[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  glTexGenfv(GL_S, GL_OBJECT_PLANE, kPlaneS);
  glTexGenfv(GL_T, GL_OBJECT_PLANE, kPlaneT);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  return true;
}

void gvDrawShape(GVdata* data, const GVshapeArgs& shape, bool fromPrimitives) {
  data = gvData(data);
  bool pick = data->io.window.picking != 0;
  glPushMatrix();
  glLineWidth(gvLineWidth(shape.lineWidth));
  bool textured = gvBindTexture(data, shape.textureId, shape.geometry);
  if (shape.geometry == kGVgeoTorus) {
    unsigned list = gvTorusList(data, shape.ratio, false);
    if (list) glCallList(list);
  } else {
    if (gvGeometryDropsOneUnit(shape.geometry, shape.topoIsPin)) glTranslatef(0.0f, 0.0f, -1.0f);
    int code = gvGeometryListCode(shape.geometry, pick);
    unsigned list = fromPrimitives ? gvPrimitiveListName(data, code) : gvGeometryListName(data, code);
    if (list) glCallList(list);
  }
  if (textured) {
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_2D);
  }
  glLineWidth(1.0f);
  glPopMatrix();
}
