// Picking in the real window: the one-pixel identity pass against the whole identity frame, the
// mouse flow on top of it, and clicks outside the window.
#include <cstring>
#include <string>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "ctrl/mouse.h"
#include "gl_env.h"
#include "gl_scene.h"
#include "render/draw_math.h"
#include "render/pick.h"
#include "render/render.h"
#include "scene/node.h"
#include "scene/tree.h"

namespace {

// The shared scratch, with wide pins: spheres.
struct Pins : vt::GlScratch {
  using GlScratch::GlScratch;
  GVnode* pin(float x, float y) { return node(nullptr, kGVtopoSphere, 3, x, y); }
};

}  // namespace

TEST(GlPick, OnePixelPassReadsWhatTheWholeIdentityFrameShows) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::stepFrames(2);  // the window has its size
  Pins s(d);
  GVnode* a = s.pin(-6, 10);
  GVnode* b = s.pin(6, 10);
  gvDrawFrame(d);  // positions of this scene
  d->io.window.picking = 1;
  std::vector<unsigned char> full;
  int w = 0, h = 0;
  vt::drawAndReadFrame(full, &w, &h);
  d->io.window.picking = 0;
  ASSERT_GT(w, 0);
  int checked = 0, hits = 0;

  for (int y = 0; y < h; y += 17)
    for (int x = 0; x < w; x += 19) {
      const unsigned char* px = &full[((size_t)y * w + x) * 4];
      int want = gvPickDecode(px);
      ASSERT_EQ(gvPickPass(d, x, y), want) << x << "," << y;
      checked++;
      hits += want != 0;

    }
  EXPECT_GT(checked, 100);
  EXPECT_GT(hits, 0);
  // Each pin, at a pixel the whole image gives it, is read back by the one-pixel pass.
  for (GVnode* n : {a, b}) {
    int at = -1;
    for (int i = 0; i < w * h && at < 0; i++)
      if (gvPickDecode(&full[(size_t)i * 4]) == n->id) at = i;
    ASSERT_GE(at, 0) << n->id;
    EXPECT_EQ(gvPickPass(d, at % w, at / w), n->id);
  }
  EXPECT_EQ(gvPickPass(d, -1, 10), 0);  // outside the window: nothing is read
  EXPECT_EQ(gvPickPass(d, 10, h), 0);
}

TEST(GlPick, AClickOnAPinPostsItsSummaryAndTheBackgroundPicksNothing) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::stepFrames(2);  // the window has its size
  Pins s(d);
  GVnode* p = s.pin(0, 10);
  d->io.window.background_rgba[0] = d->io.window.background_rgba[1] = d->io.window.background_rgba[2] = 1.0f;
  gvDrawFrame(d);
  int x = (int)p->screenPos[0], y = d->io.window.height - (int)p->screenPos[1];
  vt::TermCapture cap;
  gvMouseButtonAt(d, kGVbuttonLeft, kGVbuttonPress, x, y, 10.0);
  gvMouseButtonAt(d, kGVbuttonLeft, kGVbuttonRelease, x, y, 10.1);
  gvFlushMsgQueue(d);
  EXPECT_EQ(d->map.active, p);
  EXPECT_EQ(p->selected, 1);
  EXPECT_NE(cap.text().find("solo    pin  level: 1   id: " + std::to_string(p->id)), std::string::npos) << cap.text();
  gvMouseButtonAt(d, kGVbuttonLeft, kGVbuttonPress, 3, d->io.window.height - 3, 11.0);
  EXPECT_EQ(d->io.mouse.pickedId, 0);  // white background, still id 0
  gvMouseButtonAt(d, kGVbuttonLeft, kGVbuttonRelease, 3, d->io.window.height - 3, 11.1);
}
