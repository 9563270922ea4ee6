// The real start-up in a real window: the frame cycle, the console flush and the clear colour.
#include <GL/freeglut.h>

#include <cstring>
#include <string>

#include "core/data.h"
#include "core/msg.h"
#include "gl_env.h"

static bool ringHas(GVdata* d, const char* text) {
  for (auto& line : d->io.console.lines)
    if (strcmp(line, text) == 0) return true;
  return false;
}

TEST(GlStartup, WindowIs960x540TitledAndMonoOnMesa) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::stepFrames(2);
  EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), 960);
  EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), 540);
  EXPECT_EQ(d->io.window.width, 960);  // kept by the reshape callback
  EXPECT_EQ(d->io.window.height, 540);
  EXPECT_EQ(d->io.window.stereo, 0);
  EXPECT_FALSE(d->ctrl.consoleOnly.load());
}

TEST(GlStartup, OnlyLinesPostedOnceTheWindowExistsReachTheConsole) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::stepFrames(1);
  EXPECT_TRUE(ringHas(d, "System Ready..."));
  EXPECT_TRUE(ringHas(d, "Press Enter and type help"));
  EXPECT_FALSE(ringHas(d, "Init CURL"));  // posted before the window: terminal only
  vt::TermCapture cap;
  gvPostMsg(d, "posted between frames", 7);
  EXPECT_FALSE(ringHas(d, "posted between frames"));
  vt::stepFrames(1);
  EXPECT_TRUE(ringHas(d, "posted between frames"));
  EXPECT_EQ(d->io.msg.index, 0);
}

TEST(GlStartup, FramesClearToTheBackgroundColour) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  unsigned char px[4];
  vt::stepFrames(2);
  // The bottom right corner: below the grid, right of the console panel, under the FPS box.
  vt::drawAndReadPixel(950, 5, px);
  EXPECT_LE(px[0] + px[1] + px[2], 3);  // black by default

  float saved[4];
  memcpy(saved, d->io.window.background_rgba, sizeof saved);
  float teal[4] = {0.0f, 0.5f, 0.5f, 1.0f};
  memcpy(d->io.window.background_rgba, teal, sizeof teal);
  vt::stepFrames(2);
  for (int x : {900, 930, 955}) {
    vt::drawAndReadPixel(x, 8, px);
    EXPECT_NEAR(px[0], 0, 2);
    EXPECT_NEAR(px[1], 128, 2);
    EXPECT_NEAR(px[2], 128, 2);
  }
  memcpy(d->io.window.background_rgba, saved, sizeof saved);
}

TEST(GlStartup, TimerTicksEveryFrameAndPacingHoldsTheRate) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::stepFrames(1);
  double t0 = d->io.timing.frameTime;
  vt::stepFrames(30);
  double t1 = d->io.timing.frameTime;
  EXPECT_GT(t1, t0);
  EXPECT_GE(t1 - t0, 30 * (1.0 / 60.0) * 0.9);  // paced frames cannot run faster than 60 fps
  EXPECT_GT(d->io.timing.deltaTime, 0.0);
}
