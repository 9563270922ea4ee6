// The heads-up display and text tags in the real window: screenshots and frames read back.
#include <GL/freeglut.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "gl_env.h"
#include "gl_image.h"
#include "gl_scene.h"
#include "render/draw_math.h"
#include "render/hud.h"
#include "render/render.h"
#include "scene/scene.h"

namespace {

using vt::frame;
using vt::pickAt;

// The shared scratch, with pins that carry a text tag.
struct HudScratch : vt::GlScratch {
  using GlScratch::GlScratch;
  GVnode* pin(float x, float y, int tagMode) {
    vt::TermCapture quiet;
    GVnode* n = gvNodeNew(nullptr, d, kGVnodeTypePin);
    n->translate[0] = x;
    n->translate[1] = y;
    n->tag_mode = tagMode;
    gvSetNodeTag(n, d);
    return keep(n);
  }
};

// Pixels of a rectangle (window pixels, origin bottom left) bright in red and green alike: the
// HUD's white text and grey outlines, never the blue grid.
int greyPixels(const vt::Image& img, int x0, int y0, int x1, int y1, int threshold = 100) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(img.h, y1); y++)
    for (int x = std::max(0, x0); x < std::min(img.w, x1); x++) {
      const uint8_t* p = img.at(x, y);
      n += p[0] > threshold && p[1] > threshold;
    }
  return n;
}

vt::Image screenshot(GVdata* d) {
  vt::TermCapture quiet;
  d->io.window.lastShot[0] = '\0';
  gvScreenshotRequest(d);
  vt::stepFrames(1);
  vt::Image img;
  std::string file = d->io.window.lastShot;
  if (!file.empty()) {
    vt::loadImage(file, &img);
    remove(file.c_str());  // the image folder's files become textures at the next start-up
  }
  return img;
}

}  // namespace

TEST(HudGl, FontTablesAreFreeglutsOwnMetrics) {
  VT_REQUIRE_GL();
  struct Font {
    int code;
    void* glut;
  } fonts[] = {{kGVfont9by15, GLUT_BITMAP_9_BY_15},
               {kGVfontHelvetica18, GLUT_BITMAP_HELVETICA_18},
               {kGVfontTimesRoman24, GLUT_BITMAP_TIMES_ROMAN_24}};
  for (const Font& f : fonts) {
    EXPECT_EQ(gvFontHeight(f.code), glutBitmapHeight(f.glut)) << f.code;
    for (int c = 0; c < 256; c++) EXPECT_EQ(gvFontCharWidth(f.code, (unsigned char)c), glutBitmapWidth(f.glut, c)) << f.code << " " << c;
    const char* text = "Vesk: tags & panels 0123";
    EXPECT_EQ(gvFontTextWidth(f.code, text, (int)strlen(text)),
              glutBitmapLength(f.glut, reinterpret_cast<const unsigned char*>(text)));
  }
}

TEST(HudGl, ScreenshotAtLevelTwoShowsThePanelColumnTopLeftAndAtLevelZeroNone) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  HudScratch s(d);
  vt::stepFrames(2);
  d->io.console.level = 2;
  vt::Image two = screenshot(d);
  ASSERT_EQ(two.w, 960);
  ASSERT_EQ(two.h, 540);
  // The column: 22 panels of 21 pixels below y = 535, x 5..150; nothing of it right of 160.
  int column = greyPixels(two, 5, 535 - 22 * 21, 151, 536);
  EXPECT_GT(column, 3000);
  EXPECT_EQ(greyPixels(two, 160, 60, 800, 536), 0);  // the middle of the top: scene only
  EXPECT_GT(greyPixels(two, 960 - 105, 540 - 25, 960, 540), 50);  // FPS at the top right
  EXPECT_GT(greyPixels(two, 9, 10, 400, 55), 50);                 // console lines at the bottom
  d->io.console.level = 0;
  vt::Image zero = screenshot(d);
  ASSERT_EQ(zero.w, 960);
  EXPECT_EQ(greyPixels(zero, 0, 0, 960, 540), 0);
}

