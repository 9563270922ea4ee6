// Imported models drawn as node geometry 1000 and up: the same cube as an indexed PLY of quads,
// an OBJ of quads and an STL of triangles covers the same pixels (faces are drawn, not the
// vertex list), a model from Debian's test models draws, and a broken file is passed over.
// The model list is put back as start-up left it.
#include <FreeImage.h>
#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/data.h"
#include "ctrl/commands.h"
#include "ctrl/ctrl.h"
#include "gl_env.h"
#include "gl_scene.h"
#include "model_files.h"
#include "render/models.h"
#include "render/render.h"
#include "render/textures.h"
#include "io/io.h"
#include "scene/tree.h"

namespace {

bool greenish(const uint8_t* c) { return c[1] > 60 && c[1] > c[0] + 40 && c[1] > c[2] + 40; }

int greenPixels(GVdata* d) {
  d->io.window.hudOff = 1;
  vt::Image img = vt::frame();
  d->io.window.hudOff = 0;
  int n = 0;
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) n += greenish(&img.rgba[i]);
  return n;
}

}  // namespace

TEST(GlModels, ModelsDrawAsGeometryAndABrokenFileIsPassedOver) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::GlScratch scratch(d);
  std::string dir = std::string(d->io.files.appPath) + "usr/global/models/";
  const char* files[] = {"gl_cube.ply", "gl_cube.obj", "gl_cube.stl", "gl_broken.3ds", "gl_debian.3ds"};
  vt::writeCubePly(dir + files[0]);
  vt::writeCubeObj(dir + files[1]);
  vt::writeCubeStl(dir + files[2]);
  vt::writeCorruptModel(dir + files[3]);
  const char* debian = "/usr/share/assimp/models/3DS/RotatingCube.3DS";
  bool haveDebian = access(debian, R_OK) == 0;
  if (haveDebian) {
    std::string cp = std::string("cp '") + debian + "' '" + dir + files[4] + "'";
    ASSERT_EQ(system(cp.c_str()), 0);
  }

  GVmodels& m = d->io.models;
  const int before = m.geoLen, firstId = m.lastId + 1;
  std::vector<int> ids;
  {
    vt::TermCapture cap;
    for (const char* f : files) {
      if (std::string(f) == "gl_debian.3ds" && !haveDebian) continue;
      bool ok = gvFileOpenAuto_modelTest(f, d);
      if (std::string(f) == "gl_broken.3ds") EXPECT_FALSE(ok);
      else if (ok) ids.push_back(m.lastId);
    }
    EXPECT_NE(cap.text().find("err 4089 - model not imported: gl_broken.3ds"), std::string::npos);
  }
  ASSERT_EQ((int)ids.size(), haveDebian ? 4 : 3);
  EXPECT_EQ(ids[0], firstId);
  EXPECT_EQ(ids[1], firstId + 1);
  vt::stepFrames(2);  // the frame's pass compiles what was registered
  for (int i = 0; i < 3; i++) EXPECT_EQ(gvModelTexture(d, ids[i]), 0) << files[i];
  EXPECT_EQ(gvModelsLoaded(d), before + (int)ids.size());

  GVnode* pin = scratch.node(nullptr, kGVtopoCube, 1, 7, 0, -15);
  for (float& s : pin->scale) s = 4;
  pin->color[0] = 0;
  pin->color[1] = 255;
  pin->color[2] = 0;
  pin->color[3] = 255;
  int counts[4] = {};
  for (size_t i = 0; i < ids.size(); i++) {
    pin->geometry = ids[i];
    vt::stepFrames(1);
    counts[i] = greenPixels(d);
    EXPECT_GT(counts[i], 200) << files[i];
  }
  // The indexed quads of the PLY and OBJ cover what the STL's triangles cover.
  EXPECT_NEAR(counts[0], counts[2], counts[2] * 0.05) << "ply vs stl";
  EXPECT_NEAR(counts[1], counts[2], counts[2] * 0.05) << "obj vs stl";
  if (!haveDebian) {
    if (vt::inCI()) ADD_FAILURE() << "Debian's test models are not installed";
    else printf("[   NOTE   ] %s missing: install assimp-testmodels\n", debian);
  }
  // An id whose import failed draws nothing.
  pin->geometry = kGVmodelIdLast;
  EXPECT_EQ(greenPixels(d), 0);

  for (const char* f : files) remove((dir + f).c_str());
  vt::TermCapture quiet;
  gvModelsReset(d);  // as start-up left it: later tests cycle geometry without these models
}

