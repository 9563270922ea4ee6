// Drawing in the real window: the default scene against a small baseline, screenshots and
// thumbnails written as TIFF, textures from the image folder, the pick pass, and positions
// computed on the CPU against what GL draws and projects.
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "gl_env.h"
#include "gl_image.h"
#include "gl_scene.h"
#include "io/io.h"
#include "node_rows.h"
#include "render/draw_math.h"
#include "render/render.h"
#include "render/shapes.h"
#include "render/textures.h"
#include "scene/node.h"
#include "scene/tree.h"

namespace {

std::string baselinePath(const char* name) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/data/" + name;
}

using vt::frame;
using vt::pickAt;
using Scratch = vt::GlScratch;

void glMatrices(double mv[16], double proj[16], int vp[4]) {
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  glGetDoublev(GL_PROJECTION_MATRIX, proj);
  glGetIntegerv(GL_VIEWPORT, vp);
}

// The id drawn where a world point projects, with the view GL holds after a frame.
int pickWorld(GVdata* d, const float p[3]) {
  gvDrawFrame(d);
  double mv[16], proj[16], x, y, z;
  int vp[4];
  glMatrices(mv, proj, vp);
  if (gluProject(p[0], p[1], p[2], mv, proj, vp, &x, &y, &z) != GL_TRUE) return -1;
  return pickAt(d, (float)x, (float)y);
}

}  // namespace

TEST(GlRender, DisplayListsExistInBothBlocksWithoutOverlap) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  GVwindow& w = d->io.window;
  ASSERT_NE(w.geometryListBase, 0u);
  ASSERT_NE(w.primitiveListBase, 0u);
  EXPECT_EQ(w.primitiveCount, 20);
  for (int code = 0; code < 20; code++) {
    EXPECT_TRUE(glIsList(gvGeometryListName(d, code))) << code;
    EXPECT_TRUE(glIsList(gvPrimitiveListName(d, code))) << code;
  }
  unsigned g = w.geometryListBase, p = w.primitiveListBase;
  EXPECT_TRUE(p >= g + kGVgeometryListMax || g >= p + kGVprimitiveListMax);
}

TEST(GlRender, DefaultSceneIsBlackWithTheBlueGridAndMatchesItsBaseline) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::TermCapture cap;
  vt::stepFrames(3);
  d->io.window.hudOff = 1;  // the scene alone: the overlay has a baseline of its own
  vt::Image img = frame();
  d->io.window.hudOff = 0;
  ASSERT_EQ(img.w, 960);
  ASSERT_EQ(img.h, 540);
  for (auto xy : {std::pair<int, int>{0, 0}, {959, 0}, {0, 539}, {959, 539}}) {
    const uint8_t* p = img.at(xy.first, xy.second);
    EXPECT_LE(p[0] + p[1] + p[2], 3) << xy.first << "," << xy.second;
  }
  // Grid lines: blue only, in the upper part of the picture (the camera looks down at the floor
  // ahead of it); nothing below the floor's near edge.
  int blueTop = 0, blueBottom = 0, other = 0;
  for (int y = 0; y < img.h; y++)
    for (int x = 0; x < img.w; x++) {
      const uint8_t* p = img.at(x, y);
      if (p[2] > 40 && p[0] < 10 && p[1] < 10) (y > img.h / 4 ? blueTop : blueBottom)++;
      else if (p[0] > 10 || p[1] > 10) other++;
    }
  EXPECT_GT(blueTop, 2000);
  EXPECT_EQ(blueBottom, 0);
  EXPECT_EQ(other, 0);
  // A quarter-size baseline: the thin lines still stand out, a moved or missing grid does not pass.
  EXPECT_TRUE(vt::matchesBaseline(vt::downsample(img, 4), baselinePath("render_default_scene.png"), 0.5, 24, 0.005));
  EXPECT_EQ(cap.text().find("err: 2388"), std::string::npos) << cap.text();
}

