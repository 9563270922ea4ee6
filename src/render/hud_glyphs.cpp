// HUD text: the three freeglut bitmap fonts copied once into one alpha texture, so that a line
// of text is a run of textured quads instead of a glBitmap per character (which the software
// renderer pays dearly for: thousands of tags a frame). The glyphs are freeglut's own, rendered
// into an offscreen framebuffer and read back, so the text looks exactly as glBitmap draws it.
// Without framebuffer objects the characters are drawn one by one through freeglut.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "render/hud.h"

namespace {

constexpr int kPadLeft = 4, kPadBottom = 8;  // room for bearings and descenders in a cell
constexpr int kAtlasWidth = 512, kAtlasHeight = 2048;
constexpr int kCells = 16;                   // 16 x 16 cells a font

struct GVglyphLayout {
  int cellW[kGVhudFontCount], cellH[kGVhudFontCount], bandY[kGVhudFontCount];
};


int gvFontSlot(int font) { return font == kGVfontHelvetica18 ? 1 : font == kGVfontTimesRoman24 ? 2 : 0; }
const int kSlotFonts[kGVhudFontCount] = {kGVfont9by15, kGVfontHelvetica18, kGVfontTimesRoman24};

void* gvGlutFont(int font) {
  switch (font) {
    case kGVfontHelvetica18: return GLUT_BITMAP_HELVETICA_18;
    case kGVfontTimesRoman24: return GLUT_BITMAP_TIMES_ROMAN_24;
    default: return GLUT_BITMAP_9_BY_15;
  }
}

const GVglyphLayout& gvLayout() {
  static const GVglyphLayout layout = [] {  // a constant of the fonts, worked out once
    GVglyphLayout l{};
    int y = 0;
    for (int s = 0; s < kGVhudFontCount; s++) {
      int widest = 0;
      for (int c = 0; c < 256; c++) widest = std::max(widest, gvFontCharWidth(kSlotFonts[s], (unsigned char)c));
      l.cellW[s] = widest + 2 * kPadLeft;
      l.cellH[s] = gvFontHeight(kSlotFonts[s]) + kPadBottom + 4;
      l.bandY[s] = y;
      y += kCells * l.cellH[s];
    }
    return l;
  }();
  return layout;
}

// The glyphs drawn by freeglut into an offscreen buffer, read back as the atlas's alpha.
bool gvBuildAtlas(GVhud& hud) {
  const GVglyphLayout& l = gvLayout();
  GLuint fbo = 0, rb = 0;
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &rb);
  if (!fbo || !rb) return false;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kAtlasWidth, kAtlasHeight);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  std::vector<unsigned char> rgba;
  if (ok) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, kAtlasWidth, kAtlasHeight);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, kAtlasWidth, 0, kAtlasHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_LIGHTING, GL_TEXTURE_2D, GL_COLOR_LOGIC_OP, GL_DITHER,
                       GL_ALPHA_TEST, GL_SCISSOR_TEST, GL_FOG})
      glDisable(cap);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    for (int s = 0; s < kGVhudFontCount; s++)
      for (int c = 1; c < 256; c++) {
        glRasterPos2i((c % kCells) * l.cellW[s] + kPadLeft, l.bandY[s] + (c / kCells) * l.cellH[s] + kPadBottom);
        glutBitmapCharacter(gvGlutFont(kSlotFonts[s]), c);
      }
    rgba.resize((size_t)kAtlasWidth * kAtlasHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kAtlasWidth, kAtlasHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)previous);
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &rb);
  if (!ok) return false;
  std::vector<unsigned char> alpha((size_t)kAtlasWidth * kAtlasHeight);
  for (size_t i = 0; i < alpha.size(); i++) alpha[i] = rgba[i * 4] > 127 ? 255 : 0;
  for (int f = 0; f < kGVhudFontCount; f++)
    for (int c = 0; c < 256; c++) {
      int cx = (c % kCells) * l.cellW[f], cy = l.bandY[f] + (c / kCells) * l.cellH[f];
      GVglyphInk ink = {(short)l.cellW[f], (short)l.cellH[f], 0, 0};
      for (int y = 0; y < l.cellH[f]; y++)
        for (int x = 0; x < l.cellW[f]; x++)
          if (alpha[(size_t)(cy + y) * kAtlasWidth + cx + x]) {
            ink.x0 = std::min(ink.x0, (short)x);
            ink.y0 = std::min(ink.y0, (short)y);
            ink.x1 = std::max(ink.x1, (short)(x + 1));
            ink.y1 = std::max(ink.y1, (short)(y + 1));
          }
      if (ink.x1 <= ink.x0) ink = {0, 0, 0, 0};
      hud.glyphInk[f][c] = ink;
    }
  for (int y = kAtlasHeight - 4; y < kAtlasHeight; y++)  // the solid corner that boxes and lines use
    for (int x = kAtlasWidth - 4; x < kAtlasWidth; x++) alpha[(size_t)y * kAtlasWidth + x] = 255;
  // A name like any other texture's: a fixed name far up would push every texture made later
  // to names no textures file can hold. Nodes never wear it (gvBindTexture).
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (tex == 0) return false;
  glPushAttrib(GL_TEXTURE_BIT);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, kAtlasWidth, kAtlasHeight, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
  glPopAttrib();
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &tex);
    return false;
  }
  hud.glyphTexture = tex;
  return true;
}

