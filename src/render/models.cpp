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
#include <cctype>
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

// Takes 3D model files, found by a folder scan or named by rows of a models file, to compiled GL
// display lists. Both routes register an entry in geolist; gvSyncModels then imports what is
// missing, compiles the list, resolves the texture and sets loaded, but only while no loader is
// busy and GL is usable. The shared state is data->io.models: scenes owns the imported scenes by
// slot, and extGeoMap points from external ids into geolist. Nodes waiting for a model stand in
// nodeSyncList and are re-mapped at the end of that pass. An entry with geometryId 0 counts as
// absent.
static const char* const kGVmodelFolder = "usr/global/models/";
// Both folders end in a slash and are appended to appPath as they stand, so appPath must be empty
// or end in a slash itself.
static const char* const kGVglobalImagesDir = "usr/global/images/";

// Polygons become triangles so that indexed meshes draw from their faces; normals are made for
// meshes that have none, so that lighting shows their shape.
constexpr unsigned kGVimportFlags = aiProcess_Triangulate | aiProcess_GenNormals;

// The array owns its scenes. They are kept after compiling, so they are still held here and must
// go back through aiReleaseImport.
GVmodels::~GVmodels() {
  for (void*& s : scenes) {
    if (s) aiReleaseImport(static_cast<const aiScene*>(s));
    s = nullptr;
  }
}

// Slots run from 1 to the number of model ids. Slot 0 means no slot and gives null, so the result
// of gvSlotOf or gvModelImport can be passed in unchecked.
static const aiScene* gvSceneAt(GVdata* data, int slot) {
  if (slot < 1 || slot > kGVmodelIdLast - kGVmodelIdFirst + 1) return nullptr;
  return static_cast<const aiScene*>(data->io.models.scenes[slot]);
}

