// The model list without a window: models-file rows, ids, the external map, the confinement to
// the model folder, imports of real files, fitting the bounds, the models file round trip and
// geometry cycling over the models that loaded.
#include <assimp/scene.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "ctrl/commands.h"
#include "ctrl_fixture.h"
#include "io/io.h"
#include "model_files.h"
#include "render/models.h"
#include "render/render.h"
#include "render_fixture.h"

class ModelsTest : public CtrlTest {
 protected:
  void SetUp() override {
    CtrlTest::SetUp();
    dir = vt::tempDir("models");
    ASSERT_FALSE(dir.empty());
    snprintf(d->io.files.appPath, sizeof d->io.files.appPath, "%s/", dir.c_str());
    snprintf(d->io.files.csvPath, sizeof d->io.files.csvPath, "%s/usr/csv/", dir.c_str());
    std::string mk = "mkdir -p '" + dir + "/usr/global/models' '" + dir + "/usr/csv'";
    ASSERT_EQ(system(mk.c_str()), 0);
    models = dir + "/usr/global/models/";
    gvWireHooks(d);
    gvModelsReset(d);
  }
  void TearDown() override {
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    CtrlTest::TearDown();
  }
  GVmodelEntry* row(const std::string& text) {
    vt::TermCapture quiet;
    GVmodelEntry* e = gvModelNew(text.c_str(), d);
    log = quiet.text();
    return e;
  }
  std::string dir, models, log;
};

static std::string modelRow(int ext, const std::string& name, const std::string& file,
                            const std::string& path = "/usr/global/models", const char* scale = "0,0,0") {
  return std::to_string(ext) + ",0,0,0.5,0,0,0,90,0," + scale + ",\"" + name + "\",\"" + file + "\",\"" + path + "\"";
}

TEST(ModelRows, RefusedRowsNameTheirReason) {
  struct Case {
    std::string row;
    int err;
  } cases[] = {
      {modelRow(1000, "box", "box.obj"), 0},
      {modelRow(0, "box", "box.obj"), 0},
      {modelRow(1999, "box", "box.obj"), 0},
      {modelRow(2000, "box", "box.obj"), 4091},
      {modelRow(-1, "box", "box.obj"), 4091},
      {modelRow(1000, "box", std::string(75, 'f')), 4092},
      {modelRow(1000, "box", std::string(74, 'f')), 0},
      {modelRow(1000, std::string(50, 'n'), "box.obj"), 4094},
      {modelRow(1000, "box", "../../etc/passwd"), 4093},
      {modelRow(1000, "box", "sub/box.obj"), 4093},
      {"1000,0,0,zz", 4090},
      {"", 4090},
  };
  for (const Case& c : cases) {
    GVmodelRowParsed r;
    EXPECT_EQ(gvModelRowParse(c.row.c_str(), &r), c.err) << c.row;
  }
}