TEST(GlRender, ScreenshotsAreOpaqueTiffsNamedByTheTimeAndNeverOverwritten) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  Scratch keep(d);
  vt::TermCapture cap;
  gvScreenshotRequest(d);
  vt::stepFrames(1);
  std::string first = d->io.window.lastShot;
  EXPECT_EQ(d->io.window.screenshotMode, 0);
  gvScreenshotRequest(d);
  vt::stepFrames(1);
  std::string second = d->io.window.lastShot;
  EXPECT_NE(first, second);
  std::regex name(std::string(d->io.files.imagePath) + "vesk[0-9]{12}(_[0-9]+)?\\.tiff");
  for (const std::string& f : {first, second}) {
    EXPECT_TRUE(std::regex_match(f, name)) << f;
    vt::Image img;
    unsigned bpp = 0;
    ASSERT_TRUE(vt::loadImage(f, &img, &bpp)) << f;
    EXPECT_EQ(img.w, 960);
    EXPECT_EQ(img.h, 540);
    EXPECT_EQ(bpp, 32u);
    int transparent = 0, blue = 0;
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
      transparent += img.rgba[i + 3] != 255;
      blue += img.rgba[i + 2] > 40 && img.rgba[i] < 10;
    }
    EXPECT_EQ(transparent, 0);
    EXPECT_GT(blue, 2000);  // the picture is the scene, not an empty buffer
    EXPECT_NE(cap.text().find("Save Screenshot: " + f), std::string::npos);
    remove(f.c_str());
  }
}

TEST(GlRender, ThumbnailIs480x270AndTheWindowComesBack) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  Scratch keep(d);
  vt::TermCapture cap;
  int level = d->io.console.level;
  gvThumbnailRequest(d, "usr/images/gl_thumb");
  vt::stepFrames(1);
  std::string file = std::string(d->io.files.appPath) + "usr/images/gl_thumb.tiff";
  vt::Image img;
  ASSERT_TRUE(vt::loadImage(file, &img)) << cap.text();
  EXPECT_EQ(img.w, 480);
  EXPECT_EQ(img.h, 270);
  int blue = 0;
  for (size_t i = 0; i < img.rgba.size(); i += 4) blue += img.rgba[i + 2] > 40 && img.rgba[i] < 10;
  EXPECT_GT(blue, 500);
  EXPECT_NE(cap.text().find("Save: " + file), std::string::npos);
  EXPECT_EQ(cap.text().find("Resize:"), std::string::npos);  // the two reshapes are not posted
  GVwindow& w = d->io.window;
  EXPECT_EQ(w.width, 960);
  EXPECT_EQ(w.height, 540);
  EXPECT_EQ(w.window_size_xy[0], 960);
  EXPECT_EQ(w.hudOff, 0);
  EXPECT_EQ(d->io.console.level, level);
  remove(file.c_str());

  // No HUD: the thumbnail is the scene alone at that size, pixel for pixel.
  gvGLResize(480, 270);
  w.hudOff = 1;
  vt::Image scene = frame();
  w.hudOff = 0;
  gvGLResize(960, 540);
  ASSERT_EQ(scene.w, 480);
  int differ = 0;
  for (size_t i = 0; i < img.rgba.size(); i += 4)
    for (int c = 0; c < 3; c++) differ += std::abs((int)img.rgba[i + c] - (int)scene.rgba[i + c]) > 2;
  EXPECT_EQ(differ, 0);
}

TEST(GlRender, StraightDownAndStraightUpViewsAreValid) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  Scratch s(d);
  GVnode* root = d->map.currentCam;
  GVnode* top = root->child[0];  // the top view preset: tilt 0 from high above
  ASSERT_EQ(top->rotate[0], 0.0f);
  d->map.currentCam = top;
  gvGLResize(960, 540);
  vt::stepFrames(1);
  d->io.window.hudOff = 1;
  vt::Image down = frame();
  int blue = 0;
  for (size_t i = 0; i < down.rgba.size(); i += 4) blue += down.rgba[i + 2] > 40 && down.rgba[i] < 10;
  EXPECT_GT(blue, 2000);  // the whole floor from above
  GVcamera* rec = static_cast<GVcamera*>(top->data);
  for (float v : rec->inverseViewMatrix) EXPECT_TRUE(std::isfinite(v));
  // Looking straight up from below the floor sees it too.
  float saved[3] = {top->translate[2], top->rotate[0], 0};
  top->translate[2] = -300;
  top->rotate[0] = 180;
  vt::stepFrames(1);
  vt::Image up = frame();
  blue = 0;
  for (size_t i = 0; i < up.rgba.size(); i += 4) blue += up.rgba[i + 2] > 40 && up.rgba[i] < 10;
  EXPECT_GT(blue, 2000);
  top->translate[2] = saved[0];
  top->rotate[0] = saved[1];
  d->io.window.hudOff = 0;
  d->map.currentCam = root;
  gvGLResize(960, 540);
}

