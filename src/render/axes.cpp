// [SECTION] Where the HUD panels stand
// [SECTION] Axis lines (scene pass)
// [SECTION] Labels and the key (HUD pass)
// The loaded table's axes run along the near edges of its box: x along the south edge, y along
// the west edge, z up the south-east corner. Labels are drawn on the HUD at the projected
// places of the ticks, in screen pixels, so they read the same at any distance.
#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/data.h"
#include "io/tablekey.h"
#include "render/axes.h"
#include "render/hud.h"
#include "render/matrix.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Where the HUD panels stand
// ---------------------------------------------------------------------------------------------

int gvKeyLineCount(const GVtableKey& key) {
  int n = 0;
  if (key.color == kGVkeyColorPalette) n += 1 + (int)key.entries.size() + (key.more > 0 ? 1 : 0);
  else if (key.color == kGVkeyColorRange) n += 3;
  n += (int)key.sizeLines.size();
  return n;
}

GVhudRect gvKeyPanelRect(const GVtableKey& key, int w, int h) {
  float top = 0.5f * (float)h - 32.0f;  // under the frame-rate box
  float right = 0.5f * (float)w - 5.0f;
  float height = kGVkeyLine * (float)gvKeyLineCount(key) + 8.0f;
  return {right - kGVkeyPanelWidth, top - height, right, top};
}