TEST_F(ModelsTest, RowsGetIdsFromAThousandAndShareEntriesByFileName) {
  GVmodelEntry* a = row(modelRow(1000, "box", "box.obj"));
  GVmodelEntry* b = row(modelRow(1001, "cone", "cone.ply"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->geometryId, 1000);
  EXPECT_EQ(b->geometryId, 1001);
  EXPECT_EQ(d->io.models.extGeoMap[1000], a);
  // The same file again under another external id: no new entry.
  EXPECT_EQ(row(modelRow(1500, "again", "box.obj")), a);
  EXPECT_NE(log.find("gvModelNew :: found match"), std::string::npos);
  EXPECT_EQ(d->io.models.extGeoMap[1500], a);
  // A new file under an external id in use: the entry already there.
  EXPECT_EQ(row(modelRow(1001, "other", "other.stl")), b);
  EXPECT_NE(log.find("the external geometry id is already in use"), std::string::npos);
  EXPECT_EQ(d->io.models.geoLen, 2);
}

TEST_F(ModelsTest, PathsOutsideTheModelFolderAreRefused) {
  const char* ok[] = {"/usr/global/models", "usr/global/models/", "\\usr\\global\\models\\", ""};
  int ext = 10;
  for (const char* p : ok) {
    std::string file = "m" + std::to_string(ext) + ".obj";
    EXPECT_NE(row(modelRow(ext++, "m", file, p)), nullptr) << p;
  }
  const char* bad[] = {"/etc", "/usr/global/models/../../..", "usr/csv", "/home/someone/models"};
  for (const char* p : bad) {
    std::string file = "x" + std::to_string(ext) + ".obj";
    EXPECT_EQ(row(modelRow(ext++, "m", file, p)), nullptr) << p;
    EXPECT_NE(log.find("err 4095"), std::string::npos) << p;
  }
  std::string full = dir + "/usr/global/models";
  EXPECT_NE(row(modelRow(ext++, "m", "full.obj", full)), nullptr);
}

TEST_F(ModelsTest, RealFilesImportAndACorruptOneIsReportedWithoutAWait) {
  vt::writeCubePly(models + "cube.ply");
  vt::writeCubeObj(models + "cube.obj");
  vt::writeCubeStl(models + "cube.stl");
  vt::writeCorruptModel(models + "broken.3ds");
  vt::TermCapture cap;
  gvLoadModelDir(d);  // stdin is not read: a key wait would hang here
  std::string out = cap.text();
  EXPECT_NE(out.find("failed to properly import scene"), std::string::npos) << out;
  EXPECT_NE(out.find("err 4089 - model not imported: broken.3ds"), std::string::npos);
  GVmodels& m = d->io.models;
  ASSERT_EQ(m.geoLen, 3);  // in name order: cube.obj, cube.ply, cube.stl
  EXPECT_STREQ(m.geolist[1].modelFile, "cube.obj");
  EXPECT_EQ(m.geolist[3].geometryId, 1002);
  for (int i = 1; i <= 3; i++) {
    float mn[3], mx[3];
    ASSERT_TRUE(gvModelBounds(m.scenes[i], mn, mx)) << i;
    EXPECT_VEC3_NEAR(mn, -1, -1, -1, 1e-5);
    EXPECT_VEC3_NEAR(mx, 1, 1, 1, 1e-5);
  }
  // A failed import later clears only its own entry; the loaded count never goes below 0.
  remove((models + "cube.stl").c_str());
  GVmodelEntry* stl = &m.geolist[3];
  EXPECT_EQ(gvModelImport(stl, d), 0);
  EXPECT_EQ(stl->geometryId, 0);
  EXPECT_GE(m.loadedCount, 0);
}

// A PLY whose header never ends would keep the importer busy for good: refused up front.
TEST_F(ModelsTest, APlyWithoutAnEndToItsHeaderIsRefusedAtOnce) {
  {
    FILE* f = fopen((models + "endless.ply").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("ply\nformat ascii 1.0\nelement vertex 99999\nthis is not a model\n", f);
    fclose(f);
  }
  vt::writeCubePly(models + "cube.ply");
  EXPECT_FALSE(gvModelHeaderSound((models + "endless.ply").c_str()));
  EXPECT_TRUE(gvModelHeaderSound((models + "cube.ply").c_str()));
  vt::TermCapture cap;
  EXPECT_FALSE(gvFileOpenAuto_modelTest("endless.ply", d));
  EXPECT_TRUE(gvFileOpenAuto_modelTest("cube.ply", d));
  EXPECT_NE(cap.text().find("err 4087 - model header does not end"), std::string::npos);
  EXPECT_EQ(d->io.models.geoLen, 1);
}

TEST_F(ModelsTest, OverLongFileNamesAreNotRegistered) {
  std::string name = std::string(80, 'a') + ".obj";
  vt::writeCubeObj(models + name);
  vt::TermCapture cap;
  EXPECT_FALSE(gvFileOpenAuto_modelTest(name.c_str(), d));
  EXPECT_NE(cap.text().find("err 4092"), std::string::npos);
  EXPECT_EQ(d->io.models.geoLen, 0);
}

TEST(ModelFit, TheLargerOfYAndZBecomesTwoUnitsAndFlatModelsDoNotDivideByZero) {
  struct Case {
    float mn[3], mx[3];
    float center[3], scale;
  } cases[] = {
      {{-1, -1, -1}, {1, 1, 1}, {0, 0, 0}, 1.0f},
      {{0, 0, 0}, {10, 4, 1}, {5, 2, 0.5f}, 0.5f},
      {{-3, 2, 5}, {3, 2, 5}, {0, 2, 5}, 1.0f / 3.0f},  // flat in y and z: by its x extent
      {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 1.0f},          // a single point
  };
  for (const Case& c : cases) {
    float center[3], scale = -1;
    gvModelFit(c.mn, c.mx, center, &scale);
    EXPECT_VEC3_NEAR(center, c.center[0], c.center[1], c.center[2], 1e-6);
    EXPECT_NEAR(scale, c.scale, 1e-6);
    EXPECT_TRUE(std::isfinite(scale));
  }
}

TEST_F(ModelsTest, TheModelsFileRoundTrips) {
  row(modelRow(1000, "box", "box.obj", "/usr/global/models", "0,0,0"));
  row(modelRow(1001, "cone", "cone.ply", "/usr/global/models", "1.5,2,2.5"));
  d->io.models.geolist[2].textureId = 7;
  std::vector<char> buf(1 << 16);
  int n = gvMapTableText(d, buf.data(), buf.size(), kGVmapModels);
  ASSERT_GT(n, 0);
  std::string text(buf.data(), (size_t)n);
  EXPECT_EQ(text.find("gv_geo_id,gv_texture_id,type,"), 0u);

  GVmodels& m = d->io.models;
  GVmodelEntry before[3] = {m.geolist[0], m.geolist[1], m.geolist[2]};
  gvModelsReset(d);
  {
    vt::TermCapture quiet;
    gvLoadModelCSV(text.c_str() + text.find('\n') + 1, (int)(text.size() - text.find('\n') - 1), d);
  }
  ASSERT_EQ(m.geoLen, 2);
  for (int i = 1; i <= 2; i++) {
    EXPECT_EQ(m.geolist[i].geometryId, before[i].geometryId);
    EXPECT_STREQ(m.geolist[i].modelFile, before[i].modelFile);
    EXPECT_STREQ(m.geolist[i].objectName, before[i].objectName);
    for (int k = 0; k < 3; k++) {
      EXPECT_FLOAT_EQ(m.geolist[i].center[k], before[i].center[k]);
      EXPECT_FLOAT_EQ(m.geolist[i].rotate[k], before[i].rotate[k]);
      EXPECT_FLOAT_EQ(m.geolist[i].scale[k], before[i].scale[k]);
    }
    // The ids written are the ones nodes carry: they map back to the same entries.
    EXPECT_EQ(m.extGeoMap[before[i].geometryId], &m.geolist[i]);
  }
}

TEST_F(ModelsTest, NothingIsImportedWhileAFileIsLoading) {
  vt::writeCubeObj(models + "cube.obj");
  row(modelRow(1000, "box", "cube.obj"));
  d->io.window.geometryListBase = 1;  // as if there were lists; no GL is reached while loading
  d->io.files.loading = 1;
  vt::TermCapture quiet;
  gvSyncModels(d);
  EXPECT_EQ(d->io.models.scenes[1], nullptr);
  EXPECT_NE(quiet.text().find("file is loading"), std::string::npos);
  d->io.files.loading = 0;
  d->io.window.geometryListBase = 0;
}

TEST_F(ModelsTest, GeometryCyclesThroughTheModelsThatLoadedOnly) {
  GVmodels& m = d->io.models;
  m.geoLen = 3;
  for (int i = 1; i <= 3; i++) {
    m.geolist[i].geometryId = 999 + i;
    m.geolist[i].loaded = 1;
  }
  m.geolist[2].geometryId = 0;  // its import failed
  m.geolist[2].loaded = 0;
  m.geolist[3].textureId = 55;
  m.loadedCount = 2;
  GVnode* n = root();
  activate(n);
  n->geometry = 20;
  n->texture_id = 4;
  std::vector<int> seen;
  for (int i = 0; i < 4; i++) {
    run(kGVcmdGeometryNext);
    seen.push_back(n->geometry);
    if (n->geometry == 1002) {
      EXPECT_EQ(n->texture_id, 55);
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{1000, 1002, 0, 1}));
  EXPECT_EQ(n->texture_id, 4);  // the look is back on leaving the models
  n->geometry = 0;
  run(kGVcmdGeometryNext, kGVmodShift);
  EXPECT_EQ(n->geometry, 1002);
  run(kGVcmdGeometryNext, kGVmodShift);
  EXPECT_EQ(n->geometry, 1000);
  run(kGVcmdGeometryNext, kGVmodShift);
  EXPECT_EQ(n->geometry, 20);
}

// Nodes read from a node table with a model's external id take the model's geometry once it has
// loaded; a node whose id maps to nothing keeps what it had.
TEST_F(ModelsTest, WaitingNodesTakeTheirModelOnceItHasLoaded) {
  GVmodelEntry* e = row(modelRow(1000, "box", "box.obj"));
  ASSERT_NE(e, nullptr);
  e->geometryId = 1005;  // this run handed the file another id than the run that saved it
  e->loaded = 1;
  GVnode* a = root();
  GVnode* b = root();
  a->extGeometryId = 1000;
  a->geometry = 1;
  b->extGeometryId = 1700;
  b->geometry = 2;
  EXPECT_EQ(gvModelGeometryHook(d, 1000), 1005);
  EXPECT_EQ(gvModelGeometryHook(d, 2000), 0);  // out of range: nothing, no read past the map
  gvGeometrySyncAdd(d, a->id);
  gvGeometrySyncAdd(d, b->id);
  gvGeometrySyncAdd(d, 999999);  // a node deleted meanwhile
  {
    vt::TermCapture quiet;
    gvSyncModels(d);
  }
  EXPECT_EQ(a->geometry, 1005);
  EXPECT_EQ(b->geometry, 2);
  EXPECT_EQ(d->io.models.geometrySync, 0);
  EXPECT_TRUE(d->io.models.nodeSyncList.empty());
}

// ---- Models as they are built: placed parts, the file's up axis, files beside the models -------

namespace {

// Every vertex of the imported scene (the node transforms are in them).
std::vector<aiVector3D> sceneVertices(const void* scenePtr) {
  const aiScene* s = static_cast<const aiScene*>(scenePtr);
  std::vector<aiVector3D> out;
  for (unsigned i = 0; s && i < s->mNumMeshes; i++)
    for (unsigned v = 0; v < s->mMeshes[i]->mNumVertices; v++) out.push_back(s->mMeshes[i]->mVertices[v]);
  return out;
}

bool hasVertexNear(const std::vector<aiVector3D>& vs, float x, float y, float z) {
  for (const aiVector3D& v : vs)
    if (std::fabs(v.x - x) < 1e-4f && std::fabs(v.y - y) < 1e-4f && std::fabs(v.z - z) < 1e-4f) return true;
  return false;
}

}  // namespace

// Three copies of one cube placed by their nodes (one through its parent): each corner is where
// the nodes put it, in this program's axes (glTF's up, y, is z here; its z, towards the viewer,
// is -y). The buffer file beside the model is read, never reported.
TEST_F(ModelsTest, PartsSitWhereTheirNodesPlaceThem) {
  vt::writeGltfParts(models + "parts");
  vt::TermCapture cap;
  gvLoadModelDir(d);
  std::string out = cap.text();
  EXPECT_EQ(out.find("err 4089"), std::string::npos) << out;
  EXPECT_EQ(out.find("failed to properly import"), std::string::npos) << out;
  GVmodels& m = d->io.models;
  ASSERT_EQ(m.geoLen, 1) << out;
  EXPECT_STREQ(m.geolist[1].modelFile, "parts.gltf");
  std::vector<aiVector3D> vs = sceneVertices(m.scenes[1]);
  EXPECT_EQ(vs.size(), 24u);
  for (const vt::GltfPlacedCube& c : vt::gltfPartsPlaced())
    for (int i = 0; i < 8; i++) {
      const float* corner = vt::cubeVertex(i);
      float g[3] = {c.center[0] + corner[0] * c.half, c.center[1] + corner[1] * c.half, c.center[2] + corner[2] * c.half};
      EXPECT_TRUE(hasVertexNear(vs, g[0], -g[2], g[1])) << "corner " << g[0] << " " << g[1] << " " << g[2];
    }
  float mn[3], mx[3];
  ASSERT_TRUE(gvModelBounds(m.scenes[1], mn, mx));
  EXPECT_VEC3_NEAR(mn, -4.5f, -1, -1, 1e-5);
  EXPECT_VEC3_NEAR(mx, 5, 1, 4, 1e-5);
}

// A box 4 tall along its file's up axis stands along z, whatever axis the file calls up (by its
// format or its settings), in metres when the file gives its unit; a format that states no up
// axis keeps its coordinates.
TEST_F(ModelsTest, ModelsStandOnTheirFilesUpAxis) {
  struct Case {
    std::string file;
    std::function<void(const std::string&)> write;
    float mn[3], mx[3];
  } cases[] = {
      {"z_up.dae", [](const std::string& p) { vt::writeDaeBox(p, "Z_UP", 1.0); }, {1.5f, -0.5f, 0}, {2.5f, 0.5f, 4}},
      {"y_up.dae", [](const std::string& p) { vt::writeDaeBox(p, "Y_UP", 1.0); }, {1.5f, -0.5f, 0}, {2.5f, 0.5f, 4}},
      {"cm.dae", [](const std::string& p) { vt::writeDaeBox(p, "Z_UP", 0.01); }, {0.015f, -0.005f, 0}, {0.025f, 0.005f, 0.04f}},
      {"max.fbx", [](const std::string& p) { vt::writeFbxBox(p, 2, 1, -1, 100); }, {1.5f, -0.5f, 0}, {2.5f, 0.5f, 4}},
      {"maya.fbx", [](const std::string& p) { vt::writeFbxBox(p, 1, 2, 1, 100); }, {1.5f, -0.5f, 0}, {2.5f, 0.5f, 4}},
      {"cm.fbx", [](const std::string& p) { vt::writeFbxBox(p, 1, 2, 1, 1); }, {0.015f, -0.005f, 0}, {0.025f, 0.005f, 0.04f}},
      {"tall_y.obj", [](const std::string& p) { vt::writeObjBoxTallY(p); }, {-0.5f, 0, -0.5f}, {0.5f, 4, 0.5f}},
  };
  for (const Case& c : cases) {
    c.write(models + c.file);
    vt::TermCapture quiet;
    ASSERT_TRUE(gvFileOpenAuto_modelTest(c.file.c_str(), d)) << c.file << quiet.text();
    float mn[3], mx[3];
    ASSERT_TRUE(gvModelBounds(d->io.models.scenes[d->io.models.geoLen], mn, mx)) << c.file;
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(mn[k], c.mn[k], 1e-4) << c.file << " axis " << k;
      EXPECT_NEAR(mx[k], c.mx[k], 1e-4) << c.file << " axis " << k;
    }
  }
}

TEST(ModelFiles, TheFolderScanImportsModelsNotWhatTheyKeepBesideThem) {
  struct Case {
    const char* name;
    bool model;
  } cases[] = {
      {"parts.gltf", true}, {"engine.GLB", true}, {"duck.dae", true},    {"cube.ply", true},
      {"broken.3ds", true}, {"parts.bin", false}, {"truck0VS.glsl", false}, {"box.mtl", false},
      {"skin.png", false},  {"README", false},    {"models-notes.txt", false}, {".DS_Store", false},
  };
  for (const Case& c : cases) EXPECT_EQ(gvModelFileName(c.name), c.model) << c.name;
}

// The axes a file states (as FBX files do) turn into this program's: the file's right is x, its
// up z and its front -y; its unit (centimetres per unit) becomes metres. Formats that state none
// are y up when the format or its importer makes them so, else they stand as they are.
TEST(ModelAxes, StatedAxesAndFormatsTurnToZUp) {
  const float yUp[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0}, same[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  struct Case {
    const char* path;
    int up, upSign, front, frontSign, coord;  // up -1: no stated axes
    float unitCm;
    bool turned;
    const float* m;
    float unit;
  } cases[] = {
      {"maya.fbx", 1, 1, 2, 1, 0, 100.0f, true, yUp, 1.0f},
      {"max.fbx", 2, 1, 1, -1, 0, 2.54f, true, same, 0.0254f},
      {"odd.fbx", 1, 1, 1, 1, 0, 1.0f, true, yUp, 0.01f},  // two axes the same: y up assumed
      {"a.gltf", -1, 0, 0, 0, 0, 0, true, yUp, 1.0f},
      {"b.DAE", -1, 0, 0, 0, 0, 0, true, yUp, 1.0f},
      {"c.stl", -1, 0, 0, 0, 0, 0, false, same, 1.0f},
      {"d.obj", -1, 0, 0, 0, 0, 0, false, same, 1.0f},
  };
  for (const Case& c : cases) {
    aiScene* s = new aiScene();
    if (c.up >= 0) {
      s->mMetaData = aiMetadata::Alloc(7);
      s->mMetaData->Set(0, "UpAxis", (int32_t)c.up);
      s->mMetaData->Set(1, "UpAxisSign", (int32_t)c.upSign);
      s->mMetaData->Set(2, "FrontAxis", (int32_t)c.front);
      s->mMetaData->Set(3, "FrontAxisSign", (int32_t)c.frontSign);
      s->mMetaData->Set(4, "CoordAxis", (int32_t)c.coord);
      s->mMetaData->Set(5, "CoordAxisSign", (int32_t)1);
      s->mMetaData->Set(6, "UnitScaleFactor", c.unitCm);
    }
    float m[9], unit = 0;
    EXPECT_EQ(gvModelAxes(s, c.path, m, &unit), c.turned) << c.path;
    for (int k = 0; k < 9; k++) EXPECT_EQ(m[k], c.m[k]) << c.path << " element " << k;
    EXPECT_NEAR(unit, c.unit, 1e-6) << c.path;
    delete s;
  }
}