TEST(GlRender, StartUpScanMakesThe16BitPngTextureOneAndLoadsTheDds) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  GVtextures& t = d->io.textures;
  EXPECT_EQ(t.textureCount, 2);  // the broken file made no entry
  ASSERT_GE(t.entryCount, 2);
  EXPECT_STREQ(t.list[1].file, vt::kGlRgb16Png);
  EXPECT_EQ(t.list[1].name, 1);
  EXPECT_EQ(t.list[1].loaded, 1);
  EXPECT_STREQ(t.list[2].file, vt::kGlDds);
  EXPECT_GT(t.list[2].name, 1);
  for (int i = 1; i <= t.entryCount; i++) EXPECT_STRNE(t.list[i].file, vt::kGlBadPng);

  glBindTexture(GL_TEXTURE_2D, 1);
  GLint tw = 0, th = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  ASSERT_EQ(tw, 4);
  ASSERT_EQ(th, 4);
  uint8_t px[4 * 4 * 4];
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  for (int x = 0; x < 4; x++) {
    EXPECT_NEAR(px[x * 4 + 0], x * 85, 1) << x;  // 16-bit ramp to 8 bits
    EXPECT_NEAR(px[x * 4 + 1], 128, 1);
    EXPECT_EQ(px[x * 4 + 2], 255);
    EXPECT_EQ(px[x * 4 + 3], 255);
  }
  glBindTexture(GL_TEXTURE_2D, (GLuint)t.list[2].name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  EXPECT_EQ(tw, 2);
  glBindTexture(GL_TEXTURE_2D, 0);
}

TEST(GlRender, ATexturedFloorShowsItsImageAndAnUnknownTextureLeavesItPlain) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  GVnode* grid = d->map.roots[2];
  d->io.window.hudOff = 1;
  vt::Image plain = frame();
  grid->texture_id = 1;
  vt::Image textured = frame();
  grid->texture_id = 1999;  // names no image
  vt::Image unknown = frame();
  grid->texture_id = 0;
  d->io.window.hudOff = 0;
  auto greenish = [](const vt::Image& img) {
    int n = 0;
    for (size_t i = 0; i < img.rgba.size(); i += 4) n += img.rgba[i + 1] > 90 && img.rgba[i + 2] > 200;
    return n;
  };
  EXPECT_EQ(greenish(plain), 0);
  EXPECT_GT(greenish(textured), 50000);  // the image (green 128, blue 255) covers the floor
  EXPECT_EQ(greenish(unknown), 0);
  EXPECT_EQ(unknown.rgba, plain.rgba);
}

TEST(GlRender, PickPassReadsExactIdsOverAnyBackground) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  Scratch s(d);
  GVnode* pin = s.node(nullptr, kGVtopoPin, 16, -10, 5, 0);
  GVnode* wire = s.node(nullptr, kGVtopoSphere, 2, 0, 14, 0);  // a wire sphere: picked in its holes
  wire->scale[0] = wire->scale[1] = wire->scale[2] = 3;
  float teal[4] = {0.0f, 0.5f, 0.5f, 1.0f};
  memcpy(d->io.window.background_rgba, teal, sizeof teal);
  vt::stepFrames(1);
  ASSERT_GT(pin->screenPos[0], 0);
  ASSERT_LT(pin->screenPos[0], 960);
  EXPECT_EQ(pickWorld(d, pin->worldPos), pin->id);  // the pin head
  EXPECT_EQ(pickAt(d, wire->screenPos[0], wire->screenPos[1]), wire->id);
  EXPECT_EQ(pickAt(d, 2, 2), 0);
  d->io.window.picking = 1;
  gvDrawFrame(d);
  EXPECT_FALSE(glIsEnabled(GL_DITHER));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  d->io.window.picking = 0;
}

