// The record card, the title under a resting cursor and the "N selected" line in the real
// window: a pick on a pin draws the card beside it (pixels read back), Esc and a click on the
// background put it away; a resting cursor shows the pin's title, a move hides it.
#include <GL/freeglut.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "console/console_where.h"
#include "core/data.h"
#include "core/os.h"
#include "ctrl/ctrl.h"
#include "ctrl/keyboard.h"
#include "ctrl/mouse.h"
#include "gl_env.h"
#include "gl_image.h"
#include "gl_scene.h"
#include "io/io.h"
#include "render/card.h"
#include "test_support.h"

namespace {

// Pixels of a colour (within 40 a channel) in a rectangle of window pixels, origin bottom left.
int colourPixels(const vt::Image& img, int x0, int y0, int x1, int y1, int r, int g, int b) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(img.h, y1); y++)
    for (int x = std::max(0, x0); x < std::min(img.w, x1); x++) {
      const uint8_t* p = img.at(x, y);
      n += std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
    }
  return n;
}

struct CardScratch : vt::GlScratch {
  using GlScratch::GlScratch;
  std::string dir = vt::tempDir("gl-card");
  std::string table = dir + "/airports.csv";
  bool load() {
    std::ofstream(table, std::ios::binary) << "code,name,state,lon,lat\n"
                                              "MLY,Manley Hot Springs,AK,0,0\n"
                                              "ANC,Anchorage,AK,10,0\n"
                                              "AUS,Austin,TX,0,10\n"
                                              "SEA,Seattle,WA,10,10\n";
    std::ofstream(dir + "/airports.map.csv", std::ios::binary)
        << "column,attribute,range\ncode,title,\nlon,translate_x,\nlat,translate_y,\n";
    int first = d->map.nodeIdCounter + 1;
    {
      vt::TermCapture quiet;
      gvFileOpen(d, table.c_str());
      for (int i = 0; i < 600 && (gvLoadsInProgress(d) > 0 || d->io.files.loaderThreads.load() > 0); i++)
        vt::stepFrames(1);
      vt::stepFrames(120);  // the glide
    }
    for (int i = kGVrootFirstData; i < d->map.nodeRootCount; i++)
      if (d->map.roots[i] && d->map.roots[i]->id >= first) keep(d->map.roots[i]);
    return roots.size() == 4;
  }
  ~CardScratch() {
    {
      vt::TermCapture quiet;
      vt::stepFrames(2);  // what the test posted reaches the console before its lines are put back
    }
    gvCardClose(d);
    d->io.hud.hoverNode = 0;
    d->io.mouse.hoverAsked = true;
    d->io.files.tableKey.reset();
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) ADD_FAILURE() << rm;
  }
};

const int kEdge[3] = {255, 220, 90};  // the card's outline and heading

// A window pixel near the pin's origin that the pick pass gives to the pin (its glyph covers it).
bool pinPixel(GVdata* d, const GVnode* pin, int* x, int* y) {
  for (int r = 0; r < 12; r++)
    for (int dy = -r; dy <= r; dy++)
      for (int dx = -r; dx <= r; dx++) {
        int px = (int)pin->screenPos[0] + dx, py = (int)pin->screenPos[1] + dy;
        if (vt::pickAt(d, px, py) == pin->id) {
          *x = px;
          *y = py;
          return true;
        }
      }
  return false;
}
}  // namespace

