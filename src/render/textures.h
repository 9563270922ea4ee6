// Textures: image files decoded into GL textures, the texture list with its external-id map,
// the start-up scan of the image folders and the per-frame resolution of textures files.
#pragma once

#include <cstddef>

struct GVdata;
struct GVtexEntry;

void gvInitTextures(GVdata* data);                      // at window creation (needs GL)
int gvLoadTexture(const char* path, GVdata* data);      // -> GL texture name, 0 on failure
GVtexEntry* gvTexlistSearchFile(GVdata* data, const char* fileName);
int gvLoadImage(GVdata* data, const char* path);        // an image opened by the user or GitViz
int gvImageToTexture(const char* path, GVdata* data);   // FreeImage decode and upload, or 0
// An image file's bytes held in memory (a model's embedded texture), decoded as the file would
// be; `what` names it in messages. GL texture name, or 0.
int gvImageBytesToTexture(GVdata* data, const unsigned char* bytes, size_t len, const char* what);
// w x h texels of 4 bytes (B, G, R, A), the top row first. GL texture name, or 0.
int gvTexelsToTexture(GVdata* data, const unsigned char* bgra, int w, int h, const char* what);
// One row of a textures file ("ext id,type,"file","folder""). Touches no GL.
void gvTextureNew(const char* row, GVdata* data);
void gvSyncTextures(GVdata* data);                      // once per frame
// The loader queues each node that was read with an external texture id.
void gvTextureSyncAdd(GVdata* data, int nodeId);
// The texture after (step > 0) or before `current` among the loaded textures, 0 meaning none:
// what the texture command cycles through.
int gvTextureCycle(GVdata* data, int current, int step);

// Pieces testable without a window.
// Parses a textures-file row; 0, or the number of the message that refuses it.
int gvTextureRowParse(const char* row, int* extId, char* fileName, int fileNameSize);
bool gvTextureNameIsPlain(const char* name);  // a bare file name: no folder, no "..", not empty
bool gvIsImageFile(const char* path);         // by extension, as the file opener classifies it
bool gvIsMapJpeg(const char* name);
// Names this program gives its screenshots ("vesk<12 digits>[_N].tiff") and the thumbnails of
// the numbered sets ("vesk<4 digits>.tiff").
bool gvIsOwnShotName(const char* name);           // "map*.jpg"/"map*.jpeg": loaded first at start-up