// A material naming its texture with folders is textured from the file of that name in the
// global images; a node cycled onto the model wears it.
TEST(GlModels, AMaterialTextureIsFoundByItsFileName) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::GlScratch scratch(d);
  std::string app = d->io.files.appPath;
  std::string models = app + "usr/global/models/", image = app + "usr/global/images/gl_model_red.png";
  FIBITMAP* dib = FreeImage_Allocate(4, 4, 24);
  ASSERT_NE(dib, nullptr);
  RGBQUAD red = {0, 0, 255, 0};
  for (unsigned y = 0; y < 4; y++)
    for (unsigned x = 0; x < 4; x++) FreeImage_SetPixelColor(dib, x, y, &red);
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, image.c_str(), 0));
  FreeImage_Unload(dib);
  {
    std::ofstream mtl(models + "gl_tex.mtl");
    mtl << "newmtl red\nKd 1 1 1\nmap_Kd textures/sub/gl_model_red.png\n";
    std::ofstream obj(models + "gl_tex.obj");
    obj << "mtllib gl_tex.mtl\nusemtl red\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
           "f 1/1 2/2 3/3 4/4\n";
  }
  bool ok;
  {
    vt::TermCapture quiet;
    ok = gvFileOpenAuto_modelTest("gl_tex.obj", d);
  }
  ASSERT_TRUE(ok);
  int id = d->io.models.lastId;
  vt::stepFrames(1);
  int tex = gvModelTexture(d, id);
  EXPECT_GT(tex, 0);
  EXPECT_STREQ(d->io.models.geolist[d->io.models.geoLen].textureFile, "gl_model_red.png");

  GVnode* pin = scratch.node(nullptr, kGVtopoCube, 20, 7, 0, -15);
  gvSetActiveNode(pin, d);
  {
    vt::TermCapture quiet;
    gvCtrlCommand(kGVcmdGeometryNext, d);  // 20 -> the first loaded model, this one
  }
  EXPECT_EQ(pin->geometry, id);
  EXPECT_EQ(pin->texture_id, tex);
  remove((models + "gl_tex.mtl").c_str());
  remove((models + "gl_tex.obj").c_str());
  remove(image.c_str());
  vt::TermCapture quiet;
  gvModelsReset(d);
}

// A pin wearing a model is saved with its set and wears the same model after a restart in which
// the file got another geometry id: the models file maps the id the node table carries.
TEST(GlModels, AModelWornByAPinComesBackWithItsSet) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::GlScratch scratch(d);
  std::string app = d->io.files.appPath, csv = d->io.files.csvPath, models = app + "usr/global/models/";
  vt::writeCubePly(models + "gl_set_cube.ply");
  vt::writeCubeObj(models + "gl_set_other.obj");
  int saved;
  {
    vt::TermCapture quiet;
    gvModelsReset(d);
    ASSERT_TRUE(gvFileOpenAuto_modelTest("gl_set_cube.ply", d));
    saved = d->io.models.lastId;
    vt::stepFrames(1);
    GVnode* pin = gvNodeNew(nullptr, d, kGVnodeTypePin);
    pin->geometry = saved;
    pin->translate[0] = 9.5f;
    pin->translate[2] = -15.0f;
    for (float& s : pin->scale) s = 4;
    pin->color[0] = 0, pin->color[1] = 255, pin->color[2] = 0, pin->color[3] = 255;
    ASSERT_GT(gvSaveSceneSet(d, "veskglmodel"), 0);
    vt::stepFrames(1);  // the thumbnail
    gvNodeRemove(true, pin, d);
    gvSetActiveNode(d->map.currentCam, d);
  }
  std::string rows = vt::readFile(csv + "veskglmodelmodels.csv");
  EXPECT_NE(rows.find("\r\n" + std::to_string(saved) + ",0,0,"), std::string::npos) << rows;
  EXPECT_NE(rows.find("\"gl_set_cube.ply\",\"/usr/global/models\""), std::string::npos) << rows;

  int now;
  {
    vt::TermCapture quiet;
    gvModelsReset(d);  // a restart whose folder sorts another model first
    ASSERT_TRUE(gvFileOpenAuto_modelTest("gl_set_other.obj", d));
    ASSERT_TRUE(gvFileOpenAuto_modelTest("gl_set_cube.ply", d));
    now = d->io.models.lastId;
    vt::stepFrames(1);
    gvLoadSceneSet("veskglmodel", d);
    GVmodels& m = d->io.models;
    for (int i = 0; i < 600 && (d->io.files.loading > 0 || m.geometrySync || m.pending); i++) vt::stepFrames(1);
    vt::stepFrames(1);
  }
  ASSERT_NE(now, saved);
  GVnode* loaded = nullptr;
  for (int i = 4; i < d->map.nodeRootCount; i++)
    if (d->map.roots[i] && d->map.roots[i]->translate[0] == 9.5f) loaded = scratch.keep(d->map.roots[i]);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->geometry, now);
  EXPECT_GT(greenPixels(d), 200);

  for (const char* kind : {"globals", "node", "tag", "textures", "models"})
    remove((csv + "veskglmodel" + kind + ".csv").c_str());
  remove((app + "usr/images/veskglmodel.tiff").c_str());
  remove((models + "gl_set_cube.ply").c_str());
  remove((models + "gl_set_other.obj").c_str());
  vt::TermCapture quiet;
  gvModelsReset(d);
}

