// 3D models: files imported with Assimp become node geometry 1000..1999, each compiled into the
// display list of its id in the geometry list block. Models come from "usr/global/models/" at
// start-up and from the models file of a scene set, whose external ids map to the entries.
#pragma once

struct GVdata;
struct GVmodelEntry;
struct GVmodelRow;

void gvAssimpInit(GVdata* data);                 // the importer record; models unavailable without it
// What the file code calls (wired by gvWireHooks): a models-file row, the loaded geometry of an
// external id (0 none), a node waiting for its model, and the list slots for saving.
void gvModelRowHook(GVdata* data, const char* row);
int gvModelGeometryHook(GVdata* data, int extGeometryId);
void gvGeometrySyncAdd(GVdata* data, int nodeId);
bool gvModelSlotHook(GVdata* data, int slot, GVmodelRow* out);
void gvLoadModelDir(GVdata* data);               // at window creation: every file of the model folder
// Registers one file of the model folder after importing it once to check it; false when the
// import fails (reported, and start-up goes on) or the name or the list is refused.
bool gvFileOpenAuto_modelTest(const char* name, GVdata* data);
GVmodelEntry* gvModelNew(const char* row, GVdata* data);  // one models-file row; null when refused
void gvSyncModels(GVdata* data);                 // once per frame (main thread, GL)
int gvModelImport(GVmodelEntry* entry, GVdata* data);     // -> scene slot, 0 on failure
void gvModelStoreDL(GVmodelEntry* entry, GVdata* data, const void* scene);  // GL
const char* gvModelTextureRef(GVdata* data, int slot);    // the first material's last texture path
void gvModelsContextLost(GVdata* data);          // a new GL context: every model is compiled again

// The loaded model geometry after (dir > 0) or before `geometry`, 0 when there is none.
int gvModelStep(GVdata* data, int geometry, int dir);
int gvModelTexture(GVdata* data, int geometry);  // texture of a loaded model geometry, 0 none
int gvModelsLoaded(GVdata* data);

// Pieces that tests reach without a window.
struct GVmodelRowParsed {
  int extGeometryId = -1, extTextureId = 0, type = 0;
  float center[3] = {}, rotate[3] = {}, scale[3] = {};
  char objectName[201] = {};
  char fileName[201] = {};
  char path[301] = {};
};
// 0, or the number of the message that refuses the row.
int gvModelRowParse(const char* row, GVmodelRowParsed* out);
// True for a file name the model folder scan imports: a format the importer reads, not the
// buffers, material libraries or pictures that models keep beside them.
bool gvModelFileName(const char* name);
// False for a file the importer would never finish with (a PLY whose header does not end).
bool gvModelHeaderSound(const char* path);
// The turn (row-major 3 x 3, this program's axes from the file's: z up) and the unit (metres per
// file unit) of an imported scene, from the file's stated axes or its format; false when the
// file's own coordinates stand as they are.
bool gvModelAxes(const void* scene, const char* path, float m[9], float* unit);
// Bounds of every vertex of the scene's node tree; false when it has none.
bool gvModelBounds(const void* scene, float min[3], float max[3]);
// The centre and uniform scale that fit the bounds to 2 units (never a division by zero).
void gvModelFit(const float min[3], const float max[3], float center[3], float* scale);
