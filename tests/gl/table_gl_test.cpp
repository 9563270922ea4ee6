// Anyone's table in the real window: framed on load wherever it lies, with axis labels and a
// key that are drawn (pixels read back), leave the HUD panels clear and toggle off.
#include <GL/freeglut.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/data.h"
#include "ctrl/commands.h"
#include "gl_env.h"
#include "gl_image.h"
#include "gl_scene.h"
#include "io/io.h"
#include "io/tablekey.h"
#include "render/axes.h"
#include "render/matrix.h"
#include "test_support.h"

namespace {

// Bright pixels (text, outlines) in a rectangle of window pixels, origin bottom left.
int brightPixels(const vt::Image& img, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(img.h, y1); y++)
    for (int x = std::max(0, x0); x < std::min(img.w, x1); x++) {
      const uint8_t* p = img.at(x, y);
      n += p[0] > 150 && p[1] > 150 && p[2] > 150;
    }
  return n;
}

struct TableScratch : vt::GlScratch {
  using GlScratch::GlScratch;
  std::string dir = vt::tempDir("gl-table");
  // Loads the table (and its mapping, when given) and waits until its pins are in and framed.
  bool load(const std::string& table, const std::string& mapping, int settle = 120) {
    std::string path = dir + "/t.csv";
    std::ofstream(path, std::ios::binary) << table;
    if (!mapping.empty()) std::ofstream(dir + "/t.map.csv", std::ios::binary) << mapping;
    int first = d->map.nodeIdCounter + 1;
    {
      vt::TermCapture quiet;
      gvFileOpen(d, path.c_str());
      for (int i = 0; i < 600 && (gvLoadsInProgress(d) > 0 || d->io.files.loaderThreads.load() > 0); i++)
        vt::stepFrames(1);
      vt::stepFrames(settle);  // the glide
    }
    for (int i = kGVrootFirstData; i < d->map.nodeRootCount; i++)
      if (d->map.roots[i] && d->map.roots[i]->id >= first) keep(d->map.roots[i]);
    return !roots.empty();
  }
  ~TableScratch() {
    d->io.files.tableKey.reset();
    d->io.window.dataAxes = 1;
    std::string rm = "rm -rf '" + dir + "'";
    if (system(rm.c_str()) != 0) ADD_FAILURE() << rm;
  }
};

std::string farTable() {
  // Far from the default view and behind the camera: longitudes 500..520 east, latitudes 300..310.
  std::string t = "name,longitude,latitude,kind\n";
  for (int i = 0; i < 30; i++)
    t += "p" + std::to_string(i) + "," + std::to_string(i % 6) + "," + std::to_string(i / 6) + "," +
         (i % 3 ? "wet" : "dry") + "\n";
  return t;
}
const char* kFarMapping =
    "column,attribute,range\nlongitude,translate_x,500..520\nlatitude,translate_y,-310..-300\nkind,color_index,palette\n";

}  // namespace

// The camera looks the other way before the load; after it every pin projects inside the view.
TEST(TableGl, ALoadedTableIsFramedWithEveryPinInView) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  TableScratch s(d);
  d->io.console.level = 2;  // the panel column and the console: the frame keeps clear of them
  GVnode* cam = d->map.currentCam;
  ASSERT_NE(cam, nullptr);
  cam->rotate[1] = 200.0f;  // facing away
  ASSERT_TRUE(s.load(farTable(), kFarMapping));
  ASSERT_EQ(s.roots.size(), 30u);
  vt::stepFrames(2);
  const GVwindow& w = d->io.window;
  for (GVnode* n : s.roots) {
    SCOPED_TRACE(n->id);
    EXPECT_GT(n->screenPos[0], 160.0f);  // right of the panel column
    EXPECT_LT(n->screenPos[0], (float)w.width);
    EXPECT_GT(n->screenPos[1], 0.0f);
    EXPECT_LT(n->screenPos[1], (float)w.height);
    EXPECT_GE(n->screenPos[2], 0.0f);
  }
  // fit frames it again after the camera has been moved away.
  cam->translate[0] = -2000.0f;
  cam->rotate[1] = 90.0f;
  {
    vt::TermCapture quiet;
    gvCtrlCommand(kGVcmdFit, d);
    vt::stepFrames(120);
  }
  for (GVnode* n : s.roots) {
    EXPECT_GT(n->screenPos[0], 0.0f);
    EXPECT_LT(n->screenPos[0], (float)w.width);
  }
}

