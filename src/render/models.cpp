// [SECTION] The importer record and the file code's calls
// [SECTION] Rows of a models file (no GL)
// [SECTION] Registering models
// [SECTION] Importing
// [SECTION] Bounds and display lists
// [SECTION] Per frame: compiling pending models, re-mapping waiting nodes
// [SECTION] Cycling through the loaded models
#include "render/models.h"

#include <GL/gl.h>
#include <assimp/cimport.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "core/os.h"
#include "io/io.h"
#include "render/shapes.h"
#include "render/textures.h"
#include "scene/node.h"

static const char* const kGVmodelFolder = "usr/global/models/";
static const char* const kGVglobalImagesDir = "usr/global/images/";

// Polygons become triangles so that indexed meshes draw from their faces; normals are made for
// meshes that have none, so that lighting shows their shape.
constexpr unsigned kGVimportFlags = aiProcess_Triangulate | aiProcess_GenNormals;

GVmodels::~GVmodels() {
  for (void*& s : scenes) {
    if (s) aiReleaseImport(static_cast<const aiScene*>(s));
    s = nullptr;
  }
}

static const aiScene* gvSceneAt(GVdata* data, int slot) {
  if (slot < 1 || slot > kGVmodelIdLast - kGVmodelIdFirst + 1) return nullptr;
  return static_cast<const aiScene*>(data->io.models.scenes[slot]);
}