TEST(GlRender, WorldPositionsAgreeWithGlOwnMatrixOperations) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  Scratch s(d);
  GVnode* root = s.node(nullptr, kGVtopoSphere, 3, -12, 8, 1);
  root->rotate[0] = 20;
  root->rotate[1] = 35;
  root->rotate[2] = -10;
  root->scale[0] = 2;
  root->scale[1] = 1.5f;
  root->scale[2] = 1.2f;
  GVnode* onSphere = s.node(root, kGVtopoCube, 1, 40, 25, 30);
  onSphere->rotate[1] = 15;
  GVnode* onCube = s.node(onSphere, kGVtopoTorus, 7, 60, -30, 10);
  onCube->facet = 2;
  GVnode* onTorus = s.node(onCube, kGVtopoSphere, 3, 100, 45, 20);
  for (GVnode* n : {root, onSphere, onCube, onTorus}) n->tag_offset[0] = n->tag_offset[1] = n->tag_offset[2] = 0;
  vt::stepFrames(1);

  // The same chain with GL's own calls, in the order of the placement rules.
  GVnode* grid = d->map.roots[2];
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  auto own = [](const GVnode* n) {
    glRotatef(n->rotate[1], 0, 0, -1);
    glRotatef(n->rotate[0], -1, 0, 0);
    glRotatef(n->rotate[2], 0, 0, -1);
  };
  auto expectAt = [](const GVnode* n, const char* what) {
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(n->worldPos[0], m[12], 1e-4) << what;
    EXPECT_NEAR(n->worldPos[1], m[13], 1e-4) << what;
    EXPECT_NEAR(n->worldPos[2], m[14], 1e-4) << what;
  };
  const float* t = root->translate;
  glTranslatef(grid->scale[0] * t[0], grid->scale[1] * t[1], grid->scale[2] * t[2]);
  own(root);
  glScalef(root->scale[0], root->scale[1], root->scale[2]);
  t = onSphere->translate;
  glRotatef(t[0] + 180, 0, 0, 1);
  glRotatef(t[1] - 90, -1, 0, 0);
  glTranslatef(0, 0, t[2] / 229.18312f + 1);
  own(onSphere);
  glScalef(0.25f, 0.25f, 0.25f);
  glTranslatef(0, 0, 0.7071068f);  // a cube lifts by its half size
  expectAt(onSphere, "on the sphere");
  t = onCube->translate;
  glRotatef(90, 0, 1, 0);
  glRotatef(180, 1, 0, 0);
  glRotatef(90, 0, 0, 1);
  glTranslatef(0, 0, 0.7071068f);
  glScalef(0.0039283712f, 0.0039283712f, 0.0039283712f);
  glTranslatef(t[0], t[1], t[2]);
  own(onCube);
  glScalef(127.27921f, 127.27921f, 127.27921f);
  glTranslatef(0, 0, 0.75f);  // a torus lifts by 0.75
  expectAt(onCube, "on the cube");
  t = onTorus->translate;
  glScalef(1.5f, 1.5f, 1.5f);
  glRotatef(t[0] + 90, 0, 0, 1);
  glTranslatef(1, 0, 0);
  glRotatef(90, 0, 1, 0);
  glRotatef(t[1], 0, -1, 0);
  glRotatef(90, 0, 0, 1);
  glTranslatef(0, 0, t[2] / 360 + onCube->ratio);
  glScalef(0.5f, 0.5f, 0.5f);
  own(onTorus);
  glScalef(1 / 3.0f, 1 / 3.0f, 1 / 3.0f);
  glTranslatef(0, 0, 1);
  expectAt(onTorus, "on the torus");
  glPopMatrix();

  // Projected with GL's matrices, every world position lands on the node's screen position.
  gvDrawFrame(d);
  double mv[16], proj[16];
  int vp[4];
  glMatrices(mv, proj, vp);
  for (GVnode* n : {root, onSphere, onCube, onTorus}) {
    double x, y, z;
    ASSERT_EQ(gluProject(n->worldPos[0], n->worldPos[1], n->worldPos[2], mv, proj, vp, &x, &y, &z), GL_TRUE);
    EXPECT_NEAR(n->screenPos[0], x, 2e-3) << n->id;
    EXPECT_NEAR(n->screenPos[1], y, 2e-3) << n->id;
    EXPECT_NEAR(n->screenPos[2], z, 1e-4) << n->id;
  }
}