// The key lists the palette values beside their swatches; the tick labels stand where the ticks
// project; both go with the toggle and come back with it.
TEST(TableGl, AxisLabelsAndTheKeyAreDrawnAndToggleOff) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  TableScratch s(d);
  d->io.console.level = 2;
  ASSERT_TRUE(s.load(farTable(), kFarMapping));
  const GVtableKey* key = d->io.files.tableKey.get();
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->entries.size(), 2u);
  const GVwindow& w = d->io.window;
  // The key panel in window pixels (HUD pixels are from the centre).
  GVhudRect r = gvKeyPanelRect(*key, w.width, w.height);
  int kx0 = (int)(r.x0 + w.width / 2.0f), ky0 = (int)(r.y0 + w.height / 2.0f);
  int kx1 = (int)(r.x1 + w.width / 2.0f), ky1 = (int)(r.y1 + w.height / 2.0f);
  // Where the x axis's middle tick label stands: just south of its tick.
  float size = key->boxHi[0] - key->boxLo[0];
  const GVtableAxis& ax = key->axis[0];
  ASSERT_GE(ax.at.size(), 4u);
  size_t mid = ax.at.size() / 2;
  float p[3] = {ax.lo + ax.at[mid] * (ax.hi - ax.lo), key->boxLo[1] - 0.03f * std::max(size, key->boxHi[1] - key->boxLo[1]),
                key->boxLo[2]};
  GVmat4 view;
  memcpy(view.m, w.view, sizeof view.m);
  float sp[3];
  ASSERT_TRUE(gvProject(view, w.projection, w.viewport, p, sp));
  int lx = (int)sp[0], ly = (int)sp[1];

  vt::Image on = vt::frame();
  int keyOn = brightPixels(on, kx0, ky0, kx1, ky1);
  int labelOn = brightPixels(on, lx - 30, ly - 24, lx + 30, ly);
  EXPECT_GT(keyOn, 150) << "key text and outline";
  EXPECT_GT(labelOn, 20) << "tick label at " << lx << "," << ly;
  // The swatches: the palette's first two colours inside the panel.
  uint8_t c0[3];
  gvKeyColor(0, c0);
  int swatch = 0;
  for (int y = ky0; y < ky1; y++)
    for (int x = kx0; x < kx0 + 30; x++) {
      const uint8_t* q = on.at(x, y);
      swatch += abs(q[0] - c0[0]) + abs(q[1] - c0[1]) + abs(q[2] - c0[2]) < 30;
    }
  EXPECT_GT(swatch, 40);

  {
    vt::TermCapture quiet;
    gvCtrlCommand(kGVcmdDataAxes, d);
  }
  EXPECT_EQ(w.dataAxes, 0);
  vt::Image off = vt::frame();
  EXPECT_LT(brightPixels(off, kx0, ky0, kx1, ky1), keyOn / 10);
  EXPECT_LT(brightPixels(off, lx - 30, ly - 24, lx + 30, ly), labelOn / 2 + 1);
  {
    vt::TermCapture quiet;
    gvCtrlCommand(kGVcmdDataAxes, d);
  }
  vt::Image back = vt::frame();
  EXPECT_EQ(brightPixels(back, kx0, ky0, kx1, ky1), keyOn);
  // No label under the panel column: with the axes on or off it looks the same.
  int column = (int)d->io.hud.columnHeight + 10, changed = 0;
  for (int y = w.height - column; y < w.height; y++)
    for (int x = 0; x < 160; x++) changed += memcmp(on.at(x, y), off.at(x, y), 3) != 0;
  EXPECT_EQ(changed, 0);
}