static int gvSlotOf(int geometryId) {
  return geometryId >= kGVmodelIdFirst && geometryId <= kGVmodelIdLast ? geometryId - (kGVmodelIdFirst - 1) : 0;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The importer record and the file code's calls
// ---------------------------------------------------------------------------------------------

void gvAssimpInit(GVdata* data) {
  data = gvData(data);
  GVmodels& m = data->io.models;
  m.texturePathBuf[0] = '\0';
  m.assimpReady = 1;
}

void gvModelRowHook(GVdata* data, const char* row) { gvModelNew(row, data); }

// The model a file's geometry code names: the one a models file mapped that code to, else the
// model this run numbered so (the models folder's, as the geometry key steps through them), so a
// table written by hand can show the models there are without a models file of its own.
static GVmodelEntry* gvModelOfCode(GVmodels& m, int ext) {
  if (ext < 0 || ext >= kGVmodelMax) return nullptr;
  if (m.extGeoMap[ext]) return m.extGeoMap[ext];
  int slot = gvSlotOf(ext);
  if (slot < 1 || slot > m.geoLen || slot >= kGVmodelMax) return nullptr;
  return m.geolist[slot].geometryId == ext ? &m.geolist[slot] : nullptr;
}

int gvModelGeometryHook(GVdata* data, int ext) {
  data = gvData(data);
  GVmodelEntry* e = gvModelOfCode(data->io.models, ext);
  return e && e->loaded == 1 ? e->geometryId : 0;
}

void gvGeometrySyncAdd(GVdata* data, int nodeId) {
  data = gvData(data);
  data->io.models.nodeSyncList.push_back(nodeId);
  data->io.models.geometrySync = 1;
}

bool gvModelSlotHook(GVdata* data, int slot, GVmodelRow* out) {
  data = gvData(data);
  if (slot < 0 || slot >= kGVmodelMax || !out) return false;
  const GVmodelEntry& e = data->io.models.geolist[slot];
  if (e.geometryId == 0) return false;
  out->geometryId = e.geometryId;
  out->textureId = e.textureId;
  for (int k = 0; k < 3; k++) {
    out->center[k] = e.center[k];
    out->rotate[k] = e.rotate[k];
    out->scale[k] = e.scale[k];
  }
  snprintf(out->objectName, sizeof out->objectName, "%s", e.objectName);
  snprintf(out->fileName, sizeof out->fileName, "%s", e.modelFile);
  return true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Rows of a models file (no GL)
// ---------------------------------------------------------------------------------------------

static bool gvReadInt(const char** c, int* out) {
  char* end = nullptr;
  long v = strtol(*c, &end, 10);
  if (end == *c) return false;
  *out = (v < -1000000 || v > 1000000) ? -1 : (int)v;
  *c = end;
  if (**c == ',') (*c)++;
  return true;
}

static bool gvReadFloat(const char** c, float* out) {
  char* end = nullptr;
  float v = strtof(*c, &end);
  if (end == *c) return false;
  *out = std::isfinite(v) ? v : 0.0f;
  *c = end;
  if (**c == ',') (*c)++;
  return true;
}

int gvModelRowParse(const char* row, GVmodelRowParsed* out) {
  if (!row || !out) return 4090;
  *out = GVmodelRowParsed();
  const char* c = row;
  while (*c == '\r' || *c == '\n' || *c == ' ') c++;
  if (!gvReadInt(&c, &out->extGeometryId) || !gvReadInt(&c, &out->extTextureId) || !gvReadInt(&c, &out->type))
    return 4090;
  float* nine[9] = {&out->center[0], &out->center[1], &out->center[2], &out->rotate[0], &out->rotate[1],
                    &out->rotate[2], &out->scale[0],  &out->scale[1],  &out->scale[2]};
  for (float* f : nine)
    if (!gvReadFloat(&c, f)) return 4090;
  gvReadQuotedField(out->objectName, &c, 200);
  gvReadQuotedField(out->fileName, &c, 200);
  gvReadQuotedField(out->path, &c, 300);
  if (out->extGeometryId < 0 || out->extGeometryId >= kGVmodelMax) return 4091;
  if (strlen(out->objectName) >= (size_t)kGVmodelNameMax) return 4094;
  if (strlen(out->fileName) >= (size_t)kGVmodelFileMax) return 4092;
  if (!gvTextureNameIsPlain(out->fileName)) return 4093;
  return 0;
}

// The only folder models are read from: "usr/global/models" below the application folder, as
// the models file writes it ("/usr/global/models") or with the application folder in front.
static bool gvIsModelFolder(GVdata* data, const char* path) {
  std::string p = path ? path : "";
  std::replace(p.begin(), p.end(), '\\', '/');
  const std::string app = data->io.files.appPath;
  if (!app.empty() && p.compare(0, app.size(), app) == 0) p = p.substr(app.size());
  while (!p.empty() && p.front() == '/') p.erase(p.begin());
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p.empty() || p == "usr/global/models";
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Registering models
// ---------------------------------------------------------------------------------------------

// The next entry with the next geometry id, or null (with the capacity message) when full.
static GVmodelEntry* gvModelEntryNew(GVdata* data) {
  GVmodels& m = data->io.models;
  if (m.geoLen + 1 >= kGVmodelMax || m.lastId >= kGVmodelIdLast) {
    gvPostMsg(data, "err 4096 - kGVmodelMax hit", kGVmsgLevelError);
    return nullptr;
  }
  GVmodelEntry* e = &m.geolist[++m.geoLen];
  *e = GVmodelEntry();
  e->geometryId = ++m.lastId;
  gvTermPrintf("623982901 geo id %d\n", e->geometryId);
  return e;
}

// The file part of a material texture path: after the last "/" or "\".
static const char* gvTextureFilePart(const char* path) {
  const char* a = strrchr(path, '/');
  const char* b = strrchr(path, '\\');
  const char* s = a > b ? a : b;
  return s ? s + 1 : path;
}

// An ASCII or binary PLY whose header never ends makes the importer spin forever: such a file
// is refused before it is handed over, so that a broken model cannot hold up start-up.
bool gvModelHeaderSound(const char* path) {
  size_t n = strlen(path);
  if (n < 4 || strcasecmp(path + n - 4, ".ply") != 0) return true;
  FILE* f = fopen(path, "rb");
  if (!f) return true;  // the importer says what is wrong
  std::vector<char> head(65536);
  size_t got = fread(head.data(), 1, head.size(), f);
  fclose(f);
  return memmem(head.data(), got, "end_header", 10) != nullptr;
}

static const aiScene* gvImport(GVdata* data, const char* path) {
  if (!gvModelHeaderSound(path)) {
    gvTermPrintf("err 4087 - model header does not end: %.200s\n", path);
    (void)data;
    return nullptr;
  }
  return aiImportFile(path, kGVimportFlags);
}

bool gvFileOpenAuto_modelTest(const char* name, GVdata* data) {
  data = gvData(data);
  GVmodels& m = data->io.models;
  if (!m.assimpReady) return false;
  if (!gvTextureNameIsPlain(name) || strlen(name) >= (size_t)kGVmodelFileMax) {
    gvTermPrintf("err 4092 - model file name refused (longer than %d characters or not a bare name): %.200s\n",
                 kGVmodelFileMax - 1, name ? name : "");
    return false;
  }
  std::string path = std::string(data->io.files.appPath) + kGVmodelFolder + name;
  const aiScene* scene = gvImport(data, path.c_str());
  if (!scene) {
    // Reported and passed over: start-up never waits for a key.
    gvTermPrintf("gvFileOpenAuto_modelTest :: failed to properly import scene :: %s\n", path.c_str());
    gvPostMsgf(data, kGVmsgLevelError, "err 4089 - model not imported: %.200s", name);
    return false;
  }
  GVmodelEntry* e = gvModelEntryNew(data);
  if (!e) {
    aiReleaseImport(scene);
    return false;
  }
  snprintf(e->modelFile, sizeof e->modelFile, "%s", name);
  snprintf(e->modelPath, sizeof e->modelPath, "%s", kGVmodelFolder);
  m.scenes[gvSlotOf(e->geometryId)] = const_cast<aiScene*>(scene);  // kept: compiled next frame
  const char* tex = gvModelTextureRef(data, gvSlotOf(e->geometryId));
  gvTermPrintf("aiPathStr:%s\n", tex);
  const char* file = gvTextureFilePart(tex);
  gvTermPrintf("texFilename:%s\n", file);
  return true;
}

void gvLoadModelDir(GVdata* data) {
  data = gvData(data);
  gvTermPrintf("Loading Geos... : %s\n", data->io.files.appPath);
  std::string dir = std::string(data->io.files.appPath) + kGVmodelFolder;
  std::vector<std::string> names;
  GVosFind* find = gvosNewFind(data);
  if (!find) return;
  for (int more = gvosFindFirstFile(find, dir.c_str(), "*.*"); more == 1; more = gvosFindNextFile(find))
    if (!find->isDirectory && find->name) names.emplace_back(find->name);
  gvosFreeFind(find);
  std::sort(names.begin(), names.end());  // ids follow the names: the same folder, the same ids
  int seen = 0;
  for (const std::string& name : names) {
    if (seen < 5) gvTermPrintf("%.70s\n", name.c_str());
    else if (seen % 100 == 0) gvTermWrite(".");
    seen++;
    gvTermPrintf("fRef->name : %s\n", name.c_str());
    if (name == "models-notes.txt" || name == ".DS_Store" || name == "README") continue;
    // Material libraries and pictures beside the models belong to them; they are no models.
    int category = 0;
    gvFileTypeByExt(&category, name.c_str(), data);
    size_t n = name.size();
    if (category == kGVcatImage || (n > 4 && strcasecmp(name.c_str() + n - 4, ".mtl") == 0)) continue;
    gvFileOpenAuto_modelTest(name.c_str(), data);
  }
}

GVmodelEntry* gvModelNew(const char* row, GVdata* data) {
  data = gvData(data);
  GVmodels& m = data->io.models;
  gvTermWrite("339 gvModelNew\n");
  GVmodelRowParsed r;
  int refused = gvModelRowParse(row, &r);
  gvTermPrintf("gvModelNewTextureId :: geoId is %d\n", r.extGeometryId);
  switch (refused) {
    case 0: break;
    case 4091: gvPostMsgf(data, kGVmsgLevelError, "err 4091 - external geometry id out of range 0..1999: %d", r.extGeometryId); return nullptr;
    case 4092: gvPostMsg(data, "err 4092 - model file name longer than 74 characters", kGVmsgLevelError); return nullptr;
    case 4093: gvPostMsgf(data, kGVmsgLevelError, "err 4093 - model file is not a bare file name: %.200s", r.fileName); return nullptr;
    case 4094: gvPostMsg(data, "err 4094 - model object name longer than 49 characters", kGVmsgLevelError); return nullptr;
    default: gvPostMsg(data, "err 4090 - malformed models row", kGVmsgLevelError); return nullptr;
  }
  if (!gvIsModelFolder(data, r.path)) {
    gvPostMsgf(data, kGVmsgLevelError, "err 4095 - model folder refused (models come from usr/global/models): %.200s",
               r.path);
    return nullptr;
  }
  if (!strchr(r.fileName, '.')) gvTermWrite("model file has no extension, cannot load\n");
  gvTermPrintf("fileName::%s\n", r.fileName);
  for (int i = 1; i < kGVmodelMax; i++) {
    GVmodelEntry* e = &m.geolist[i];
    if (e->geometryId != 0 && strcmp(e->modelFile, r.fileName) == 0) {
      gvTermWrite("gvModelNew :: found match\n");
      m.extGeoMap[r.extGeometryId] = e;
      return e;
    }
  }
  if (m.extGeoMap[r.extGeometryId]) {
    gvTermWrite("the external geometry id is already in use\n");
    return m.extGeoMap[r.extGeometryId];
  }
  GVmodelEntry* e = gvModelEntryNew(data);
  if (!e) return nullptr;
  gvTermPrintf("geoLen:%d\n", m.geoLen);
  m.extGeoMap[r.extGeometryId] = e;
  int extTex = r.extTextureId;
  if (extTex >= 0 && extTex < kGVextTextureMax && data->io.textures.extMapMe[extTex]) {
    e->extTextureId = extTex;
    gvTermPrintf("extGeoMap geometryId:%d has external textureId of %d\n", e->geometryId, extTex);
  }
  for (int k = 0; k < 3; k++) {
    e->center[k] = r.center[k];
    e->rotate[k] = r.rotate[k];
    e->scale[k] = r.scale[k];
  }
  // Both were checked to fit by the row parser.
  memcpy(e->objectName, r.objectName, strlen(r.objectName) + 1);
  memcpy(e->modelFile, r.fileName, strlen(r.fileName) + 1);
  snprintf(e->modelPath, sizeof e->modelPath, "%s", kGVmodelFolder);
  m.pending = true;
  return e;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Importing
// ---------------------------------------------------------------------------------------------

const char* gvModelTextureRef(GVdata* data, int slot) {
  data = gvData(data);
  GVmodels& m = data->io.models;
  m.texturePathBuf[0] = '\0';
  const aiScene* scene = gvSceneAt(data, slot);
  if (!scene) {
    gvTermWrite("\nScene not loaded");
    return m.texturePathBuf;
  }
  if (scene->mNumMaterials == 0 || !scene->mMaterials) return m.texturePathBuf;
  // The first material that names a texture: some importers put a default material of their
  // own first (OBJ), which never has one.
  bool first = true;
  for (unsigned k = 0; k < scene->mNumMaterials && !m.texturePathBuf[0]; k++) {
    const aiMaterial* mat = scene->mMaterials[k];
    if (!mat) continue;
    for (int type = 0; type <= 12; type++) {
      for (unsigned i = 0;; i++) {
        aiString s;
        if (aiGetMaterialString(mat, "$tex.file", (unsigned)type, i, &s) != AI_SUCCESS) break;
        if (first) gvTermWrite("\nTexture Refs:");
        first = false;
        gvTermPrintf("%d\n    '%s'", type, s.C_Str());
        snprintf(m.texturePathBuf, sizeof m.texturePathBuf, "%s", s.C_Str());
      }
    }
  }
  return m.texturePathBuf;
}

// The model's texture: the first material's image, by its file name, from the model's folder
// or the global images.
static int gvModelTextureLoad(GVdata* data, GVmodelEntry* e, int slot) {
  const char* ref = gvModelTextureRef(data, slot);
  const char* file = gvTextureFilePart(ref);
  gvTermPrintf("aiPathStr:%s\n", ref);
  gvTermPrintf("texFilename:%s\n", file);
  if (!gvTextureNameIsPlain(file) || strlen(file) >= sizeof e->textureFile) {  // none, or embedded ("*0")
    if (e->extTextureId > 0 && e->extTextureId < kGVextTextureMax) {
      GVtexEntry* t = data->io.textures.extMapMe[e->extTextureId];
      if (t && t->name > 0) return t->name;
    }
    return 0;
  }
  snprintf(e->textureFile, sizeof e->textureFile, "%s", file);
  snprintf(e->texturePath, sizeof e->texturePath, "%s", e->modelPath);
  GVtexEntry* known = gvTexlistSearchFile(data, file);
  if (known && known->name > 0) {
    gvTermWrite("-=-=-=-=-=-=- geo test gvTexlistSearchFile -=-=-=-=-=\n");
    return known->name;
  }
  const char* folders[] = {e->modelPath, kGVglobalImagesDir};
  for (const char* folder : folders) {
    std::string dir = std::string(data->io.files.appPath) + folder;
    if (!gvosFileExists(dir.c_str(), file)) continue;
    std::string rel = std::string(folder) + file;
    int name = gvLoadTexture(rel.c_str(), data);
    if (name > 0) return name;
  }
  return 0;  // the model stays untextured
}

int gvModelImport(GVmodelEntry* e, GVdata* data) {
  data = gvData(data);
  if (!e) return 0;
  GVmodels& m = data->io.models;
  int slot = gvSlotOf(e->geometryId);
  gvTermPrintf("before gvModelImport : %d\n", slot);
  if (slot == 0 || !gvTextureNameIsPlain(e->modelFile) || !gvIsModelFolder(data, e->modelPath)) {
    e->geometryId = 0;
    e->loaded = 0;
    return 0;
  }
  std::string file = std::string(data->io.files.appPath) + kGVmodelFolder + e->modelFile;
  gvTermPrintf("filePath:%s\n", file.c_str());
  if (m.scenes[slot]) aiReleaseImport(static_cast<const aiScene*>(m.scenes[slot]));
  m.scenes[slot] = nullptr;
  const aiScene* scene = gvImport(data, file.c_str());
  gvTermWrite("after aiImportFile\n");
  if (!scene) {
    gvTermPrintf("err 4088 - aiImportFile returned null :: %s\n", file.c_str());
    gvPostMsgf(data, kGVmsgLevelError, "err 4088 - model not imported: %.200s", e->modelFile);
    e->geometryId = 0;  // not tried again; nodes keep their geometry
    e->loaded = 0;
    return 0;
  }
  m.scenes[slot] = const_cast<aiScene*>(scene);
  return slot;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Bounds and display lists
// ---------------------------------------------------------------------------------------------

static void gvWiden(const aiScene* s, const aiNode* node, bool* any, float mn[3], float mx[3]) {
  std::vector<const aiNode*> stack{node};
  while (!stack.empty()) {
    const aiNode* n = stack.back();
    stack.pop_back();
    for (unsigned i = 0; i < n->mNumMeshes; i++) {
      if (n->mMeshes[i] >= s->mNumMeshes) continue;
      const aiMesh* mesh = s->mMeshes[n->mMeshes[i]];
      for (unsigned v = 0; mesh && v < mesh->mNumVertices; v++) {
        const aiVector3D& p = mesh->mVertices[v];
        float q[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; k++) {
          if (!*any || q[k] < mn[k]) mn[k] = q[k];
          if (!*any || q[k] > mx[k]) mx[k] = q[k];
        }
        *any = true;
      }
    }
    for (unsigned c = n->mNumChildren; c > 0; c--) stack.push_back(n->mChildren[c - 1]);
  }
}

bool gvModelBounds(const void* scenePtr, float mn[3], float mx[3]) {
  const aiScene* s = static_cast<const aiScene*>(scenePtr);
  bool any = false;
  for (int k = 0; k < 3; k++) mn[k] = mx[k] = 0.0f;
  if (s && s->mRootNode) gvWiden(s, s->mRootNode, &any, mn, mx);
  return any;
}

void gvModelFit(const float mn[3], const float mx[3], float center[3], float* scale) {
  float ext[3];
  for (int k = 0; k < 3; k++) {
    center[k] = (mn[k] + mx[k]) * 0.5f;
    ext[k] = mx[k] - mn[k];
  }
  float yz = std::max(ext[1], ext[2]);
  // The larger of the y and z extents becomes 2 units; a model flat in y and z by its x extent.
  if (yz > 0.0f) *scale = 2.0f / yz;
  else if (ext[0] > 0.0f) *scale = 2.0f / ext[0];
  else *scale = 1.0f;
}

static void gvDrawMesh(const aiMesh* mesh) {
  gvTermPrintf("mesh->mNumVertices:%d\n", mesh ? (int)mesh->mNumVertices : 0);
  if (!mesh || mesh->mNumVertices == 0 || !mesh->mVertices) return;
  gvTermPrintf("mesh->mNormals:%p\n", (void*)mesh->mNormals);
  std::vector<unsigned> idx;
  idx.reserve((size_t)mesh->mNumFaces * 3);
  for (unsigned f = 0; f < mesh->mNumFaces; f++) {
    const aiFace& face = mesh->mFaces[f];
    if (face.mNumIndices != 3) continue;  // points and lines: no surface
    bool ok = true;
    for (unsigned k = 0; k < 3; k++) ok = ok && face.mIndices[k] < mesh->mNumVertices;
    if (!ok) continue;
    idx.insert(idx.end(), face.mIndices, face.mIndices + 3);
  }
  if (idx.empty()) return;
  bool colors = mesh->mColors[0] != nullptr;
  bool tex = mesh->mTextureCoords[0] != nullptr;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, mesh->mVertices);
  if (mesh->mNormals) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, mesh->mNormals);
  }
  if (colors) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, mesh->mColors[0]);
  }
  if (tex) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, 0, mesh->mTextureCoords[0]);
  }
  glDrawElements(GL_TRIANGLES, (GLsizei)idx.size(), GL_UNSIGNED_INT, idx.data());
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