TEST(CardGl, APickDrawsTheRowBesideThePinAndEscOrTheBackgroundPutsItAway) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  CardScratch s(d);
  d->io.console.level = 2;
  ASSERT_TRUE(s.load());
  GVnode* pin = s.roots[0];
  vt::stepFrames(2);
  int px = 0, py = 0;
  ASSERT_TRUE(pinPixel(d, pin, &px, &py));
  const GVwindow& w = d->io.window;
  ASSERT_GT(px, 0);
  ASSERT_LT(px, w.width);
  auto cardArea = [&](const vt::Image& img) {
    // Right or left of the pin, above the bottom line where "N selected" stands.
    return colourPixels(img, 0, 40, img.w, img.h, kEdge[0], kEdge[1], kEdge[2]) -
           colourPixels(img, 0, img.h - 40, 170, img.h, kEdge[0], kEdge[1], kEdge[2]);  // the highlighted tool button
  };
  int before = cardArea(vt::frame());
  {
    vt::TermCapture quiet;
    gvPick(d, px, py);
  }
  ASSERT_EQ(d->io.hud.cardNode, pin->id);
  ASSERT_GE(d->io.hud.cardLines.size(), 7u);
  EXPECT_EQ(d->io.hud.cardLines[0], "MLY");
  EXPECT_EQ(d->io.hud.cardLines[1], "airports.csv");
  EXPECT_EQ(d->io.hud.cardLines[3], "name   Manley Hot Springs");
  vt::Image shown = vt::frame();
  int edge = cardArea(shown) - before;
  // An outline around 7 lines of at most 30 characters: two sides of 113 pixels and two of 282 at least.
  EXPECT_GT(edge, 2 * 100 + 2 * 200) << "card outline pixels";
  // The card stands beside the pin: its outline within the card's size of the pin.
  int near = colourPixels(shown, px - 320, py - 120, px + 320, py + 120, kEdge[0], kEdge[1], kEdge[2]);
  EXPECT_GT(near, 500);

  vt::stepFrames(1);
  gvKeyCommand(d, kGVkeyTablePress, kGVkeyNumberEsc);
  EXPECT_FALSE(gvCardOpen(d));
  EXPECT_LE(cardArea(vt::frame()) - before, 40) << "the card is gone";
  EXPECT_EQ(d->io.window.fullscreen, 0);  // Esc put the card away instead of going full screen

  {
    vt::TermCapture quiet;
    gvPick(d, px, py);
    EXPECT_TRUE(gvCardOpen(d));
    gvPick(d, w.width - 20, 60);  // the background
  }
  EXPECT_FALSE(gvCardOpen(d));
  EXPECT_LE(cardArea(vt::frame()) - before, 40);
}

TEST(CardGl, ARestingCursorShowsTheTitleAndAMoveHidesIt) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  CardScratch s(d);
  d->io.console.level = 2;
  ASSERT_TRUE(s.load());
  GVnode* pin = s.roots[3];
  vt::stepFrames(2);
  const GVwindow& w = d->io.window;
  int x = 0, yUp = 0;
  ASSERT_TRUE(pinPixel(d, pin, &x, &yUp));
  gvMousePassiveAt(d, x, w.height - yUp);
  gvHoverStep(d);  // too soon: nothing asked yet
  EXPECT_EQ(d->io.hud.hoverNode, 0);
  vt::Image without = vt::frame();
  d->io.mouse.hoverSince = gvosGetTime() - 1.0;  // rested a second
  gvHoverStep(d);
  EXPECT_EQ(d->io.hud.hoverNode, pin->id);
  vt::Image with = vt::frame();
  // White text in the tip's box, right of and below the pointer.
  int tip = colourPixels(with, x + 14, yUp - 40, x + 14 + 60, yUp - 8, 255, 255, 255) -
            colourPixels(without, x + 14, yUp - 40, x + 14 + 60, yUp - 8, 255, 255, 255);
  EXPECT_GT(tip, 20) << "title pixels";
  gvMousePassiveAt(d, x + 150, w.height - yUp);
  EXPECT_EQ(d->io.hud.hoverNode, 0);
  gvHoverStep(d);
  EXPECT_EQ(d->io.hud.hoverNode, 0);
}

TEST(CardGl, TheSelectedCountShowsWhileAnythingIsSelected) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  CardScratch s(d);
  d->io.console.level = 2;
  ASSERT_TRUE(s.load());
  auto corner = [&](const vt::Image& img) {
    return colourPixels(img, img.w - 160, 0, img.w, 35, kEdge[0], kEdge[1], kEdge[2]);
  };
  {
    vt::TermCapture quiet;
    gvConsoleWhere(d, "sel where state=AK");
  }
  vt::stepFrames(2);
  EXPECT_EQ(d->io.hud.selectedCount, 2);
  EXPECT_GT(corner(vt::frame()), 100);
  {
    vt::TermCapture quiet;
    gvConsoleWhere(d, "sel where state=XX");
  }
  vt::stepFrames(2);
  EXPECT_EQ(d->io.hud.selectedCount, 0);
  EXPECT_LT(corner(vt::frame()), 10);
}
