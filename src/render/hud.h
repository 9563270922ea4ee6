// The heads-up display and the text tags: the HUD tree, the panel texts computed from the record
// (no GL), the HUD pass, and the tags of the scene's nodes.
#pragma once

#include <cstdint>

#include "render/textbox.h"

struct GVdata;
struct GVnode;

// HUD panel colours (RGBA bytes).
extern const uint8_t kGVhudActive[4];
extern const uint8_t kGVhudNeutral[4];
extern const uint8_t kGVhudDisabled[4];
extern const uint8_t kGVhudHighlight[4];

// [hud.cpp] The HUD tree and pass.
void gvInitHudTree(GVdata* data);            // HUD root (root 3) and its items 0..26, once
GVnode* gvHudItem(GVdata* data, int item);   // item node 0..26 of the HUD root, or null
void gvDrawTextBox(const GVtextBox* box);    // background, outline and text at the origin
void gvDrawHudNode(GVnode* node, GVdata* data);  // a HUD panel or a tag, in the node's colours

// [hud_glyphs.cpp] n characters with their baseline origin at (x, y), in the current colour.
void gvDrawText(int font, float x, float y, const char* text, int n);
bool gvHudTextBegin();  // the glyph texture's state for a HUD pass; false: glBitmap text
void gvHudTextEnd();
void gvHudSolid();      // texture coordinate of the solid texel, for boxes and lines
void gvHudQuad(float x0, float y0, float x1, float y1);  // a filled box in window pixels, either corner first

// [hud_panels.cpp] What the HUD shows, as functions of the record (no GL).
// The compass text for a heading; false when the heading falls on no sector (exactly 22.5, NaN):
// the panel keeps its text.
bool gvCompassText(float heading, char* out, int outSize);
int gvConsoleLineCount(int hudLevel, int consoleMode);
// Pixels the console panel moves right to clear the panel column (0 or 160).
float gvConsoleShift(float columnHeight, float boxHeight, int windowHeight);
// Texts, colours and sizes of items 5..26 and the column height; called by the HUD pass.
void gvUpdateHudPanels(GVdata* data);
void gvUpdateFpsBox(GVdata* data);           // "FPS:%6.2f" from deltaTime

// [tags.cpp] Text tags.
void gvSetNodeTag(GVnode* node, GVdata* data);
int gvTagIdText(char* out, const char* prefix, int64_t value);  // prefix and decimal value; its length  // tag text and size from the record tags or the ids
void gvSyncTags(GVdata* data);                  // every node but the HUD's, from the record tags
void gvDrawTags(GVdata* data);                  // draws and empties the tag list (HUD pass)
void gvTagListBegin(GVdata* data);              // a scene pass starts: no tag offered yet
// An edited title (console tag edit): bounded copy, measured, and the tag counts as titled.
// False when no box could be made.
bool gvTagSetTitle(GVnode* node, const char* title);
// The node's own tag title and description for saving: false when its text is only the
// generated "id: " or "record: " line.
bool gvNodeTagText(GVdata* data, const GVnode* node, const char** title, const char** desc);
// Installs the scene's and the loader's tag hooks and tags nodes made before them.
void gvTagsInit(GVdata* data);