// kGVmodelIdFirst becomes slot 1, the id after it slot 2; an id outside the model range becomes 0.
static int gvSlotOf(int geometryId) {
  return geometryId >= kGVmodelIdFirst && geometryId <= kGVmodelIdLast ? geometryId - (kGVmodelIdFirst - 1) : 0;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The importer record and the file code's calls
// ---------------------------------------------------------------------------------------------

void gvAssimpInit(GVdata* data) {
  // Has to run before gvLoadModelDir: until assimpReady is set, gvFileOpenAuto_modelTest turns
  // every file away without a message.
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

// Stores the id and not a pointer, because the node is looked up again when the list is worked
// off. A node added twice is merely assigned the same geometry twice.
void gvGeometrySyncAdd(GVdata* data, int nodeId) {
  data = gvData(data);
  data->io.models.nodeSyncList.push_back(nodeId);
  data->io.models.geometrySync = 1;
}

// Here slot is an index into geolist, not the scene slot that gvSlotOf computes. Entries whose
// import failed have geometryId 0 and are reported as absent.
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
  // An overflowing number comes back as the limit of long and so also falls under the rule below,
  // where anything beyond a million either way turns into -1. A geometry id of 5000000 thus
  // becomes -1 and the row is refused with 4091.
  long v = strtol(*c, &end, 10);
  if (end == *c) return false;
  *out = (v < -1000000 || v > 1000000) ? -1 : (int)v;
  *c = end;
  // One comma is consumed if present, leaving the cursor at the next field; strtol itself skips
  // blanks before a number.
  if (**c == ',') (*c)++;
  return true;
}

static bool gvReadFloat(const char** c, float* out) {
  char* end = nullptr;
  // strtof also accepts "inf" and "nan" and overflows to infinity; these become 0 below. A scale
  // of 1e99 is therefore read as 0, which gvModelStoreDL takes as a request to fit the model by
  // its bounds.
  float v = strtof(*c, &end);
  if (end == *c) return false;
  *out = std::isfinite(v) ? v : 0.0f;
  *c = end;
  if (**c == ',') (*c)++;
  return true;
}

int gvModelRowParse(const char* row, GVmodelRowParsed* out) {
  // The return value is 0 or the number of the error that gvModelNew posts. Apart from this early
  // exit, a refused row leaves the fields read so far in out, so the message can quote them.
  if (!row || !out) return 4090;
  *out = GVmodelRowParsed();
  const char* c = row;
  while (*c == '\r' || *c == '\n' || *c == ' ') c++;
  // The row is three integers, nine floats and three quoted strings in fixed order; a missing
  // number makes it malformed.
  if (!gvReadInt(&c, &out->extGeometryId) || !gvReadInt(&c, &out->extTextureId) || !gvReadInt(&c, &out->type))
    return 4090;
  float* nine[9] = {&out->center[0], &out->center[1], &out->center[2], &out->rotate[0], &out->rotate[1],
                    &out->rotate[2], &out->scale[0],  &out->scale[1],  &out->scale[2]};
  for (float* f : nine)
    if (!gvReadFloat(&c, f)) return 4090;
  // These limits are wider than the lengths accepted below, so an overlong name arrives overlong
  // and is refused instead of being cut to a different name.
  gvReadQuotedField(out->objectName, &c, 200);
  gvReadQuotedField(out->fileName, &c, 200);
  gvReadQuotedField(out->path, &c, 300);
  // gvModelNew indexes extGeoMap with this id without a check of its own, so the range has to be
  // settled here.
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
  // The application folder is removed before the leading slashes, since it may begin with one
  // itself. With appPath "/opt/app/", both "/opt/app/usr/global/models/" and "/usr/global/models"
  // end as "usr/global/models". An empty path also passes and stands for the model folder.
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
  return e;
}

// The file part of a material texture path: after the last "/" or "\".
static const char* gvTextureFilePart(const char* path) {
  // Both separators are looked for because material files carry paths from other systems:
  // "art\wall/red.png" gives "red.png". The result points into path and lives only as long as it
  // does.
  const char* a = strrchr(path, '/');
  const char* b = strrchr(path, '\\');
  const char* s = a > b ? a : b;
  return s ? s + 1 : path;
}

// An ASCII or binary PLY whose header never ends makes the importer spin forever: such a file
// is refused before it is handed over, so that a broken model cannot hold up start-up.
bool gvModelHeaderSound(const char* path) {
  // Only names ending in .ply, in any letter case, are examined; the length test keeps path + n -
  // 4 inside the string.
  size_t n = strlen(path);
  if (n < 4 || strcasecmp(path + n - 4, ".ply") != 0) return true;
  FILE* f = fopen(path, "rb");
  if (!f) return true;  // the importer says what is wrong
  std::vector<char> head(65536);
  // Only the first 65536 bytes are searched, so a header that ends beyond them is refused as well.
  size_t got = fread(head.data(), 1, head.size(), f);
  fclose(f);
  // The bytes after the header can be binary and contain zeros, where a string search would stop
  // early.
  return memmem(head.data(), got, "end_header", 10) != nullptr;
}

// The extension of a path, lower case, without the dot ("" when none).
static std::string gvLowerExt(const char* path) {
  const char* dot = strrchr(path, '.');
  const char* sep = strrchr(path, '/');
  if (!dot || (sep && dot < sep)) return "";
  std::string ext(dot + 1);
  for (char& c : ext) c = (char)tolower((unsigned char)c);
  return ext;
}

// Formats whose imported coordinates have y up: glTF by its definition, Collada by the turn the
// importer gives a file of any declared up axis, and the z-up formats whose importers turn them
// to y up at the root node.
static bool gvImportsYUp(const std::string& ext) {
  static const char* const kYUp[] = {"gltf", "glb", "dae", "zae", "3ds", "ase", "ask",
                                     "dxf", "ifc", "ifczip", "iqm", "md5mesh", "mdc"};
  for (const char* e : kYUp)
    if (ext == e) return true;
  return false;
}

static bool gvMetaInt(const aiScene* s, const char* key, int* out) {
  if (!s->mMetaData) return false;
  for (unsigned k = 0; k < s->mMetaData->mNumProperties; k++) {
    if (strcmp(s->mMetaData->mKeys[k].C_Str(), key) != 0) continue;
    const aiMetadataEntry& v = s->mMetaData->mValues[k];
    if (v.mType == AI_INT32 && v.mData) *out = *static_cast<const int32_t*>(v.mData);
    else if (v.mType == AI_UINT64 && v.mData) *out = (int)*static_cast<const uint64_t*>(v.mData);
    else return false;
    return true;
  }
  return false;
}

static bool gvMetaReal(const aiScene* s, const char* key, double* out) {
  if (!s->mMetaData) return false;
  for (unsigned k = 0; k < s->mMetaData->mNumProperties; k++) {
    if (strcmp(s->mMetaData->mKeys[k].C_Str(), key) != 0) continue;
    const aiMetadataEntry& v = s->mMetaData->mValues[k];
    if (v.mType == AI_FLOAT && v.mData) *out = *static_cast<const float*>(v.mData);
    else if (v.mType == AI_DOUBLE && v.mData) *out = *static_cast<const double*>(v.mData);
    else return false;
    return true;
  }
  return false;
}

bool gvModelAxes(const void* scenePtr, const char* path, float m[9], float* unit) {
  const aiScene* s = static_cast<const aiScene*>(scenePtr);
  static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // y up, z towards the viewer (glTF's frame) to this program's: z up, y away from the viewer.
  static const float kYUpToZUp[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  memcpy(m, kIdentity, sizeof kIdentity);
  *unit = 1.0f;
  if (!s) return false;
  // A file that states its axes (FBX): right, up and front of the file become x, z and -y; its
  // unit (centimetres per unit) becomes metres.
  int up = -1, upSign = 1, front = -1, frontSign = 1, coord = -1, coordSign = 1;
  if (gvMetaInt(s, "UpAxis", &up) && gvMetaInt(s, "FrontAxis", &front) && gvMetaInt(s, "CoordAxis", &coord)) {
    gvMetaInt(s, "UpAxisSign", &upSign);
    gvMetaInt(s, "FrontAxisSign", &frontSign);
    gvMetaInt(s, "CoordAxisSign", &coordSign);
    double cm = 0;
    if (gvMetaReal(s, "UnitScaleFactor", &cm) && std::isfinite(cm) && cm >= 1e-4 && cm <= 1e6) *unit = (float)(cm / 100.0);
    bool distinct = up >= 0 && up < 3 && front >= 0 && front < 3 && coord >= 0 && coord < 3 && up != front &&
                    up != coord && front != coord;
    if (distinct) {
      for (int k = 0; k < 9; k++) m[k] = 0.0f;
      m[0 * 3 + coord] = coordSign < 0 ? -1.0f : 1.0f;
      m[1 * 3 + front] = frontSign < 0 ? 1.0f : -1.0f;
      m[2 * 3 + up] = upSign < 0 ? -1.0f : 1.0f;
      return true;
    }
    memcpy(m, kYUpToZUp, sizeof kYUpToZUp);
    return true;
  }
  if (gvImportsYUp(gvLowerExt(path ? path : ""))) {
    memcpy(m, kYUpToZUp, sizeof kYUpToZUp);
    return true;
  }
  return false;  // no up axis known: the file's own coordinates, z up
}

bool gvModelFileName(const char* name) {
  if (!name) return false;
  std::string ext = gvLowerExt(name);
  // Material libraries, glTF buffers, shaders and pictures beside the models belong to them.
  if (ext.empty() || ext == "mtl" || ext == "bin" || gvIsImageFile(name)) return false;
  return aiIsExtensionSupported(("." + ext).c_str()) == AI_TRUE;
}

// Imports a model as it is built: the file's axes turned to this program's, then every node's
// transform baked into its meshes' vertices (and normals), so that the parts sit where the file
// places them and bounds and drawing need no node tree.
static const aiScene* gvImport(GVdata* data, const char* path) {
  (void)data;
  if (!gvModelHeaderSound(path)) {
    gvTermPrintf("err 4087 - model header does not end: %.200s\n", path);
    return nullptr;
  }
  const aiScene* scene = aiImportFile(path, kGVimportFlags);
  if (!scene) return nullptr;
  if (!scene->mRootNode) return scene;
  float m[9], unit = 1.0f;
  if (gvModelAxes(scene, path, m, &unit)) {
    aiMatrix4x4 axes(m[0] * unit, m[1] * unit, m[2] * unit, 0, m[3] * unit, m[4] * unit, m[5] * unit, 0,
                     m[6] * unit, m[7] * unit, m[8] * unit, 0, 0, 0, 0, 1);
    aiNode* root = scene->mRootNode;
    root->mTransformation = axes * root->mTransformation;
  }
  const aiScene* baked = aiApplyPostProcessing(scene, aiProcess_PreTransformVertices);
  if (!baked) gvTermPrintf("err 4086 - model parts could not be placed: %.200s\n", path);  // released by the importer
  return baked;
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
  gvTermPrintf("model geometry %d: %s\n", e->geometryId, e->modelFile);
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
    if (name == "models-notes.txt" || name == ".DS_Store" || name == "README") continue;
    if (!gvModelFileName(name.c_str())) continue;  // a model's buffers, materials, pictures
    gvFileOpenAuto_modelTest(name.c_str(), data);
  }
}

GVmodelEntry* gvModelNew(const char* row, GVdata* data) {
  data = gvData(data);
  GVmodels& m = data->io.models;
  GVmodelRowParsed r;
  int refused = gvModelRowParse(row, &r);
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
  m.extGeoMap[r.extGeometryId] = e;
  int extTex = r.extTextureId;
  if (extTex >= 0 && extTex < kGVextTextureMax && data->io.textures.extMapMe[extTex]) {
    e->extTextureId = extTex;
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
  gvTermPrintf("model geometry %d: %s\n", e->geometryId, e->modelFile);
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
  if (!scene || scene->mNumMaterials == 0 || !scene->mMaterials) return m.texturePathBuf;
  // The first material that names a texture: some importers put a default material of their
  // own first (OBJ), which never has one. Its diffuse or base colour image is the one worn;
  // a material with neither gives the last texture it names.
  for (unsigned k = 0; k < scene->mNumMaterials && !m.texturePathBuf[0]; k++) {
    const aiMaterial* mat = scene->mMaterials[k];
    if (!mat) continue;
    bool colour = false;
    for (int type = 0; type <= 12 && !colour; type++) {
      for (unsigned i = 0;; i++) {
        aiString s;
        if (aiGetMaterialString(mat, "$tex.file", (unsigned)type, i, &s) != AI_SUCCESS) break;
        snprintf(m.texturePathBuf, sizeof m.texturePathBuf, "%s", s.C_Str());
        if (type == aiTextureType_DIFFUSE || type == aiTextureType_BASE_COLOR) {
          colour = true;
          break;
        }
      }
    }
  }
  return m.texturePathBuf;
}

// An image the model file holds itself ("*0", or a name the file gives its own image): uploaded
// from memory. 0 when the reference names no embedded image, or it cannot be decoded.
static int gvEmbeddedTextureLoad(GVdata* data, const aiScene* scene, const char* ref, const GVmodelEntry* e) {
  if (!scene || !ref || !*ref || scene->mNumTextures == 0) return 0;
  const aiTexture* t = scene->GetEmbeddedTexture(ref);
  if (!t || !t->pcData) return 0;
  char what[kGVmodelFileMax + 32];
  snprintf(what, sizeof what, "%s (embedded %.16s)", e->modelFile, ref);
  int name = 0;
  if (t->mHeight == 0) {  // a whole image file of mWidth bytes
    name = gvImageBytesToTexture(data, reinterpret_cast<const unsigned char*>(t->pcData), t->mWidth, what);
  } else {
    static_assert(sizeof(aiTexel) == 4, "texels are 4 bytes: b, g, r, a");
    name = gvTexelsToTexture(data, reinterpret_cast<const unsigned char*>(t->pcData), (int)t->mWidth,
                             (int)t->mHeight, what);
  }
  if (name <= 0) gvPostMsgf(data, kGVmsgLevelError, "err 4085 - embedded texture not loaded: %.120s", what);
  return name;
}

// The model's texture: the first material's image, embedded in the model file, or by its file
// name from the model's folder or the global images.
static int gvModelTextureLoad(GVdata* data, GVmodelEntry* e, int slot) {
  const char* ref = gvModelTextureRef(data, slot);
  if (ref[0]) {
    gvTermPrintf("aiPathStr:%s\n", ref);
    int embedded = gvEmbeddedTextureLoad(data, gvSceneAt(data, slot), ref, e);
    if (embedded > 0) {
      snprintf(e->textureFile, sizeof e->textureFile, "%.*s", (int)sizeof e->textureFile - 1, ref);
      e->texturePath[0] = '\0';
      return embedded;
    }
  }
  const char* file = gvTextureFilePart(ref);
  if (file[0]) gvTermPrintf("texFilename:%s\n", file);
  if (!gvTextureNameIsPlain(file) || strlen(file) >= sizeof e->textureFile) {  // none
    if (e->extTextureId > 0 && e->extTextureId < kGVextTextureMax) {
      GVtexEntry* t = data->io.textures.extMapMe[e->extTextureId];
      if (t && t->name > 0) return t->name;
    }
    return 0;
  }
  snprintf(e->textureFile, sizeof e->textureFile, "%s", file);
  snprintf(e->texturePath, sizeof e->texturePath, "%s", e->modelPath);
  GVtexEntry* known = gvTexlistSearchFile(data, file);
  if (known && known->name > 0) return known->name;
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
  // An explicit stack replaces recursion, so a deep node tree does not use up the call stack.
  // Vertices are taken as stored, without the nodes' transforms, exactly as gvDrawNodeTree draws
  // them; the two must agree or the fitted size would not match the drawing.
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
          // The first vertex sets both limits on each axis, so the zeros from gvModelBounds do not
          // count: a model spanning x 5 to 7 gives 5..7, not 0..7.
          if (!*any || q[k] < mn[k]) mn[k] = q[k];
          if (!*any || q[k] > mx[k]) mx[k] = q[k];
        }
        *any = true;
      }
    }
    // Pushed in reverse so that children are popped in their own order.
    for (unsigned c = n->mNumChildren; c > 0; c--) stack.push_back(n->mChildren[c - 1]);
  }
}