// ---- Models as they are built -----------------------------------------------------------------

namespace {

// The current camera on the -y side of the origin, level, looking along +y: x is to the right on
// the screen and z up. GlScratch puts the pose back.
void lookAlongY(GVdata* d, float distance) {
  GVnode* c = d->map.currentCam;
  c->translate[0] = 0, c->translate[1] = -distance, c->translate[2] = 0;
  c->rotate[0] = 90, c->rotate[1] = 0, c->rotate[2] = 0;
  gvNodeRareFor(c)->proximity[0] = 0;
  for (int k = 0; k < 3; k++) c->rotate_rate[k] = c->translate_rate[k] = 0;
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};

Box greenBox(const vt::Image& img) {
  Box b;
  for (int y = 0; y < img.h; y++)
    for (int x = 0; x < img.w; x++)
      if (greenish(img.at(x, y))) b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x), b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
  return b;
}

// Whether the picture is green at (u, v) of the box, 0..1 from its left and bottom edges.
bool greenAt(const vt::Image& img, const Box& b, float u, float v) {
  int x = b.x0 + (int)std::lround(u * (b.x1 - b.x0)), y = b.y0 + (int)std::lround(v * (b.y1 - b.y0));
  return greenish(img.at(x, y));
}

vt::Image modelFrame(GVdata* d) {
  d->io.window.hudOff = 1;
  vt::Image img = vt::frame();
  d->io.window.hudOff = 0;
  if (const char* dump = getenv("VESK_GL_DUMP")) vt::saveImage(img, std::string(dump) + "/" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
  return img;
}

int registerModel(GVdata* d, const char* file) {
  vt::TermCapture quiet;
  if (!gvFileOpenAuto_modelTest(file, d)) return 0;
  int id = d->io.models.lastId;
  vt::stepFrames(1);
  return id;
}

}  // namespace

