// [SECTION] The HUD tree
// [SECTION] Text and boxes
// [SECTION] Region box, FPS panel and console panel
// [SECTION] The HUD pass
// The heads-up display: drawn over the scene at the end of every frame in window pixels (origin
// at the window centre, y up) with a projection of its own, so that the pixel mapping holds for
// any camera field of view. The panel texts come from hud_panels.cpp; this file only draws.
#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/data.h"
#include "core/msg.h"
#include "render/axes.h"
#include "render/card.h"
#include "render/draw_math.h"
#include "render/hud.h"
#include "render/render.h"
#include "scene/node.h"
#include "scene/scene.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] The HUD tree
// ---------------------------------------------------------------------------------------------

void gvInitHudTree(GVdata* data) {
  data = gvData(data);
  GVnode* root = gvHudRootNew(data);
  if (!root) {
    gvTermWrite("err 2987 - HUD root could not be made\n");
    return;
  }
  // Runs before the built-already test, so a root that lost or never had its tag box gets one even
  // when its items exist.
  if (!root->tag) gvSetNodeTag(root, data);
  if (root->child_count > 0) return;  // built already
  for (int i = 0; i < kGVhudItemCount; i++) {
    GVnode* n = gvNodeNew(root, data, kGVnodeTypeHud);
    if (!n) {
      gvTermWrite("err 2988 - HUD item could not be made\n");
      return;
    }
    // Creation order is the item number: the first child made is item 0, and hudType keeps that
    // number on the node.
    if (GVnodeRare* x = gvNodeRareFor(n)) x->hudType = i;
    if (!n->tag) gvSetNodeTag(n, data);  // without the scene hook (headless set-ups)
    if (!n->tag) continue;
    if (i == kGVhudItemMode) {
      // The start-up pick mode and tool are set beside their panels, so that state and panel text
      // start out in agreement.
      data->io.mouse.pick_mode = kGVpickPin;
      gvMeasureTextBox(n->tag);
    } else if (i == kGVhudItemTool) {
      data->io.mouse.tool = kGVtoolCombo;
      gvSetTextBox(n->tag, "tool: Combo    ");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Text and boxes
// ---------------------------------------------------------------------------------------------

// The visible part of a box's text with its baseline origin at (x, y).
static void gvBoxText(const GVtextBox* box, float x, float y) {
  // An offset outside 0..kGVtextBoxMax falls back to the start of the text. An offset equal to the
  // maximum passes, but leaves strnlen a bound of 0, so no character is read.
  int start = box->linkStart < 0 || box->linkStart > kGVtextBoxMax ? 0 : box->linkStart;
  int n = std::min(box->visibleLength, (int)strnlen(box->text + start, (size_t)(kGVtextBoxMax - start)));
  gvDrawText(box->font, x, y, box->text + start, n);
}

// Sorting the corners keeps the winding counter-clockwise, GL's default front face, so a box given
// backwards is not lost to face culling. The region box relies on this when its extent is
// negative.
void gvHudQuad(float x0, float y0, float x1, float y1) {
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  gvHudSolid();
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}

// The loop is inset so the line falls on the box's own pixels: a 100 by 20 box is outlined from
// (1, 2) to (98, 19).
static void gvOutline(float w, float h) {
  gvHudSolid();
  glBegin(GL_LINE_LOOP);
  glVertex2f(1.0f, 2.0f);
  glVertex2f(w - 2.0f, 2.0f);
  glVertex2f(w - 2.0f, h - 1.0f);
  glVertex2f(1.0f, h - 1.0f);
  glEnd();
}

void gvDrawTextBox(const GVtextBox* box) {
  if (!box) return;
  glColor4ubv(box->bgColor);
  gvHudQuad(0.0f, 0.0f, box->width, box->height);
  glColor4ubv(box->outlineColor);
  gvOutline(box->width, box->height);
  glColor4ubv(box->textColor);
  gvBoxText(box, 5.0f, 6.0f);
}

void gvDrawHudNode(GVnode* node, GVdata* data) {
  data = gvData(data);
  if (!node || node->hide) return;
  const GVtextBox* box = gvNodeTagBox(node, data);
  if (!box) return;
  // When picking, the whole rectangle is one flat identity colour without outline or text, so any
  // pixel of the box reads back as this node's id.
  if (data->io.window.picking) {
    uint8_t id[4];
    gvIdentityColor(node->id, id);
    glColor4ubv(id);
    gvHudQuad(0.0f, 0.0f, box->width, box->height);
    return;
  }
  glColor4ubv(box->bgColor);
  gvHudQuad(0.0f, 0.0f, box->width, box->height);
  int mode = node->tag_mode;
  // These modes outline the box in the node's colour and write in the box's text colour. In the
  // others there is no outline and the node's colour goes to the text instead.
  if (mode == 1 || mode == 3 || mode == 5) {
    glColor4ub(node->color[0], node->color[1], node->color[2],
               node->type == kGVnodeTypeHud ? node->color[3] : (GLubyte)128);
    gvOutline(box->width, box->height);
    glColor4ubv(box->textColor);
  } else {
    glColor4ub(node->color[0], node->color[1], node->color[2], 205);
  }
  float y = box->font == kGVfontTimesRoman24 ? 9.0f : box->font == kGVfontHelvetica18 ? 7.0f : 6.0f;
  gvBoxText(box, 5.0f, y);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Region box, FPS panel and console panel
// ---------------------------------------------------------------------------------------------

static void gvDrawRegionBox(GVdata* data) {
  const GVnode* region = data->io.mouse.region;
  if (!region || region->hide) return;
  const GVwindow& w = data->io.window;
  glBlendFunc(GL_SRC_ALPHA, GL_DST_COLOR);  // stays for the rest of the HUD pass
  glPushMatrix();
  // The region is kept in pixels from the lower left corner, while the pass has its origin at the
  // centre. In an 800 by 600 window, (100, 50) becomes (-300, -250).
  glTranslatef(-0.5f * (float)w.width + region->translate[0], -0.5f * (float)w.height + region->translate[1], 0.0f);
  const float* extent = gvNodeRareOf(region).translate_vec;
  float ex = extent[0], ey = extent[1];
  glColor4ub(64, 32, 0, 100);
  gvHudQuad(0.0f, 0.0f, ex, ey);
  glColor4ub(255, 255, 0, 100);
  gvOutline(ex, ey);
  glPopMatrix();
}

static void gvDrawFps(GVdata* data) {
  const GVwindow& w = data->io.window;
  gvUpdateFpsBox(data);
  glPushMatrix();
  glTranslatef(0.5f * (float)w.width - 105.0f, 0.5f * (float)w.height - 25.0f, 0.0f);
  gvDrawTextBox(&data->io.hud.fps);
  glPopMatrix();
}

static void gvDrawConsolePanel(GVdata* data) {
  const GVconsole& c = data->io.console;
  const GVhud& hud = data->io.hud;
  int mode = c.mode;
  // The panel is left out only when both level and mode are 0; a non-zero mode shows it even at
  // level 0.
  if (c.level == 0 && mode == 0) return;
  int lines = gvConsoleLineCount(c.level, mode);
  float boxHeight = (float)(lines * 15 + 8);
  glPushMatrix();
  // The shift reads the column height that gvDrawHud has settled earlier in the same frame, and
  // the position that gvLayoutConsole stored.
  glTranslatef(hud.consoleX + gvConsoleShift(hud.columnHeight, boxHeight, data->io.window.height), hud.consoleY, 0.0f);
  glColor4ubv(c.boxColor);
  gvHudQuad(0.0f, 0.0f, c.boxWidth, boxHeight);
  glTranslatef(4.0f, 7.0f, 0.0f);
  glColor4ubv(c.textColor);
  int newest = c.lineIndex >= 0 && c.lineIndex < kGVconsoleLines ? c.lineIndex : 0;
  for (int k = 0; k < lines && k < kGVconsoleLines; k++) {
    // The lines form a ring, drawn from the newest at the bottom upwards. Adding kGVconsoleLines
    // keeps the remainder from going negative: with newest 1 and k 2 the index is kGVconsoleLines
    // - 1.
    int index = (newest - k + kGVconsoleLines) % kGVconsoleLines;
    gvDrawText(kGVfont9by15, 0.0f, 15.0f * (float)k, c.lines[index], (int)strnlen(c.lines[index], kGVconsoleLineWidth + 1));
  }
  if (c.inputActive) {
    float x = 9.0f * (float)c.cursorCol, y = 15.0f * (float)c.cursorRow;
    // XOR with white inverts what is already drawn, so the cursor shows on any panel colour.
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_XOR);
    glColor4ub(255, 255, 255, 255);
    if (data->io.timing.blinkPhase) {
      gvDrawText(kGVfont9by15, x, y, "_", 1);
      glDisable(GL_COLOR_LOGIC_OP);
    } else if (c.selectAll) {
      gvHudQuad(7.0f, -4.0f, x, 12.0f);
      // GL does no blending while the colour logic op is on, so it must be off before the
      // translucent quad that dims the inverted selection.
      glDisable(GL_COLOR_LOGIC_OP);
      glColor4ub(0, 0, 0, 64);
      gvHudQuad(7.0f, -4.0f, x, 12.0f);
    }
    glDisable(GL_COLOR_LOGIC_OP);
  }
  glPopMatrix();
}

// The node or tag load in progress: a bar across the lower middle of the window, filled by the
// share of rows done, with the rows and the rate written on it.
static void gvDrawLoadBar(GVdata* data) {
  const GVloadProgress& p = data->io.files.progress;
  if (!p.active || data->io.files.loading.load(std::memory_order_acquire) <= 0) return;
  const GVwindow& w = data->io.window;
  float width = std::min(480.0f, (float)w.width - 20.0f), height = 22.0f;
  if (width < 40.0f) return;
  // A total of 0 gives an empty bar instead of a division by zero, and a count beyond the total
  // stops at full. With 50 of 200 rows a 480 pixel bar is filled to 120.
  float share = p.total > 0 ? std::min(1.0f, (float)p.done / (float)p.total) : 0.0f;
  glPushMatrix();
  glTranslatef(-0.5f * width, -0.5f * (float)w.height + 40.0f, 0.0f);
  glColor4ub(0, 0, 0, 160);
  gvHudQuad(0.0f, 0.0f, width, height);
  glColor4ub(40, 110, 200, 220);
  gvHudQuad(0.0f, 0.0f, width * share, height);
  glColor4ub(200, 200, 200, 255);
  gvOutline(width, height);
  char text[96];
  int n = snprintf(text, sizeof text, "loading %ld of %ld rows  %.0f rows/s", p.done, p.total, p.rate);
  glColor4ub(255, 255, 255, 255);
  // snprintf returns the length the full text would have had, or a negative value on failure, so
  // it is clamped to what the buffer holds.
  gvDrawText(kGVfont9by15, 6.0f, 6.0f, text, std::max(0, std::min(n, (int)sizeof text - 1)));
  glPopMatrix();
}

// Turns the console's corner-based position into centred coordinates. The result depends on the
// window size, so it has to be run again after a resize or a change of screenXY.
void gvLayoutConsole(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  const GVwindow& w = data->io.window;
  GVhud& hud = data->io.hud;
  hud.consoleX = data->io.console.screenXY[0] - 0.5f * (float)w.width;
  hud.consoleY = data->io.console.screenXY[1] - 0.5f * (float)w.height;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The HUD pass
// ---------------------------------------------------------------------------------------------

static void gvDrawPanelColumn(GVdata* data) {
  const GVwindow& w = data->io.window;
  glPushMatrix();
  glTranslatef(5.0f - 0.5f * (float)w.width, 0.5f * (float)w.height - 5.0f, 0.0f);
  for (int i = kGVhudPanelFirst; i < kGVhudItemCount; i++) {
    GVnode* item = gvHudItem(data, i);
    if (!item || !item->tag) break;
    // A panel's origin is its lower left corner, so the step down comes before drawing. The steps
    // add up: heights 30 and 20 put the origins at -30 and -50. A hidden panel still takes up its
    // height.
    glTranslatef(0.0f, -item->tag->height, 0.0f);
    gvDrawHudNode(item, data);
  }
  glPopMatrix();
}

void gvDrawHud(GVdata* data) {
  data = gvData(data);
  if (!data) return;
  GVwindow& w = data->io.window;
  GVhud& hud = data->io.hud;
  const GVconsole& c = data->io.console;
  bool column = c.level > 1 && c.mode != 4;
  // Texts first (no GL): the console panel needs this frame's column height.
  if (column) gvUpdateHudPanels(data);
  else hud.columnHeight = 0.0f;
  if (w.glOff || w.width <= 0 || w.height <= 0) {
    // gvDrawTags, which normally empties the list, is not reached on this path, so the offered
    // tags are dropped here.
    hud.tagCount = 0;
    return;
  }
  bool pick = w.picking != 0;
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // One unit is one pixel with the origin at the centre. The early return above keeps out a zero
  // width or height, which glOrtho rejects.
  glOrtho(-0.5 * w.width, 0.5 * w.width, -0.5 * w.height, 0.5 * w.height, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  if (pick) {
    glDisable(GL_BLEND);  // identity colours must reach the buffer exactly
  } else {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  // Must come before any box as well as any text, because gvHudQuad and gvOutline take their solid
  // texel from the glyph texture set up here.
  gvHudTextBegin();
  // With the depth test off, later drawing covers earlier, so the tags go first and lie under the
  // panels. They are drawn when picking too, which lets a tag be picked.
  gvDrawTags(data);
  if (!pick) {
    gvDrawTableAxisLabels(data);  // under every panel, and never where one stands
    gvDrawTableKey(data);
    if (data->io.mouse.tool == kGVtoolSelect) gvDrawRegionBox(data);
    if (c.level > 1) gvDrawFps(data);
    gvDrawConsolePanel(data);
    gvDrawLoadBar(data);
    gvDrawSelectedCount(data);
    gvDrawCard(data);
    gvDrawHoverTitle(data);
  }
  // Outside the block above because the panels must also be drawn in their identity colours when
  // picking.
  if (column) gvDrawPanelColumn(data);
  gvHudTextEnd();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  // The modelview stack is popped last, which leaves GL_MODELVIEW as the current matrix mode.
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}
