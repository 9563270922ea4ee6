// The drawing subsystem's entry points. Only render/ (and the window code of core/) calls GL.
#pragma once

struct GVdata;
struct GVnode;

// Hooks the spine calls.
void gvRenderDefaults(GVdata* data);       // the drawing settings from the environment (VESK_SCREENSHOT_AT, VESK_LOD)
void gvBuildDisplayLists(GVdata* data);    // both list blocks; again after a new GL context
void gvTexturesInit(GVdata* data);         // texture list and the image folder scan (needs GL)
void gvTexturesPending(GVdata* data);      // per frame: textures files resolved, nodes re-mapped
void gvModelsReset(GVdata* data);          // empty model list and importer set-up
void gvModelsPending(GVdata* data);        // per frame: compile models that loaders have read
void gvDrawFrame(GVdata* data);            // one whole frame into the back buffer(s); no swap
void gvScreenshotFrame(GVdata* data);      // a frame drawn and saved by the screenshot routine
void gvGLResize(int width, int height);    // reshape callback
int gvLinkQueuesInit(GVdata* data);        // allocates the link queues; 0 or a message number
void gvLinkQueuesFree(GVdata* data);
void gvHudInit(GVdata* data);              // HUD draw flags, text tags and the HUD tree

// The frame (frame.cpp).
void gvSetGLState(GVdata* data);           // depth, lights, blending, clear
void gvSetShadeState(GVdata* data);        // culling, shade model, normalize
void gvDrawScene(GVdata* data);            // main grid, root pins with their links, child grids
// VESK_SCREENSHOT_AT: the frame number, 0 for none or a bad value (with a warning).
long long gvScreenshotAtFrom(const char* text);

// Nodes (glyph.cpp).
void gvDrawPin(GVnode* node, bool isCurrentRoot, GVdata* data);
// Level of detail (render/lod.h): shapes out of view are not sent, those under a pixel are
// points and those a few pixels wide coarse shapes, batched per pass. Off in the pick pass and
// with VESK_LOD=0 (every glyph drawn in full).
int gvLodFrom(const char* text);  // VESK_LOD: 1 unless "0" (anything but 0 or 1 warns)
void gvDrawChildNode(GVnode* node, GVdata* data);
void gvDrawGeometry(GVnode* node, GVdata* data);      // from the geometry list block
void gvDrawLinkGeometry(GVnode* node, GVdata* data);  // from the primitive list block
void gvBindNodeTexture(GVdata* data, GVnode* node);

// Grids and links (grid.cpp).
void gvDrawGrid(GVnode* grid, GVdata* data);
void gvQueueLink(GVdata* data, GVnode* link);
void gvDrawLink(GVnode* link, GVdata* data);

// Heads-up display and text tags (hud.cpp, tags.cpp; the rest in render/hud.h).
void gvDrawHud(GVdata* data);
void gvLayoutConsole(GVdata* data);
void gvOfferTag(GVdata* data, GVnode* node);

// Screenshots (screenshot.cpp).
void gvScreenshotRequest(GVdata* data);                       // what the screenshot command calls
void gvThumbnailRequest(GVdata* data, const char* baseName);  // scene sets: "<base>.tiff", 480x270
void gvScreenshot();                                          // draws and saves; clears the request
int gvSaveFrame(const char* file);                            // 0, -1 (no memory) or -2 (not written)
// The file of a timestamped screenshot; a second one in the same second gets "_2", "_3" ...
bool gvScreenshotName(const char* imageDir, const char* stamp, char* out, int outSize);