// Three copies of a cube placed by their nodes draw apart, where the nodes put them (the left
// and right ones low, the middle one high), not piled up at the model's origin.
TEST(GlModels, PartsOfAModelDrawWhereTheirNodesPlaceThem) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::GlScratch scratch(d);
  std::string models = std::string(d->io.files.appPath) + "usr/global/models/";
  vt::writeGltfParts(models + "gl_parts");
  int id = registerModel(d, "gl_parts.gltf");
  ASSERT_GT(id, 0);
  lookAlongY(d, 40);
  GVnode* pin = scratch.node(nullptr, kGVtopoCube, id, 0, 0, 0);
  for (float& s : pin->scale) s = 4;
  pin->color[0] = 0, pin->color[1] = 255, pin->color[2] = 0, pin->color[3] = 255;
  vt::stepFrames(1);
  vt::Image img = modelFrame(d);
  Box b = greenBox(img);
  ASSERT_FALSE(b.empty());
  // The model is 9.5 wide and 5 tall: the parts at x -4..-3.5 and 3..5 low, -1..1 high.
  double aspect = (double)(b.x1 - b.x0) / (double)(b.y1 - b.y0);
  EXPECT_GT(aspect, 1.5) << b.x0 << " " << b.x1 << " " << b.y0 << " " << b.y1;
  EXPECT_TRUE(greenAt(img, b, 0.05f, 0.2f));   // the small cube on the left
  EXPECT_TRUE(greenAt(img, b, 0.9f, 0.2f));    // the cube on the right
  EXPECT_TRUE(greenAt(img, b, 0.47f, 0.8f));   // the raised cube in the middle
  EXPECT_FALSE(greenAt(img, b, 0.25f, 0.2f));  // gaps between them
  EXPECT_FALSE(greenAt(img, b, 0.68f, 0.2f));
  EXPECT_FALSE(greenAt(img, b, 0.47f, 0.15f));  // nothing under the raised one
  EXPECT_FALSE(greenAt(img, b, 0.05f, 0.8f));
  remove((models + "gl_parts.gltf").c_str());
  remove((models + "gl_parts.bin").c_str());
  vt::TermCapture quiet;
  gvModelsReset(d);
}

// A Collada box that its file calls 4 tall along y stands up: taller than wide on the screen.
TEST(GlModels, AYUpColladaModelStandsUp) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::GlScratch scratch(d);
  std::string models = std::string(d->io.files.appPath) + "usr/global/models/";
  vt::writeDaeBox(models + "gl_tall.dae", "Y_UP", 1.0);
  int id = registerModel(d, "gl_tall.dae");
  ASSERT_GT(id, 0);
  lookAlongY(d, 40);
  GVnode* pin = scratch.node(nullptr, kGVtopoCube, id, 0, 0, 0);
  for (float& s : pin->scale) s = 4;
  pin->color[0] = 0, pin->color[1] = 255, pin->color[2] = 0, pin->color[3] = 255;
  vt::stepFrames(1);
  Box b = greenBox(modelFrame(d));
  ASSERT_FALSE(b.empty());
  EXPECT_GT(b.y1 - b.y0, 2.5 * (b.x1 - b.x0)) << b.x0 << " " << b.x1 << " " << b.y0 << " " << b.y1;
  remove((models + "gl_tall.dae").c_str());
  vt::TermCapture quiet;
  gvModelsReset(d);
}

namespace {

// The bytes of a PNG of one colour (r, g, b).
std::string flatPng(int r, int g, int b) {
  FIBITMAP* img = FreeImage_Allocate(4, 4, 24);
  RGBQUAD c = {(BYTE)b, (BYTE)g, (BYTE)r, 0};
  for (unsigned y = 0; y < 4; y++)
    for (unsigned x = 0; x < 4; x++) FreeImage_SetPixelColor(img, x, y, &c);
  FIMEMORY* mem = FreeImage_OpenMemory();
  FreeImage_SaveToMemory(FIF_PNG, img, mem, 0);
  BYTE* bytes = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(mem, &bytes, &size);
  std::string out(reinterpret_cast<char*>(bytes), size);
  FreeImage_CloseMemory(mem);
  FreeImage_Unload(img);
  return out;
}

int reddish(const vt::Image& img) {
  int n = 0;
  for (size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
    const uint8_t* c = &img.rgba[i];
    n += c[0] > 90 && c[0] > c[1] + 50 && c[0] > c[2] + 50;
  }
  return n;
}

}  // namespace