static void gvDrawNodeTree(const aiScene* s) {
  if (!s->mRootNode) return;
  std::vector<const aiNode*> stack{s->mRootNode};
  while (!stack.empty()) {
    const aiNode* n = stack.back();
    stack.pop_back();
    for (unsigned i = 0; i < n->mNumMeshes; i++)
      if (n->mMeshes[i] < s->mNumMeshes) gvDrawMesh(s->mMeshes[n->mMeshes[i]]);
    for (unsigned c = n->mNumChildren; c > 0; c--) stack.push_back(n->mChildren[c - 1]);
  }
}

void gvModelStoreDL(GVmodelEntry* e, GVdata* data, const void* scenePtr) {
  data = gvData(data);
  const aiScene* s = static_cast<const aiScene*>(scenePtr);
  if (!e || !s) return;
  gvTermWrite("Preparing 3D Models...\n");
  float center[3], scale[3];
  if (e->scale[0] == 0.0f || e->scale[1] == 0.0f || e->scale[2] == 0.0f) {
    float mn[3], mx[3], k = 1.0f;
    gvModelBounds(s, mn, mx);
    gvTermPrintf("bounding box min XYZ: %f %f %f \n  max XYZ: %f %f %f\n", (double)mn[0], (double)mn[1],
                 (double)mn[2], (double)mx[0], (double)mx[1], (double)mx[2]);
    gvModelFit(mn, mx, center, &k);
    gvTermPrintf("model center %f %f %f \n", (double)center[0], (double)center[1], (double)center[2]);
    gvTermPrintf("normalized model scale: %f\n", (double)k);
    scale[0] = scale[1] = scale[2] = k;
  } else {
    gvTermWrite("Center, Rotate and Scale using gv_models table\n");
    for (int k = 0; k < 3; k++) {
      center[k] = e->center[k];
      scale[k] = e->scale[k];
    }
  }
  gvTermPrintf("geo->geometryId:%d\n", e->geometryId);
  unsigned list = gvGeometryListName(data, e->geometryId);
  if (!list) return;
  glNewList(list, GL_COMPILE);
  glPushAttrib(GL_CURRENT_BIT);  // vertex colours must not become the colour of what follows
  glScalef(scale[0], scale[1], scale[2]);
  glTranslatef(-center[0], -center[1], -center[2]);
  if (e->rotate[1] != 0.0f) glRotatef(e->rotate[1], 0.0f, 0.0f, -1.0f);
  if (e->rotate[0] != 0.0f) glRotatef(e->rotate[0], -1.0f, 0.0f, 0.0f);
  if (e->rotate[2] != 0.0f) glRotatef(e->rotate[2], 0.0f, 0.0f, -1.0f);
  gvDrawNodeTree(s);
  glPopAttrib();
  glEndList();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Per frame: compiling pending models, re-mapping waiting nodes
// ---------------------------------------------------------------------------------------------

static void gvSyncNodeGeometry(GVdata* data) {
  GVmodels& m = data->io.models;
  gvTermWrite("12321311111111111111111111 time to sync the geolist\n");
  for (int id : m.nodeSyncList) {
    gvTermPrintf("node id : %d\n", id);
    GVnode* n = (id > 0 && id < kGVnodeMax && data->map.nodeById) ? data->map.nodeById[id] : nullptr;
    if (!n) continue;
    GVmodelEntry* e = gvModelOfCode(m, n->extGeometryId);
    if (!e || e->loaded != 1) continue;
    n->geometry = e->geometryId;
    if (e->geometryId >= kGVmodelIdFirst && e->geometryId <= kGVmodelIdLast)
      gvTermPrintf("transform to geometryId %d\n", e->geometryId);
  }
  m.nodeSyncList.clear();
  m.geometrySync = 0;
}

void gvSyncModels(GVdata* data) {
  data = gvData(data);
  GVmodels& m = data->io.models;
  // A models file being read fills entries: none is imported until every loader is done.
  if (data->io.files.loading > 0) {
    if (!m.loadingNoted) gvTermWrite("file is loading\n");
    m.loadingNoted = 1;
    return;
  }
  m.loadingNoted = 0;
  m.pending = false;
  bool gl = data->io.window.geometryListBase != 0 && !data->io.window.glOff;
  for (int i = 1; gl && i <= m.geoLen && i < kGVmodelMax; i++) {
    GVmodelEntry* e = &m.geolist[i];
    if (e->geometryId == 0 || e->loaded) continue;
    gvTermPrintf("\ngeolist->geometryId : %d\n", e->geometryId);
    gvTermPrintf("geolist->modelFile : %s\n", e->modelFile);
    gvTermPrintf("geolist->modelPath : %s\n", e->modelPath);
    gvTermPrintf("i:%d\n\nbefore loading model\n", i);
    int slot = gvSlotOf(e->geometryId);
    if (!gvSceneAt(data, slot)) slot = gvModelImport(e, data);  // the start-up check kept its import
    gvTermWrite("after loading model\n");
    const aiScene* scene = gvSceneAt(data, slot);
    if (!scene) continue;
    gvTermWrite("before gvModelStoreDL\n");
    gvModelStoreDL(e, data, scene);
    e->textureId = gvModelTextureLoad(data, e, slot);
    e->loaded = 1;
    m.loadedCount++;
  }
  if (m.geometrySync && data->io.files.loading == 0) gvSyncNodeGeometry(data);
}

void gvModelsContextLost(GVdata* data) {
  data = gvData(data);
  GVmodels& m = data->io.models;
  for (int i = 1; i <= m.geoLen && i < kGVmodelMax; i++) m.geolist[i].loaded = 0;
  m.loadedCount = 0;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Cycling through the loaded models
// ---------------------------------------------------------------------------------------------

int gvModelStep(GVdata* data, int geometry, int dir) {
  data = gvData(data);
  GVmodels& m = data->io.models;
  int best = 0;
  for (int i = 1; i <= m.geoLen && i < kGVmodelMax; i++) {
    const GVmodelEntry& e = m.geolist[i];
    if (e.loaded != 1 || e.geometryId == 0) continue;
    int g = e.geometryId;
    if (dir > 0 && g > geometry && (best == 0 || g < best)) best = g;
    if (dir < 0 && g < geometry && g > best) best = g;
  }
  return best;
}

int gvModelTexture(GVdata* data, int geometry) {
  data = gvData(data);
  GVmodels& m = data->io.models;
  for (int i = 1; i <= m.geoLen && i < kGVmodelMax; i++)
    if (m.geolist[i].geometryId == geometry && m.geolist[i].loaded == 1) return m.geolist[i].textureId;
  return 0;
}

int gvModelsLoaded(GVdata* data) { return gvData(data)->io.models.loadedCount; }
