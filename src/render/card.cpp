// [SECTION] Card lines (no GL)
// [SECTION] Drawing
// The card stands to the right of its node's last screen place (to the left when it would leave
// the window), kept inside the window; it follows the node as the camera moves. It is drawn
// after the tags and before the panels, so the panel column and the console stay readable.
#include "render/card.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstring>

#include "core/data.h"
#include "render/hud.h"
#include "scene/idmap.h"
#include "scene/node.h"

// ------------------------------------------------------------------------------------------------
// [SECTION] Card lines (no GL)
// ------------------------------------------------------------------------------------------------

// A link title "<a href="...">text</a>" reads as its text, as a tag shows it.
static std::string gvLinkText(std::string t) {
  // Text that doesn't begin as a link, or whose opening part never ends, comes back whole. With
  // open at 10 and close at 16, the 4 characters from position 12 are kept; without a close the
  // text runs to the end.
  if (t.compare(0, 8, "<a href=") != 0) return t;
  size_t open = t.find("\">", 8);
  if (open == std::string::npos) return t;
  size_t close = t.find('<', open + 2);
  return t.substr(open + 2, close == std::string::npos ? std::string::npos : close - open - 2);
}

std::string gvNodeTitle(GVdata* data, const GVnode* n) {
  if (!n) return std::string();
  if (n->record_id != 0) {
    const GVrecordTag* t = gvFindTag(gvData(data), n->table_id, n->record_id);
    // strnlen bounds the read even if the title fills its array without a terminator. An empty
    // title falls through to the tag's text box.
    if (t && t->title[0]) return gvLinkText(std::string(t->title, strnlen(t->title, sizeof t->title)));
  }
  const GVtextBox* b = gvNodeTagBox(n, data);
  if (!b) return std::string();
  // A link start outside the buffer counts as 0. The length is then cut to the characters really
  // present from there, so the copy can't run past the buffer.
  int start = b->linkStart > 0 && b->linkStart < kGVtextBoxMax ? b->linkStart : 0;
  int len = b->visibleLength > 0 ? b->visibleLength : b->length;
  len = std::min(len, (int)strnlen(b->text + start, (size_t)(kGVtextBoxMax - start)));
  return std::string(b->text + start, (size_t)std::max(len, 0));
}