TEST(GlRender, AGlyphAHundredLevelsDeepIsDrawnWhereItsPositionSays) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  Scratch s(d);
  GVnode* p = s.node(nullptr, kGVtopoPoint, 3, -15, 10, 0);
  p->hide = 1;
  GVnode* leaf = p;
  for (int i = 0; i < 100; i++) {
    leaf = s.node(leaf, kGVtopoPoint, 3, 0, 90, 0.03f);  // straight up from each point
    leaf->hide = 1;
  }
  leaf->hide = 0;
  vt::stepFrames(1);
  EXPECT_NEAR(leaf->worldPos[2], 3.0f, 1e-3);
  EXPECT_EQ(pickWorld(d, leaf->worldPos), leaf->id);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);  // nothing overflowed the GL matrix stack
}

// Rows loaded from a node table are drawn in the colours the rows give: each glyph's own colour
// is read back where it lies on the screen.
TEST(GlRender, LoadedRowsAreDrawnInTheirOwnColours) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  Scratch s(d);
  struct Glyph {
    float x;
    int rgba[4];
    GVnode* node;
  } glyphs[] = {{-8, {255, 0, 255, 255}, nullptr}, {8, {255, 255, 0, 255}, nullptr}};
  std::string t = nodeHeader();
  int id = 900001;
  for (Glyph& g : glyphs) {
    RowFields r;
    r.id = id;
    r.recordId = 7000 + id++;
    r.tx = g.x;
    r.ty = 6;
    r.scale = 3;
    r.topo = kGVtopoCube;
    r.geometry = 1;  // a solid cube, centred on the node's position
    for (int k = 0; k < 4; k++) r.color[k] = g.rgba[k];
    t += nodeRow(r);
  }
  std::string path = vt::tempDir("gl-colour") + "/colours.csv";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(t.data(), 1, t.size(), f);
  fclose(f);
  {
    vt::TermCapture quiet;
    gvFileOpen(d, path.c_str());
    for (int i = 0; i < 600 && (gvLoadsInProgress(d) > 0 || d->io.files.loaderThreads.load() > 0); i++)
      vt::stepFrames(1);
  }
  for (int i = kGVrootFirstData; i < d->map.nodeRootCount; i++) {
    GVnode* n = d->map.roots[i];
    for (Glyph& g : glyphs)
      if (n && n->record_id == 7000 + 900001 + (&g - glyphs)) g.node = n;
  }
  for (Glyph& g : glyphs) {
    ASSERT_NE(g.node, nullptr) << "row not loaded";
    s.roots.push_back(g.node);
  }
  d->io.window.hudOff = 1;
  vt::stepFrames(1);
  for (Glyph& g : glyphs) {
    SCOPED_TRACE(g.x);
    GVnode* n = g.node;
    ASSERT_GT(n->screenPos[0], 0);
    ASSERT_LT(n->screenPos[0], 960);
    ASSERT_GT(n->screenPos[1], 0);
    ASSERT_LT(n->screenPos[1], 540);
    unsigned char px[4];
    vt::drawAndReadPixel((int)std::lround(n->screenPos[0]), (int)std::lround(n->screenPos[1]), px);
    // Lit, so darker than the row's bytes, but the channels the row leaves at 0 stay dark and
    // the ones it sets stay bright.
    for (int k = 0; k < 3; k++) {
      if (g.rgba[k]) EXPECT_GT(px[k], 90) << "channel " << k << " " << (int)px[0] << "," << (int)px[1] << "," << (int)px[2];
      else EXPECT_LT(px[k], 40) << "channel " << k;
    }
  }
  d->io.window.hudOff = 0;
}

