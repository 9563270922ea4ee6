// Text box measuring: fonts from sizes, the freeglut bitmap font metrics, the link scan.
// No GL here: layout must be computable without a window.
#include "render/textbox.h"

#include <cstdlib>
#include <cstring>

// Advance widths of freeglut's bitmap fonts for codes 0..255 (glutBitmapWidth); the GL tests
// compare them with the library's own.
static const unsigned char kGVhelvetica18Widths[256] = {
    0,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,
    5,  5,  5,  5,  5,  5,  5,  6,  5,  10, 10, 16, 13, 4,  6,  6,  7,  10, 5,  11, 5,  5,  10, 10, 10, 10,
    10, 10, 10, 10, 10, 10, 5,  5,  10, 11, 10, 10, 18, 12, 13, 14, 13, 11, 11, 14, 13, 6,  10, 13, 10, 16,
    13, 15, 12, 15, 12, 13, 12, 13, 14, 18, 13, 14, 12, 5,  5,  5,  9,  10, 4,  9,  11, 10, 11, 10, 6,  11,
    10, 4,  4,  9,  4,  14, 10, 11, 11, 11, 6,  9,  6,  10, 10, 14, 10, 10, 9,  6,  4,  6,  10, 5,  5,  5,
    5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  5,
    5,  5,  5,  5,  5,  6,  10, 10, 10, 10, 4,  10, 6,  15, 7,  9,  11, 7,  14, 5,  7,  10, 6,  6,  4,  10,
    10, 4,  5,  6,  7,  9,  15, 15, 15, 10, 12, 12, 12, 12, 12, 12, 18, 14, 11, 11, 11, 11, 6,  6,  6,  6,
    13, 13, 15, 15, 15, 15, 15, 10, 15, 13, 13, 13, 13, 14, 12, 9,  9,  9,  9,  9,  9,  9,  15, 10, 10, 10,
    10, 10, 4,  4,  4,  4,  11, 10, 11, 11, 11, 11, 11, 10, 11, 10, 10, 10, 10, 10, 11, 10};

// Indexed by the raw character code, one entry for each of the 256 codes: 'A' (65) is 17 wide here
// and 12 in the Helvetica table.
static const unsigned char kGVtimesRoman24Widths[256] = {
    0,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,
    6,  6,  6,  6,  6,  6,  6,  8,  10, 13, 12, 19, 18, 8,  8,  8,  12, 14, 7,  14, 6,  7,  12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 6,  7,  13, 14, 13, 11, 22, 17, 16, 16, 17, 15, 14, 18, 19, 8,  11, 17, 14, 22,
    18, 18, 15, 18, 16, 13, 16, 18, 17, 23, 18, 16, 15, 8,  7,  8,  11, 13, 7,  11, 12, 11, 12, 11, 7,  12,
    13, 6,  6,  12, 6,  20, 13, 12, 12, 12, 8,  10, 7,  13, 11, 17, 13, 11, 10, 10, 6,  10, 13, 6,  6,  6,
    6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,
    6,  6,  6,  6,  6,  8,  12, 12, 13, 14, 6,  12, 8,  19, 8,  13, 14, 9,  19, 8,  9,  14, 7,  7,  8,  13,
    11, 6,  8,  7,  8,  12, 18, 18, 18, 11, 17, 17, 17, 17, 17, 17, 21, 16, 15, 15, 15, 15, 8,  8,  8,  8,
    17, 18, 18, 18, 18, 18, 18, 14, 18, 18, 18, 18, 18, 16, 15, 12, 11, 11, 11, 11, 11, 11, 16, 11, 11, 11,
    11, 11, 6,  6,  6,  6,  12, 13, 12, 12, 12, 12, 12, 14, 12, 13, 13, 13, 13, 11, 12, 11};

// Zero and negative sizes fall into the first band, so any size gives a font. Sizes 3 and 4 take
// Helvetica, 5 and up Times Roman.
int gvFontForSize(int size) {
  if (size <= 2) return kGVfont9by15;
  if (size <= 4) return kGVfontHelvetica18;
  return kGVfontTimesRoman24;
}

int gvFontCharWidth(int font, unsigned char c) {
  switch (font) {
    case kGVfontHelvetica18: return kGVhelvetica18Widths[c];
    case kGVfontTimesRoman24: return kGVtimesRoman24Widths[c];
    default: return c ? kGVfixedCharWidth : 0;
  }
}

int gvFontHeight(int font) {
  switch (font) {
    case kGVfontHelvetica18: return 23;
    case kGVfontTimesRoman24: return 29;
    default: return 16;
  }
}

// n is an upper bound; a terminator ends the scan sooner. In Times Roman, "Hi" is 19 + 6 = 25 and
// a second line "A" is 17, so both lines together give 25.
int gvFontTextWidth(int font, const char* text, int n) {
  if (!text) return 0;
  // glutBitmapLength: the widest line when the text holds line breaks.
  int line = 0, widest = 0;
  for (int i = 0; i < n && text[i]; i++) {
    // Plain char may be signed: without the cast, codes above 127 would index before the table.
    unsigned char c = (unsigned char)text[i];
    if (c == '\n') {
      line = 0;
      continue;
    }
    line += gvFontCharWidth(font, c);
    if (line > widest) widest = line;
  }
  return widest;
}

