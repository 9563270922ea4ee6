// The text box record: one measured line of text with a font size and three colours. Every HUD
// panel and every node's text tag is one. Data only; the functions are in render/textbox.h.
#pragma once

#include <cstdint>

struct GVnode;
struct GVdata;

constexpr int kGVtextBoxMax = 333;      // characters of a box's text (and of a tag's description)
constexpr int kGVtextBoxPad = 10;       // box width beyond the text
constexpr int kGVfixedCharWidth = 9;    // the 9x15 font
constexpr int kGVfixedBoxHeight = 21;

// Font codes of a box (freeglut bitmap fonts).
enum : int32_t {
  kGVfont9by15 = 2,         // sizes up to 2
  kGVfontHelvetica18 = 3,   // sizes 3 and 4
  kGVfontTimesRoman24 = 4,  // sizes 5 and up
};

// Allocated as one block (node tags are released with free()): a description, when there is
// one, lives in the same allocation right after the record (gvTextBoxDescription).
struct GVtextBox {
  char text[kGVtextBoxMax + 1];   // at most 333 characters; measuring terminates it at 333
  int32_t length;                 // characters in text
  int32_t linkStart, linkEnd;     // first and last visible character of a link text
  int32_t visibleLength;          // characters shown
  int32_t size;                   // 1..2 small, 3..4 medium, 5 and above large
  int32_t font;                   // kGVfont..., from the size
  float width, height;            // pixels, set by measuring (width includes the padding)
  uint8_t textColor[4];
  uint8_t bgColor[4];
  uint8_t outlineColor[4];
  // Tag binding: the record the text came from (console tag edit shows the record id).
  int64_t record_id;
  int32_t table_id;
  int32_t titled;                 // 1: text is a record title or an edited title, not "id: "/"record: "
  int32_t descCapacity;           // bytes of description after the record (0: none)
};
