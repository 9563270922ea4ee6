// Text boxes: measuring is a pure function (the widths of freeglut's bitmap fonts are tabled
// here), so layout is tested without a window; drawing lives in hud.cpp. The record is in
// render/textbox_data.h.
#pragma once

#include <cstdint>

#include "render/textbox_data.h"

struct GVnode;
struct GVdata;

// A box with the defaults (empty text, size 1, white text, dark translucent background).
void gvTextBoxInit(GVtextBox* box);
GVtextBox* gvTextBoxNew();  // malloc'd and initialised, or null

// Font, visible part (link text), width and height from the text and size.
void gvMeasureTextBox(GVtextBox* box);
// The description stored after the box ("" when none); not drawn.
const char* gvTextBoxDescription(const GVtextBox* box);
// Bounded copy (333 characters) of a description into the box, growing its block when needed:
// *slot may move. False (box unchanged) when memory is short.
bool gvTextBoxSetDescription(GVtextBox** slot, const char* text);
// Bounded copy of text (at most 333 characters; null reads as empty), then measures.
void gvSetTextBox(GVtextBox* box, const char* text);

// (tags.cpp) The node's tag as drawn and asked for: its own box (an edited title, a title kept
// by a loader), or else its record's title from the record tags, else its "id: N" or
// "record: N" line, written into a box of this thread that is valid until the next call.
// Null for no node and for a HUD panel without its box.
// data: the record whose tags are looked in (null: the program's).
const GVtextBox* gvNodeTagBox(const GVnode* node, GVdata* data = nullptr);
// The node's own box for an edit, made with its generated line when it has none; null (with
// the terminal line) when memory is short.
GVtextBox* gvNodeTagOwn(GVnode* node, GVdata* data = nullptr);

int gvFontForSize(int size);
int gvFontCharWidth(int font, unsigned char c);  // advance in pixels, as glutBitmapWidth
int gvFontHeight(int font);                      // as glutBitmapHeight
// Pixel length of n characters, as glutBitmapLength would give for them.
int gvFontTextWidth(int font, const char* text, int n);

// The link scan: for a text beginning with "<a href=" whose address closes with a quote
// followed (after any attributes) by '>' and whose link text ends at a '<', the visible part.
// False (plain text) for anything else; the scan never leaves the first `length` characters.
bool gvLinkSpan(const char* text, int length, int* start, int* end);
