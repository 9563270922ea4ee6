// With the level of detail off a frame is drawn exactly as it was before there was one: the same
// field of glyphs matches, byte for byte, a picture the drawing code made before the level of
// detail existed (VT_WRITE_BASELINES=1 rewrites it).
#include <string>

#include "gl_env.h"
#include "gl_image.h"
#include "gl_scene.h"
#include "lod_scene.h"

TEST(GlLodOff, AFieldOfGlyphsIsDrawnByteForByteAsBefore) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::GlScratch s(d);
  vt::stepFrames(1);
  vt::makeLodField(s, d);
  int lod = d->io.window.lod;
  d->io.window.lod = 0;
  d->io.window.hudOff = 1;  // the HUD shows the frame rate
  vt::Image img = vt::frame();
  vt::Image again = vt::frame();
  d->io.window.lod = lod;
  EXPECT_TRUE(img.rgba == again.rgba);
  std::string here = __FILE__;
  std::string baseline = here.substr(0, here.rfind('/')) + "/data/lod_off_field.png";
  EXPECT_TRUE(vt::matchesBaseline(img, baseline, 0.0, 0, 0.0));
}
