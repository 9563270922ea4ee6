// Imported models drawn as node geometry 1000 and up: the same cube as an indexed PLY of quads,
// an OBJ of quads and an STL of triangles covers the same pixels (faces are drawn, not the
// vertex list), a model from Debian's test models draws, and a broken file is passed over.
// The model list is put back as start-up left it.
#include <FreeImage.h>
#include <unistd.h>

#include <cstdio>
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
#include "io/io.h"
#include "scene/tree.h"

namespace vt {
inline std::string slurpFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace vt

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
  std::string rows = vt::slurpFile(csv + "veskglmodelmodels.csv");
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