// Both results are inclusive indexes into text, written only on success. With a one-character
// address the opening quote is at 8, the closing one at 10 and the bracket at 11, so the link text
// "Go" gives start 12 and end 13.
bool gvLinkSpan(const char* text, int length, int* start, int* end) {
  static const char kHref[] = "<a href=";
  constexpr int kHrefLength = (int)sizeof kHref - 1;
  if (!text || length <= kHrefLength || strncmp(text, kHref, kHrefLength) != 0) return false;
  int q = kHrefLength + 1;  // past the opening quote
  while (q < length && text[q] != '"') q++;
  if (q >= length) return false;  // the address never closes
  int gt = q + 1;
  while (gt < length && text[gt] != '>') gt++;
  if (gt >= length) return false;
  int s = gt + 1;
  int lt = s;
  while (lt < length && text[lt] != '<') lt++;
  // Empty link text passes this test with lt equal to s, so end is start - 1 and the caller's
  // visible length comes out as 0.
  if (lt >= length) return false;  // no end to the link text
  *start = s;
  *end = lt - 1;
  return true;
}

// Derives length, font, link range and box size from text and size alone, so it has to run again
// after either of them changes.
void gvMeasureTextBox(GVtextBox* box) {
  if (!box) return;
  // Bounds the strlen below even if the buffer was filled without a terminator.
  box->text[kGVtextBoxMax] = '\0';
  box->length = (int32_t)strlen(box->text);
  box->font = gvFontForSize(box->size);
  int start = 0, end = -1;
  const char* visible = box->text;
  if (gvLinkSpan(box->text, box->length, &start, &end)) {
    box->linkStart = start;
    box->linkEnd = end;
    box->visibleLength = end - start + 1;
    visible = box->text + start;
  } else {
    box->linkStart = 0;
    // linkEnd is inclusive, so an empty text and a one-character text both store 0; visibleLength
    // tells them apart.
    box->linkEnd = box->length > 0 ? box->length - 1 : 0;
    box->visibleLength = box->length;
  }
  float w, h;
  if (box->font == kGVfont9by15) {
    w = (float)(box->visibleLength * kGVfixedCharWidth);
    h = (float)kGVfixedBoxHeight;
  } else {
    w = (float)gvFontTextWidth(box->font, visible, box->visibleLength);
    h = (float)(gvFontHeight(box->font) + 2);
  }
  box->width = w + (float)kGVtextBoxPad;
  box->height = h;
}

// The zero fill also sets descCapacity to 0, which marks the box as having no description. Width
// and height stay 0 until the box is measured.
void gvTextBoxInit(GVtextBox* box) {
  if (!box) return;
  memset(box, 0, sizeof *box);
  box->size = 1;
  box->font = kGVfont9by15;
  static const uint8_t kText[4] = {255, 255, 255, 180};
  static const uint8_t kBack[4] = {0, 0, 0, 85};
  static const uint8_t kLine[4] = {255, 255, 255, 64};
  memcpy(box->textColor, kText, 4);
  memcpy(box->bgColor, kBack, 4);
  memcpy(box->outlineColor, kLine, 4);
}

// The block must come from malloc because gvTextBoxSetDescription may realloc it.
GVtextBox* gvTextBoxNew() {
  GVtextBox* box = static_cast<GVtextBox*>(malloc(sizeof(GVtextBox)));
  if (box) gvTextBoxInit(box);
  return box;
}

void gvSetTextBox(GVtextBox* box, const char* text) {
  if (!box) return;
  size_t n = text ? strnlen(text, kGVtextBoxMax) : 0;
  // memmove allows text to point into the box's own buffer.
  if (n) memmove(box->text, text, n);
  box->text[n] = '\0';
  gvMeasureTextBox(box);
}

// The description lives directly behind the struct in the same allocation. The pointer returned
// goes stale when gvTextBoxSetDescription grows the box.
const char* gvTextBoxDescription(const GVtextBox* box) {
  if (!box || box->descCapacity <= 0) return "";
  return reinterpret_cast<const char*>(box + 1);
}

// Takes the address of the owner's pointer because growing may move the box; any other copy of
// that pointer is then invalid. text must not point into the box itself, since realloc may release
// it before the copy.
bool gvTextBoxSetDescription(GVtextBox** slot, const char* text) {
  if (!slot || !*slot) return false;
  size_t n = text ? strnlen(text, kGVtextBoxMax) : 0;
  GVtextBox* box = *slot;
  if (n == 0 && box->descCapacity <= 0) return true;  // nothing to keep, nothing kept
  // Capacity counts the terminator and never shrinks: a shorter or empty description reuses the
  // room already there.
  if ((size_t)box->descCapacity < n + 1) {
    GVtextBox* grown = static_cast<GVtextBox*>(realloc(box, sizeof(GVtextBox) + n + 1));
    // On failure realloc leaves the old block intact, so *slot and the earlier description remain
    // valid.
    if (!grown) return false;
    box = grown;
    box->descCapacity = (int32_t)(n + 1);
    *slot = box;
  }
  char* desc = reinterpret_cast<char*>(box + 1);
  if (n) memcpy(desc, text, n);
  desc[n] = '\0';
  return true;
}