static bool gvOverlap(const GVhudRect& a, const GVhudRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool gvHudCovers(GVdata* data, const GVhudRect& r) {
  const GVwindow& w = data->io.window;
  const GVconsole& c = data->io.console;
  const GVhud& hud = data->io.hud;
  float hw = 0.5f * (float)w.width, hh = 0.5f * (float)w.height;
  if (r.x0 < -hw || r.x1 > hw || r.y0 < -hh || r.y1 > hh) return true;  // off the window
  if (hud.columnHeight > 0.0f && gvOverlap(r, {-hw, hh - 10.0f - hud.columnHeight, -hw + 160.0f, hh})) return true;
  if (c.level > 1 && gvOverlap(r, {hw - 110.0f, hh - 30.0f, hw, hh})) return true;
  const GVtableKey* key = data->io.files.tableKey.get();
  if (key && w.dataAxes && gvKeyLineCount(*key) > 0 && gvOverlap(r, gvKeyPanelRect(*key, w.width, w.height))) return true;
  if (c.level > 0 || c.mode != 0) {
    float lines = (float)(c.level == 0 ? 1 : 3) * 15.0f + 8.0f;
    if (gvOverlap(r, {hud.consoleX, hud.consoleY, hud.consoleX + c.boxWidth + 160.0f, hud.consoleY + lines})) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Axis lines (scene pass)
// ---------------------------------------------------------------------------------------------

// The world point at fraction t along axis k, on the near edges of the box: z stands at the
// south-east corner, clear of the y axis's labels at the south-west one.
static void gvAxisPoint(const GVtableKey& key, int k, float t, float out[3]) {
  out[0] = k == 2 ? key.boxHi[0] : key.boxLo[0];
  out[1] = key.boxLo[1];
  out[2] = key.boxLo[2];
  const GVtableAxis& ax = key.axis[k];
  out[k] = ax.lo + t * (ax.hi - ax.lo);
}

static bool gvAxesShown(GVdata* data) {
  const GVwindow& w = data->io.window;
  return w.dataAxes && !w.picking && !w.hudOff && data->io.files.tableKey &&
         data->io.files.loading.load(std::memory_order_acquire) <= 0;
}

void gvDrawTableAxes(GVdata* data) {
  if (!gvAxesShown(data) || data->io.window.glOff) return;
  const GVtableKey& key = *data->io.files.tableKey;
  float size = 0.0f;
  for (int k = 0; k < 3; k++) size = std::max(size, key.boxHi[k] - key.boxLo[k]);
  float tick = 0.015f * size;
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glLineWidth(1.5f);
  glColor4ub(230, 230, 230, 255);
  glBegin(GL_LINES);
  for (int k = 0; k < 3; k++) {
    const GVtableAxis& ax = key.axis[k];
    if (!ax.on) continue;
    float a[3], b[3];
    gvAxisPoint(key, k, 0.0f, a);
    gvAxisPoint(key, k, 1.0f, b);
    glVertex3fv(a);
    glVertex3fv(b);
    // Ticks stand out of the box: x ticks to the south, y ticks to the west, z ticks to the east.
    int across = k == 0 ? 1 : 0;
    float out = k == 2 ? tick : -tick;
    for (float t : ax.at) {
      float p[3];
      gvAxisPoint(key, k, t, p);
      glVertex3fv(p);
      p[across] += out;
      glVertex3fv(p);
    }
  }
  glEnd();
  glPopAttrib();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Labels and the key (HUD pass)
// ---------------------------------------------------------------------------------------------

// The HUD place of a world point, false when behind the eye.
static bool gvHudPlace(GVdata* data, const float p[3], float out[2]) {
  const GVwindow& w = data->io.window;
  GVmat4 view;
  memcpy(view.m, w.view, sizeof view.m);
  float s[3];
  if (!gvProject(view, w.projection, w.viewport, p, s) || s[2] < 0.0f || s[2] > 1.0f) return false;
  out[0] = s[0] - 0.5f * (float)w.width;
  out[1] = s[1] - 0.5f * (float)w.height;
  return true;
}

// Text with its left end at x (align 0), centred (1) or ending at x (2); false when a panel or
// another label is there.
static bool gvLabel(GVdata* data, const std::string& text, float x, float y, int align) {
  int n = (int)std::min<size_t>(text.size(), 40);
  float width = 9.0f * (float)n;
  if (align == 1) x -= width / 2;
  else if (align == 2) x -= width;
  GVhudRect r = {x - 2.0f, y - 4.0f, x + width + 2.0f, y + 12.0f};
  if (gvHudCovers(data, r)) return false;
  // A label that would overlap one drawn before it this frame is left out.
  GVrenderState& rs = data->io.render;
  for (int i = 0; i < rs.labelCount; i++)
    if (gvOverlap(r, rs.labels[i])) return false;
  if (rs.labelCount < kGVlabelsMax) rs.labels[rs.labelCount++] = r;
  glColor4ub(0, 0, 0, 210);  // a dark plate: labels read over pins, lines and the grid alike
  gvHudQuad(r.x0, r.y0, r.x1, r.y1);
  glColor4ub(235, 235, 235, 255);
  gvDrawText(kGVfont9by15, x, y, text.data(), n);
  return true;
}

void gvDrawTableAxisLabels(GVdata* data) {
  if (!gvAxesShown(data)) return;
  const GVtableKey& key = *data->io.files.tableKey;
  float size = 0.0f;
  for (int k = 0; k < 3; k++) size = std::max(size, key.boxHi[k] - key.boxLo[k]);
  data->io.render.labelCount = 0;
  // Titles first: they say what the numbers mean, so they win a place over a tick label.
  for (int k = 0; k < 3; k++) {
    const GVtableAxis& ax = key.axis[k];
    if (!ax.on) continue;
    float p[3], h[2];
    gvAxisPoint(key, k, 1.0f, p);
    if (k == 2) p[2] += 0.04f * size;
    else p[k] += 0.04f * size;
    if (gvHudPlace(data, p, h)) gvLabel(data, ax.title, h[0] + (k == 2 ? 4.0f : 0.0f), h[1], k == 2 ? 0 : 1);
  }
  for (int k = 0; k < 3; k++) {
    const GVtableAxis& ax = key.axis[k];
    if (!ax.on) continue;
    int across = k == 0 ? 1 : 0;
    float out = k == 2 ? 0.03f * size : -0.03f * size;
    float lastX = -1e9f, lastY = -1e9f;
    for (size_t i = 0; i < ax.at.size(); i++) {
      float p[3], h[2];
      gvAxisPoint(key, k, ax.at[i], p);
      p[across] += out;
      if (!gvHudPlace(data, p, h)) continue;
      // Labels closer than their own size to the last one drawn are left out.
      float gap = k == 0 ? fabsf(h[0] - lastX) : fabsf(h[1] - lastY);
      float room = k == 0 ? 9.0f * (float)ax.label[i].size() + 8.0f : 16.0f;
      if (gap < room) continue;
      // x labels centred under their ticks, y labels ending left of theirs, z labels starting right.
      if (gvLabel(data, ax.label[i], h[0], h[1] - (k == 0 ? 14.0f : 5.0f), k == 0 ? 1 : k == 1 ? 2 : 0)) {
        lastX = h[0];
        lastY = h[1];
      }
    }
  }
}

static void gvSwatch(float x, float y, const uint8_t rgb[3]) {
  glColor4ub(rgb[0], rgb[1], rgb[2], 255);
  gvHudQuad(x, y, x + 10.0f, y + 10.0f);
}

void gvDrawTableKey(GVdata* data) {
  if (!gvAxesShown(data)) return;
  const GVtableKey& key = *data->io.files.tableKey;
  int lines = gvKeyLineCount(key);
  if (lines == 0) return;
  const GVwindow& w = data->io.window;
  GVhudRect r = gvKeyPanelRect(key, w.width, w.height);
  if (r.y0 < -0.5f * (float)w.height) return;  // a window too small for it
  glColor4ub(0, 0, 0, 170);
  gvHudQuad(r.x0, r.y0, r.x1, r.y1);
  glColor4ub(200, 200, 200, 255);
  glBegin(GL_LINE_LOOP);
  glVertex2f(r.x0 + 1.0f, r.y0 + 1.0f);
  glVertex2f(r.x1 - 1.0f, r.y0 + 1.0f);
  glVertex2f(r.x1 - 1.0f, r.y1 - 1.0f);
  glVertex2f(r.x0 + 1.0f, r.y1 - 1.0f);
  glEnd();
  const int chars = (int)((kGVkeyPanelWidth - 10.0f) / 9.0f);
  float x = r.x0 + 5.0f, y = r.y1 - kGVkeyLine;
  auto text = [&](float at, const std::string& s, int room) {
    glColor4ub(235, 235, 235, 255);
    gvDrawText(kGVfont9by15, at, y, s.data(), (int)std::min<size_t>(s.size(), (size_t)room));
  };
  if (key.color == kGVkeyColorPalette) {
    text(x, key.colorTitle, chars);
    y -= kGVkeyLine;
    for (const GVkeyEntry& e : key.entries) {
      gvSwatch(x, y - 1.0f, e.rgb);
      text(x + 15.0f, e.label, chars - 2);
      y -= kGVkeyLine;
    }
    if (key.more > 0) {
      std::string more = "... " + gvKeyNumberText((double)key.more) + " more";
      text(x + 15.0f, more, chars - 2);
      y -= kGVkeyLine;
    }
  } else if (key.color == kGVkeyColorRange) {
    text(x, key.colorTitle, chars);
    y -= kGVkeyLine;
    float bx0 = x, bx1 = r.x1 - 5.0f;
    gvHudSolid();
    glBegin(GL_QUADS);
    glColor4ub(key.rgbLo[0], key.rgbLo[1], key.rgbLo[2], 255);
    glVertex2f(bx0, y);
    glColor4ub(key.rgbHi[0], key.rgbHi[1], key.rgbHi[2], 255);
    glVertex2f(bx1, y);
    glVertex2f(bx1, y + 10.0f);
    glColor4ub(key.rgbLo[0], key.rgbLo[1], key.rgbLo[2], 255);
    glVertex2f(bx0, y + 10.0f);
    glEnd();
    y -= kGVkeyLine;
    text(x, key.rangeLo, chars / 2);
    int n = (int)std::min<size_t>(key.rangeHi.size(), (size_t)(chars / 2));
    text(bx1 - 9.0f * (float)n, key.rangeHi, n);
    y -= kGVkeyLine;
  }
  for (const std::string& s : key.sizeLines) {
    text(x, s, chars);
    y -= kGVkeyLine;
  }
}