// The result holds one byte per drawn character, so size() serves as a width in characters. Text
// must pass through here before gvCardCut, which could otherwise split a UTF-8 sequence.
std::string gvCardDisplayText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) {
      out += c < 0x20 || c == 0x7F ? ' ' : (char)c;  // a line break or a tab reads as a space
      // A carriage return and line feed pair gives one space, not two.
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') i++;
      i++;
      continue;
    }
    int len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // A sequence cut off by the end of the string is refused before its missing bytes are read.
    bool ok = len > 0 && i + (size_t)len <= s.size();
    // The mask keeps the lead byte's payload bits. For the bytes C3 A9 the length is 2, the lead
    // gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    unsigned cp = ok ? (c & (0x7F >> len)) : 0;
    for (int k = 1; ok && k < len; k++) {
      unsigned char d = (unsigned char)s[i + (size_t)k];
      if ((d & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {  // not UTF-8: the byte as Latin-1
      out += (char)c;
      // Only the one byte is consumed, so decoding starts afresh at the next.
      i++;
      continue;
    }
    if (cp == 0x2026) out += "...";
    else if (cp >= 0xA0 && cp <= 0xFF) out += (char)cp;
    else if (cp < 0xA0) out += ' ';
    else out += '?';
    i += (size_t)len;
  }
  return out;
}

// Cutting "abcdefgh" to 6 gives "abc...". The minimum of 4 leaves at least one character before
// the dots and keeps the unsigned subtraction from wrapping.
std::string gvCardCut(const std::string& s, int chars) {
  if (chars < 4) chars = 4;
  if ((int)s.size() <= chars) return s;
  return s.substr(0, (size_t)chars - 3) + "...";
}

void gvCardSet(GVdata* data, int node, const std::string& heading, const std::string& note,
               const std::vector<std::pair<std::string, std::string>>& fields) {
  data = gvData(data);
  if (!data) return;
  GVhud& h = data->io.hud;
  h.cardLines.clear();
  h.cardLines.push_back(gvCardCut(gvCardDisplayText(heading), kGVcardLineChars));
  if (!note.empty()) h.cardLines.push_back(gvCardCut(gvCardDisplayText(note), kGVcardLineChars));
  // The limit counts fields only. The heading, the note and the closing count come on top, so a
  // card has at most 43 lines.
  size_t shown = std::min(fields.size(), (size_t)kGVcardLinesMax);
  size_t nameChars = 0;
  for (size_t i = 0; i < shown; i++)
    nameChars = std::max(nameChars, std::min(gvCardDisplayText(fields[i].first).size(), (size_t)kGVcardNameChars));
  for (size_t i = 0; i < shown; i++) {
    std::string name = gvCardCut(gvCardDisplayText(fields[i].first), kGVcardNameChars);
    // Names are padded to the longest shown name so the values line up: beside "country", "id"
    // gets five more spaces. With names held to 24 characters, at least 46 of the 72 remain for
    // the value.
    name.resize(std::max(name.size(), nameChars), ' ');
    std::string line = name + "  " + gvCardDisplayText(fields[i].second);
    h.cardLines.push_back(gvCardCut(line, kGVcardLineChars));
  }
  if (fields.size() > shown) h.cardLines.push_back("... " + std::to_string(fields.size() - shown) + " more columns");
  // The longest line is stored because gvDrawCard derives the panel's width from it.
  h.cardChars = 0;
  for (const std::string& l : h.cardLines) h.cardChars = std::max(h.cardChars, (int)l.size());
  h.cardNode = node;
}

void gvCardClose(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  // Id 0 marks the card as closed; gvCardOpen and gvDrawCard test nothing else.
  data->io.hud.cardNode = 0;
  data->io.hud.cardLines.clear();
  data->io.hud.cardChars = 0;
}

bool gvCardOpen(GVdata* data) {
  data = gvData(data);
  return data && data->io.hud.cardNode != 0;
}

long long gvSelectedCount(GVdata* data) {
  data = gvData(data);
  if (!data) return 0;
  const GVmap& m = data->map;
  if (m.updateListMax < 0 || !m.updateList) return 0;
  long long n = 0;
  // Empty entries are skipped and HUD nodes don't count, even when selected.
  for (int i = 0; i < m.updateListCount; i++)
    if (m.updateList[i] && m.updateList[i]->selected && m.updateList[i]->type != kGVnodeTypeHud) n++;
  return n;
}

// ------------------------------------------------------------------------------------------------
// [SECTION] Drawing
// ------------------------------------------------------------------------------------------------

namespace {
void gvPanel(float x0, float y0, float x1, float y1, const uint8_t fill[4], const uint8_t edge[4]) {
  glColor4ub(fill[0], fill[1], fill[2], fill[3]);
  gvHudQuad(x0, y0, x1, y1);
  glColor4ub(edge[0], edge[1], edge[2], edge[3]);
  // The outline runs one pixel inside the fill. The edge colour stays current afterwards, so
  // callers set their text colour after this call.
  glBegin(GL_LINE_LOOP);
  glVertex2f(x0 + 1.0f, y0 + 1.0f);
  glVertex2f(x1 - 1.0f, y0 + 1.0f);
  glVertex2f(x1 - 1.0f, y1 - 1.0f);
  glVertex2f(x0 + 1.0f, y1 - 1.0f);
  glEnd();
}
const uint8_t kCardFill[4] = {12, 16, 28, 225};
const uint8_t kCardEdge[4] = {255, 220, 90, 255};
const uint8_t kTipFill[4] = {0, 0, 0, 200};
const uint8_t kTipEdge[4] = {255, 255, 255, 160};
}  // namespace

void gvDrawCard(GVdata* data) {
  GVhud& h = data->io.hud;
  if (!h.cardNode) return;
  // The id is checked against the table's range before it is used as an index, and the node is
  // looked up anew each frame because it may have gone since the card opened.
  GVnode* n = data->map.nodeById && h.cardNode > 0 && h.cardNode < kGVnodeMax ? data->map.nodeById[h.cardNode] : nullptr;
  if (!n) {  // its node was deleted or the scene replaced
    gvCardClose(data);
    return;
  }
  const GVwindow& w = data->io.window;
  float width = 12.0f + 9.0f * (float)h.cardChars;
  float height = 8.0f + kGVcardLine * (float)h.cardLines.size();
  float halfW = 0.5f * (float)w.width, halfH = 0.5f * (float)w.height;
  // HUD pixels from the window centre; the node's place is in window pixels from the lower left.
  float nx = n->screenPos[0] - halfW, ny = n->screenPos[1] - halfH;
  // A depth outside 0..1 means the node isn't between the near and far planes and its screen place
  // is no use; the card then stands beside the window's centre.
  bool seen = n->screenPos[2] >= 0.0f && n->screenPos[2] <= 1.0f;
  if (!seen) nx = ny = 0.0f;
  float x0 = nx + 18.0f;
  // In a window 800 wide, a 20-character card is 192 pixels wide. For a node at 300 its right end
  // would be 510, past 396, so it starts at 300 - 18 - 192 = 90.
  if (x0 + width > halfW - 4.0f) x0 = nx - 18.0f - width;  // no room on the right: on the left
  // The left limit is applied last, so a card wider than the window still shows the start of its
  // lines.
  x0 = std::max(-halfW + 4.0f, std::min(x0, halfW - 4.0f - width));
  float y1 = ny + 0.5f * height;
  // The top limit wins in the same way: a card taller than the window keeps its heading in view.
  y1 = std::min(halfH - 4.0f, std::max(y1, -halfH + 4.0f + height));
  float y0 = y1 - height;
  gvPanel(x0, y0, x0 + width, y1, kCardFill, kCardEdge);
  // Baselines go down from the top edge by one line each, which leaves the last one 8 pixels above
  // the bottom.
  float y = y1 - kGVcardLine;
  for (size_t i = 0; i < h.cardLines.size(); i++) {
    if (i == 0) glColor4ub(255, 220, 90, 255);
    else glColor4ub(230, 230, 230, 255);
    const std::string& l = h.cardLines[i];
    gvDrawText(kGVfont9by15, x0 + 6.0f, y, l.data(), (int)l.size());
    y -= kGVcardLine;
  }
}

void gvDrawHoverTitle(GVdata* data) {
  GVhud& h = data->io.hud;
  if (!h.hoverNode) return;
  GVnode* n = data->map.nodeById && h.hoverNode > 0 && h.hoverNode < kGVnodeMax ? data->map.nodeById[h.hoverNode] : nullptr;
  if (!n || n->type == kGVnodeTypeHud) return;
  std::string title = gvCardCut(gvCardDisplayText(gvNodeTitle(data, n)), kGVcardLineChars);
  if (title.empty()) return;
  const GVwindow& w = data->io.window;
  const GVmouse& m = data->io.mouse;
  float halfW = 0.5f * (float)w.width, halfH = 0.5f * (float)w.height;
  float width = 12.0f + 9.0f * (float)title.size(), height = 21.0f;
  // The pointer is measured from the window's upper left with y down, the HUD from the centre with
  // y up. In an 800 by 600 window, pointer (100, 50) puts the box's upper left corner at (-286,
  // 240).
  float x0 = (float)m.passiveX - halfW + 14.0f;
  float y1 = halfH - (float)m.passiveY - 10.0f;  // below and right of the pointer's tip
  if (x0 + width > halfW - 2.0f) x0 = (float)m.passiveX - halfW - 6.0f - width;
  x0 = std::max(-halfW + 2.0f, x0);
  // Near the lower edge the box is lifted until its bottom is 2 pixels inside the window.
  if (y1 - height < -halfH + 2.0f) y1 = -halfH + 2.0f + height;
  gvPanel(x0, y1 - height, x0 + width, y1, kTipFill, kTipEdge);
  glColor4ub(255, 255, 255, 255);
  gvDrawText(kGVfont9by15, x0 + 6.0f, y1 - 15.0f, title.data(), (int)title.size());
}

void gvDrawSelectedCount(GVdata* data) {
  GVhud& h = data->io.hud;
  // The count is stored before the early return, so it also goes back to 0 when nothing is
  // selected.
  h.selectedCount = gvSelectedCount(data);
  if (h.selectedCount <= 0) return;
  char text[48];
  // The longest count has 19 digits, 28 characters with the word, so the text always fits and n is
  // its true length.
  int n = snprintf(text, sizeof text, "%lld selected", h.selectedCount);
  const GVwindow& w = data->io.window;
  float width = 12.0f + 9.0f * (float)n, height = 21.0f;
  // The right edge is fixed and the box grows to the left: "12 selected" is 11 characters, so 111
  // pixels.
  float x1 = 0.5f * (float)w.width - 5.0f, y0 = -0.5f * (float)w.height + 5.0f;
  gvPanel(x1 - width, y0, x1, y0 + height, kTipFill, kCardEdge);
  glColor4ub(255, 220, 90, 255);
  gvDrawText(kGVfont9by15, x1 - width + 6.0f, y0 + 6.0f, text, n);
}