// A binary glTF wearing an image it holds itself: the model's texture is that image, and a pin
// cycled onto the model (white, textured) shows it red. Saved with its set and loaded after a
// restart, the pin wears it again, though no textures file names it.
TEST(GlModels, AnEmbeddedTextureIsWornAndComesBackWithTheSet) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::GlScratch scratch(d);
  std::string app = d->io.files.appPath, csv = d->io.files.csvPath, models = app + "usr/global/models/";
  vt::writeGlbTextured(models + "gl_embedded.glb", flatPng(255, 0, 0));
  {
    vt::TermCapture quiet;
    gvModelsReset(d);
  }
  int id = registerModel(d, "gl_embedded.glb");
  ASSERT_GT(id, 0);
  int tex = gvModelTexture(d, id);
  EXPECT_GT(tex, 0);
  lookAlongY(d, 40);
  GVnode* pin = scratch.node(nullptr, kGVtopoCube, 20, 0, 0, 0);
  for (float& s : pin->scale) s = 4;
  gvSetActiveNode(pin, d);
  {
    vt::TermCapture quiet;
    gvCtrlCommand(kGVcmdGeometryNext, d);  // 20 -> the first loaded model, this one
  }
  ASSERT_EQ(pin->geometry, id);
  EXPECT_EQ(pin->texture_id, tex);
  vt::stepFrames(1);
  EXPECT_GT(reddish(modelFrame(d)), 200);

  {
    vt::TermCapture quiet;
    ASSERT_GT(gvSaveSceneSet(d, "veskglembedded"), 0);
    vt::stepFrames(1);  // the thumbnail
    gvNodeRemove(true, pin, d);
    scratch.roots.clear();
    gvSetActiveNode(d->map.currentCam, d);
    gvModelsReset(d);  // a restart
  }
  EXPECT_EQ(reddish(modelFrame(d)), 0);
  int now = registerModel(d, "gl_embedded.glb");
  ASSERT_GT(now, 0);
  {
    vt::TermCapture quiet;
    gvLoadSceneSet("veskglembedded", d);
    GVmodels& m = d->io.models;
    for (int i = 0; i < 600 && (d->io.files.loading > 0 || m.geometrySync || m.pending); i++) vt::stepFrames(1);
    vt::stepFrames(1);
  }
  GVnode* loaded = nullptr;
  for (int i = kGVrootFirstData; i < d->map.nodeRootCount; i++)
    if (d->map.roots[i] && d->map.roots[i]->geometry == now) loaded = scratch.keep(d->map.roots[i]);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->texture_id, gvModelTexture(d, now));
  EXPECT_GT(loaded->texture_id, 0);
  EXPECT_GT(reddish(modelFrame(d)), 200);

  for (const char* kind : {"globals", "node", "tag", "textures", "models"})
    remove((csv + "veskglembedded" + kind + ".csv").c_str());
  remove((app + "usr/images/veskglembedded.tiff").c_str());
  remove((models + "gl_embedded.glb").c_str());
  vt::TermCapture quiet;
  gvModelsReset(d);
}

// What an embedded image becomes: a whole image file's bytes decode as the file would, raw
// texels (top row first, as model files keep them) arrive with their bottom row first, as GL
// wants it, and bytes that are no image give no texture.
TEST(GlModels, EmbeddedImagesBecomeTexturesTheRightWayUp) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  const unsigned char texels[16] = {0, 0, 255, 255, 0, 0, 255, 255,    // top row: red (b, g, r, a)
                                    255, 0, 0, 255, 255, 0, 0, 255};  // bottom row: blue
  int t = gvTexelsToTexture(d, texels, 2, 2, "texels");
  ASSERT_GT(t, 0);
  unsigned char back[16] = {};
  glBindTexture(GL_TEXTURE_2D, (GLuint)t);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
  EXPECT_EQ(back[0], 0);  // GL's first row is the bottom one: blue
  EXPECT_EQ(back[2], 255);
  EXPECT_EQ(back[8], 255);  // then red
  EXPECT_EQ(back[10], 0);
  std::string png = flatPng(0, 255, 0);
  int p = gvImageBytesToTexture(d, reinterpret_cast<const unsigned char*>(png.data()), png.size(), "png");
  ASSERT_GT(p, 0);
  GLint w = 0;
  glBindTexture(GL_TEXTURE_2D, (GLuint)p);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  EXPECT_EQ(w, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
  EXPECT_EQ(back[1], 255);
  glBindTexture(GL_TEXTURE_2D, 0);
  const unsigned char junk[] = "not an image at all";
  EXPECT_EQ(gvImageBytesToTexture(d, junk, sizeof junk, "junk"), 0);
  EXPECT_EQ(gvImageBytesToTexture(d, nullptr, 10, "none"), 0);
  GLuint names[2] = {(GLuint)t, (GLuint)p};
  glDeleteTextures(2, names);
}