TEST(GlRender, StateFollowsNormalizeAndAlphaModes) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  GVwindow& w = d->io.window;
  w.hudOff = 1;
  w.normalize = 1;
  gvDrawFrame(d);
  EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
  EXPECT_EQ(w.normalize, 2);
  gvDrawFrame(d);
  EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
  w.alpha_mode = 0;
  gvDrawFrame(d);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  w.alpha_mode = 2;
  gvDrawFrame(d);
  GLint src = 0, dst = 0;
  glGetIntegerv(GL_BLEND_SRC, &src);
  glGetIntegerv(GL_BLEND_DST, &dst);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_DST_COLOR);
  w.alpha_mode = 1;
  w.hudOff = 0;
}

TEST(GlRender, TorusRatiosAreCompiledOnceAndAFatTorusIsFatter) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  Scratch s(d);
  GVnode* root = s.node(nullptr, kGVtopoDefault, 7, -8, 12, 0);
  root->topo = kGVtopoDefault;
  root->scale[0] = root->scale[1] = root->scale[2] = 3;
  auto covered = [&]() {
    d->io.window.picking = 1;
    vt::Image img = frame();
    d->io.window.picking = 0;
    int n = 0;
    for (size_t i = 0; i < img.rgba.size(); i += 4) n += gvIdentityId(&img.rgba[i]) == root->id;
    return n;
  };
  root->ratio = 0.1f;
  int thin = covered();
  int cached = d->io.window.torusCache.count;
  root->ratio = 0.5f;
  int fat = covered();
  covered();
  EXPECT_EQ(d->io.window.torusCache.count, cached + 1);
  EXPECT_GT(thin, 0);
  EXPECT_GT(fat, thin * 2);
}

TEST(GlRender, AFailedUploadIsReportedAndReturnsNoTexture) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  Scratch keep(d);
  std::string dir = vt::tempDir("render-upload");
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  std::string wide = dir + "/too_wide.png";  // one pixel wider than GL takes
  FIBITMAP* dib = FreeImage_Allocate(maxSize + 1, 1, 24);
  ASSERT_NE(dib, nullptr);
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, wide.c_str(), 0));
  FreeImage_Unload(dib);
  vt::TermCapture cap;
  int count = d->io.textures.textureCount;
  EXPECT_EQ(gvLoadImage(d, wide.c_str()), 0);
  // Refused from its header, before any pixel is decoded or handed to GL.
  EXPECT_NE(cap.text().find("err 4495 - image too large: " + std::to_string(maxSize + 1) + "x1"), std::string::npos)
      << cap.text();
  EXPECT_NE(cap.text().find("err 4332 - failed to load image:"), std::string::npos);
  EXPECT_EQ(gvLoadTexture(wide.c_str(), d), 0);
  EXPECT_NE(cap.text().find("err 4301 - failed to load image: " + wide), std::string::npos);
  EXPECT_EQ(d->io.textures.textureCount, count);
  cap.clear();
  std::string text = dir + "/notes.txt";
  FILE* f = fopen(text.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("not an image", f);
  fclose(f);
  EXPECT_EQ(gvLoadImage(d, text.c_str()), 0);
  EXPECT_EQ(cap.text().find("err 4332"), std::string::npos);  // not an image by its name: no image error
  remove(wide.c_str());
  remove(text.c_str());
  rmdir(dir.c_str());
}