TEST(HudGl, TagsShowWhenTagModeIsOnAndOnlyTheLinkText) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  HudScratch s(d);
  d->io.console.level = 0;  // the tag alone
  GVnode* n = s.pin(0, 10, 0);
  vt::stepFrames(1);
  int sx = (int)n->screenPos[0], sy = (int)n->screenPos[1];
  ASSERT_GT(sx, 0);
  ASSERT_LT(sx, 800);
  vt::Image off = frame();
  EXPECT_EQ(greyPixels(off, sx, sy, sx + 200, sy + 40), 0);
  n->tag_mode = 1;
  gvSetNodeTag(n, d);
  vt::stepFrames(1);
  vt::Image on = frame();
  int w = (int)gvNodeTagBox(n)->width, h = (int)gvNodeTagBox(n)->height;
  EXPECT_EQ(w, (int)(strlen(gvNodeTagBox(n)->text) * 9 + 10));
  EXPECT_GT(greyPixels(on, sx, sy, sx + w, sy + h), 30) << gvNodeTagBox(n)->text;
  EXPECT_EQ(greyPixels(on, sx + w + 2, sy, sx + w + 200, sy + h), 0);
  // Plain large tag (mode 6): text in the node's colour, no outline.
  n->color[0] = 255;
  n->color[1] = 0;
  n->color[2] = 0;
  n->tag_mode = 6;
  gvSetTextBox(gvNodeTagOwn(n), "<a href=\"http://x.org\">Wide link text</a>");
  n->tag->size = 6;
  gvMeasureTextBox(n->tag);
  vt::stepFrames(1);
  vt::Image plain = frame();
  w = (int)gvNodeTagBox(n)->width;
  h = (int)gvNodeTagBox(n)->height;
  int red = 0, white = 0;
  for (int y = sy; y < sy + h; y++)
    for (int x = sx; x < sx + w; x++) {
      const uint8_t* p = plain.at(x, y);
      red += p[0] > 120 && p[1] < 40 && p[2] < 40;
      white += p[0] > 100 && p[1] > 100;
    }
  EXPECT_GT(red, 40);
  EXPECT_EQ(white, 0);
  // Only the link text is drawn: nothing past its measured box.
  EXPECT_EQ(greyPixels(plain, sx + w + 2, sy, sx + w + 300, sy + h, 60), 0);
  int redBeyond = 0;
  for (int y = sy; y < sy + h; y++)
    for (int x = sx + w + 2; x < std::min(960, sx + w + 300); x++) redBeyond += plain.at(x, y)[0] > 120;
  EXPECT_EQ(redBeyond, 0);
}

TEST(HudGl, PickPassFindsHudPanelsAndTagsByTheirNodeIds) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  HudScratch s(d);
  d->io.console.level = 2;
  GVnode* n = s.pin(0, 10, 1);
  vt::stepFrames(1);
  // Item 11 (the tool panel): the seventh panel of the column, 21 pixels each from y = 535.
  GVnode* tool = gvHudItem(d, kGVhudItemTool);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(pickAt(d, 60, 535 - 7 * 21 + 10), tool->id);
  EXPECT_EQ(pickAt(d, (int)n->screenPos[0] + 4, (int)n->screenPos[1] + 4), n->id);
  d->io.window.picking = 1;
  gvDrawFrame(d);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));  // identity colours reach the buffer unblended
  d->io.window.picking = 0;
}

TEST(HudGl, RegionBoxLeavesTheRestOfTheHudBlendingWithTheDestinationColour) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  HudScratch s(d);
  ASSERT_NE(d->io.mouse.region, nullptr);
  GVnode* r = d->io.mouse.region;
  r->translate[0] = 600;
  r->translate[1] = 300;
  gvNodeRareFor(r)->translate_vec[0] = -200;  // dragged up and to the left: the box still faces the viewer
  gvNodeRareFor(r)->translate_vec[1] = 100;
  r->hide = 0;
  d->io.mouse.tool = kGVtoolSelect;
  d->io.console.level = 0;
  vt::Image img = frame();
  GLint dst = 0;
  glGetIntegerv(GL_BLEND_DST, &dst);
  EXPECT_EQ(dst, GL_DST_COLOR);
  // The outline is yellow, inside the rectangle 400..600 x 300..400.
  int yellow = 0;
  for (int y = 300; y < 400; y++)
    for (int x = 400; x < 600; x++) {
      const uint8_t* p = img.at(x, y);
      yellow += p[0] > 60 && p[1] > 60 && p[2] < 30;
    }
  EXPECT_GT(yellow, 300);
  d->io.mouse.tool = kGVtoolCombo;
  frame();
  glGetIntegerv(GL_BLEND_DST, &dst);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
}