// Returns false, with a box of zeros, when the scene has no vertices; gvModelFit turns such a box
// into centre 0 and scale 1.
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
  // For a box from (-3, 0, 0) to (3, 4, 1) the centre is (0, 2, 0.5) and yz is 4, so the scale is
  // 0.5: y spans 2 units and x spans 3. The x extent does not limit the size here.
  float yz = std::max(ext[1], ext[2]);
  // The larger of the y and z extents becomes 2 units; a model flat in y and z by its x extent.
  if (yz > 0.0f) *scale = 2.0f / yz;
  else if (ext[0] > 0.0f) *scale = 2.0f / ext[0];
  else *scale = 1.0f;
}

static void gvDrawMesh(const aiMesh* mesh) {
  if (!mesh || mesh->mNumVertices == 0 || !mesh->mVertices) return;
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
    // A mesh referenced by several nodes is drawn once for each reference.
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
  // One zero component is enough to choose the automatic fit, and the entry's centre is then
  // ignored too. The rotation below applies in both cases.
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
  // GL_COMPILE records without drawing. An existing list of the same name is replaced, so a model
  // can be compiled again under its old id.
  glNewList(list, GL_COMPILE);
  glPushAttrib(GL_CURRENT_BIT);  // vertex colours must not become the colour of what follows
  // GL applies these to a vertex in reverse: rotate[2], rotate[0], rotate[1], then minus the
  // centre, then the scale. The centre is thus in unscaled units after rotation: with centre x 4
  // and scale 0.5, a rotated x of 6 ends at 1.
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
  for (int id : m.nodeSyncList) {
    GVnode* n = (id > 0 && id < kGVnodeMax && data->map.nodeById) ? data->map.nodeById[id] : nullptr;
    if (!n) continue;
    GVmodelEntry* e = gvModelOfCode(m, n->extGeometryId);
    if (!e || e->loaded != 1) continue;
    n->geometry = e->geometryId;
    // The model's texture, unless the node's own (from the textures file) is worn already; the
    // look it had is kept for leaving the models, as cycling onto one keeps it.
    if (e->textureId > 0 && n->texture_id == 0) {
      GVnodeRare* x = gvNodeRareFor(n);
      if (!x) continue;  // without room for the look it had, the model keeps the node's own
      x->savedColorIndex = n->color_index;
      x->savedTextureId = n->texture_id;
      n->texture_id = e->textureId;
    }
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
    int slot = gvSlotOf(e->geometryId);
    if (!gvSceneAt(data, slot)) slot = gvModelImport(e, data);  // the start-up check kept its import
    const aiScene* scene = gvSceneAt(data, slot);
    if (!scene) continue;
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
  // Display lists die with their context. Clearing loaded makes gvSyncModels compile them and look
  // up their textures again, while the geometry ids stay the same and nodes need no change.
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
  // All entries are scanned because failed imports leave gaps in the ids. With 10, 12 and 15
  // loaded, stepping from 12 gives 15 upwards and 10 downwards; stepping up from 15 gives 0, as
  // there is no wrap-around.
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
  // A result of 0 can mean either an untextured model or a geometry that is no loaded model.
  for (int i = 1; i <= m.geoLen && i < kGVmodelMax; i++)
    if (m.geolist[i].geometryId == geometry && m.geolist[i].loaded == 1) return m.geolist[i].textureId;
  return 0;
}

int gvModelsLoaded(GVdata* data) { return gvData(data)->io.models.loadedCount; }