// Level of detail: with it off two frames of the same scene are the same to the byte (the frame
// is drawn as it always was); with it on, the frame differs visibly only within a few pixels of
// the pins too small to see, and each of those is still drawn (as a point of its colour).
TEST(GlRender, LevelOfDetailChangesOnlyThePixelsOfTinyPins) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  Scratch s(d);
  int lod = d->io.window.lod;
  vt::stepFrames(1);
  const GVnode* cam = d->map.currentCam;
  float fwd[3] = {gvNodeRareOf(cam).rotate_vec[0], gvNodeRareOf(cam).rotate_vec[1], 0.0f};
  float len = std::sqrt(fwd[0] * fwd[0] + fwd[1] * fwd[1]);
  ASSERT_GT(len, 0.1f);
  fwd[0] /= len;
  fwd[1] /= len;
  float side[2] = {fwd[1], -fwd[0]};
  std::vector<GVnode*> tiny, big;
  for (int i = 0; i < 6; i++) {  // big pins near the camera, in front of it
    float t = 25.0f + 4.0f * (float)i, o = (float)(i - 3) * 3.0f;
    GVnode* n = s.node(nullptr, kGVtopoPin, kGVgeoPin, cam->translate[0] + t * fwd[0] + o * side[0],
                       cam->translate[1] + t * fwd[1] + o * side[1], 0);
    n->color[0] = 250, n->color[1] = 200, n->color[2] = 40;
    big.push_back(n);
  }
  for (int i = 0; i < 120; i++) {  // a far field of pins well under a pixel
    float t = 150.0f + 3.0f * (float)(i / 12), o = ((float)(i % 12) - 5.5f) * 6.0f;
    GVnode* n = s.node(nullptr, kGVtopoPin, i % 2 ? kGVgeoSphere : kGVgeoPin, cam->translate[0] + t * fwd[0] + o * side[0],
                       cam->translate[1] + t * fwd[1] + o * side[1], 2.0f);
    n->scale[0] = n->scale[1] = n->scale[2] = 0.01f;
    n->color[0] = 40, n->color[1] = 250, n->color[2] = 250;
    tiny.push_back(n);
  }
  d->io.window.lod = 0;
  vt::Image off = frame();
  vt::Image again = frame();
  d->io.window.lod = 1;
  vt::Image on = frame();
  d->io.window.lod = lod;
  ASSERT_EQ(off.rgba.size(), on.rgba.size());
  EXPECT_TRUE(off.rgba == again.rgba);
  int differing = 0, outside = 0;
  for (int y = 0; y < on.h; y++)
    for (int x = 0; x < on.w; x++) {
      if (!memcmp(on.at(x, y), off.at(x, y), 3)) continue;
      differing++;
      bool near = false;
      for (const GVnode* n : tiny)
        if (std::fabs(n->screenPos[0] - (float)x) <= 3.0f && std::fabs(n->screenPos[1] - (float)y) <= 3.0f) near = true;
      // The big pins are middle pins, lit from normals the pass turns on the CPU: the same
      // triangles and normals as the full drawing but for rounding, so a level or two apart.
      int gap = 0;
      for (int c = 0; c < 3; c++) gap = std::max(gap, std::abs((int)on.at(x, y)[c] - (int)off.at(x, y)[c]));
      if (!near && gap > 2) outside++;
    }
  EXPECT_GT(differing, 0);  // the points are not the glyphs: the level of detail was used
  EXPECT_EQ(outside, 0) << differing << " pixels differ";
  int shown = 0;  // tiny pins with a pixel of their colour near where they project
  for (const GVnode* n : tiny) {
    ASSERT_TRUE(n->screenPos[2] >= 0.0f && n->screenPos[2] <= 1.0f);
    bool lit = false;
    for (int dy = -3; dy <= 3; dy++)
      for (int dx = -3; dx <= 3; dx++) {
        int x = (int)n->screenPos[0] + dx, y = (int)n->screenPos[1] + dy;
        if (x < 0 || y < 0 || x >= on.w || y >= on.h) continue;
        const uint8_t* p = on.at(x, y);
        if (p[1] > 120 && p[2] > 120 && p[0] < 120) lit = true;
      }
    if (lit) shown++;
  }
  EXPECT_GE(shown, (int)tiny.size() * 9 / 10);
  int warm = 0;  // the big pins are in the picture (and, from the count above, the same in both)
  for (int y = 0; y < on.h; y++)
    for (int x = 0; x < on.w; x++) {
      const uint8_t* p = on.at(x, y);
      if (p[0] > 120 && p[1] > 80 && p[2] < 60) warm++;
    }
  EXPECT_GT(warm, 500);
}