// The glyph texture is a copy of freeglut's bitmaps: text drawn from it matches glBitmap's.
TEST(HudGl, TextFromTheGlyphTextureMatchesFreeglutsBitmaps) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  HudScratch s(d);
  d->io.console.level = 4;  // medium font in the column, small in the console, large in a tag
  GVnode* n = s.pin(0, 10, 5);
  gvSetTextBox(gvNodeTagOwn(n), "Tags: jgpq AZ 0123 _|");
  n->tag->size = 5;
  gvMeasureTextBox(n->tag);
  vt::stepFrames(1);
  vt::Image atlas = frame();
  ASSERT_EQ(d->io.hud.glyphState, 1);
  // A name from glGenTextures like any other (a fixed name far up pushed later textures out of
  // the range a textures file holds), and never one of the list's images.
  EXPECT_GT(d->io.hud.glyphTexture, 0u);
  EXPECT_LT(d->io.hud.glyphTexture, (unsigned)kGVextTextureMax);
  for (int i = 1; i <= d->io.textures.entryCount; i++)
    EXPECT_NE((unsigned)d->io.textures.list[i].name, d->io.hud.glyphTexture) << i;
  d->io.hud.glyphState = -1;
  vt::Image bitmaps = frame();
  d->io.hud.glyphState = 0;  // made again from the bitmaps on the next pass
  ASSERT_EQ(atlas.w, bitmaps.w);
  // The column and the console sit on whole pixels: the same pixels. (The FPS text changes; the
  // column's last panel hangs below the window, where glBitmap drops a whole line whose start
  // is outside and the texture shows the part inside.)
  int differ = 0, lit = 0;
  for (int y = 12; y < atlas.h - 30; y++)
    for (int x = 0; x < 800; x++) {
      bool inTag = x >= n->screenPos[0] - 2 && x < n->screenPos[0] + gvNodeTagBox(n)->width + 2 &&
                   y >= n->screenPos[1] - 2 && y < n->screenPos[1] + gvNodeTagBox(n)->height + 2;
      if (inTag) continue;
      const uint8_t* a = atlas.at(x, y);
      const uint8_t* b = bitmaps.at(x, y);
      bool d1 = abs(a[0] - b[0]) > 8 || abs(a[1] - b[1]) > 8 || abs(a[2] - b[2]) > 8;
      differ += d1;
      lit += b[0] > 100 && b[1] > 100;
    }
  EXPECT_GT(lit, 3000);
  EXPECT_LE(differ, 10) << differ << " of " << lit;
  // The tag lies off the pixel grid, where the two may round apart by a pixel: the same ink.
  auto ink = [&](const vt::Image& img) {
    int count = 0;
    for (int y = (int)n->screenPos[1] - 2; y < (int)(n->screenPos[1] + gvNodeTagBox(n)->height) + 2; y++)
      for (int x = (int)n->screenPos[0] - 2; x < (int)(n->screenPos[0] + gvNodeTagBox(n)->width) + 2; x++)
        count += img.at(x, y)[0] > 150 && img.at(x, y)[1] > 150;
    return count;
  };
  EXPECT_GT(ink(bitmaps), 200);
  EXPECT_NEAR(ink(atlas), ink(bitmaps), ink(bitmaps) / 20);
}

// The console panel's input marks: the blinking cursor, and the highlight of a selected line.
TEST(HudGl, ConsoleCursorBlinksAndASelectedLineIsHighlighted) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  HudScratch s(d);
  GVconsole& c = d->io.console;
  vt::stepFrames(1);
  d->io.console.level = 1;
  int col = c.cursorCol, row = c.cursorRow, all = c.selectAll;
  unsigned char active = c.inputActive;
  c.cursorCol = 30;  // past the text of the newest line
  c.cursorRow = 0;
  c.inputActive = 1;
  c.selectAll = 0;
  // The marker cell: 9 pixels at x = 9 * column from the panel's text origin (5 + 4, 5 + 7).
  int x0 = 9 + 9 * 30, y0 = 12 - 4;
  d->io.timing.blinkPhase = true;
  vt::Image on = frame();
  d->io.timing.blinkPhase = false;
  vt::Image off = frame();
  EXPECT_GT(greyPixels(on, x0, y0, x0 + 9, y0 + 12), 4);
  EXPECT_EQ(greyPixels(off, x0, y0, x0 + 9, y0 + 12), 0);
  c.selectAll = 1;  // highlighted from x = 7 to the cursor, off-phase of the blink
  vt::Image lit = frame();
  EXPECT_GT(greyPixels(lit, 9 + 8, 12 - 3, 9 + 9 * 30 - 1, 12 + 11, 100), 9 * 30 * 10);
  c.cursorCol = col;
  c.cursorRow = row;
  c.selectAll = all;
  c.inputActive = active;
}