bool gvAtlasReady(GVhud& hud) {
  if (hud.glyphState < 0) return false;
  if (hud.glyphState > 0 && glIsTexture(hud.glyphTexture)) return true;
  while (glGetError() != GL_NO_ERROR) {
  }
  if (!gvBuildAtlas(hud)) {
    gvTermWrite("warn 2989 - no glyph texture for the HUD: characters drawn one by one\n");
    hud.glyphState = -1;
    return false;
  }
  hud.glyphState = 1;
  return true;
}

}  // namespace

bool gvHudTextBegin() {
  GVhud& hud = gvData(nullptr)->io.hud;
  hud.glyphsBound = 0;
  if (!gvAtlasReady(hud)) return false;
  // One state for the whole pass: boxes and lines sample the solid corner, glyphs their cells,
  // and the alpha test keeps only the pixels glBitmap would have written.
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, hud.glyphTexture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.0f);
  glTexCoord2f(1.0f - 2.0f / kAtlasWidth, 1.0f - 2.0f / kAtlasHeight);
  hud.glyphsBound = 1;
  return true;
}

void gvHudTextEnd() {
  GVhud& hud = gvData(nullptr)->io.hud;
  if (!hud.glyphsBound) return;
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  hud.glyphsBound = 0;
}

void gvHudSolid() {
  if (gvData(nullptr)->io.hud.glyphsBound) glTexCoord2f(1.0f - 2.0f / kAtlasWidth, 1.0f - 2.0f / kAtlasHeight);
}

void gvDrawText(int font, float x, float y, const char* text, int n) {
  if (!text || n <= 0) return;
  GVhud& hud = gvData(nullptr)->io.hud;
  if (!hud.glyphsBound) {
    glRasterPos2f(x, y);
    void* f = gvGlutFont(font);
    for (int i = 0; i < n && text[i]; i++) glutBitmapCharacter(f, (unsigned char)text[i]);
    return;
  }
  const GVglyphLayout& l = gvLayout();
  int s = gvFontSlot(font);
  const float su = 1.0f / kAtlasWidth, sv = 1.0f / kAtlasHeight;
  glBegin(GL_QUADS);
  float pen = x;
  for (int i = 0; i < n && text[i]; i++) {
    unsigned char c = (unsigned char)text[i];
    const GVglyphInk& ink = hud.glyphInk[s][c];
    if (ink.x1 > ink.x0) {
      float cx = (float)((c % kCells) * l.cellW[s]), cy = (float)(l.bandY[s] + (c / kCells) * l.cellH[s]);
      float x0 = pen - kPadLeft + ink.x0, y0 = y - kPadBottom + ink.y0;
      float x1 = pen - kPadLeft + ink.x1, y1 = y - kPadBottom + ink.y1;
      float u0 = (cx + ink.x0) * su, v0 = (cy + ink.y0) * sv, u1 = (cx + ink.x1) * su, v1 = (cy + ink.y1) * sv;
      glTexCoord2f(u0, v0);
      glVertex2f(x0, y0);
      glTexCoord2f(u1, v0);
      glVertex2f(x1, y0);
      glTexCoord2f(u1, v1);
      glVertex2f(x1, y1);
      glTexCoord2f(u0, v1);
      glVertex2f(x0, y1);
    }
    pen += (float)gvFontCharWidth(font, c);
  }
  glEnd();
  gvHudSolid();
}
