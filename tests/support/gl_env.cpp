#include "gl_env.h"

#include <GL/freeglut.h>

#include <cstdlib>

#include "core/app.h"
#include "core/data.h"
#include "render/render.h"

namespace vt {

static XServer* gServer = nullptr;
static GVdata* gData = nullptr;
static const char* gReason = "not started";

static char gProg[] = "vesk";
static char* gArgv[] = {gProg, nullptr};

class GlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gServer = new XServer();
    if (!gServer->start()) {
      gReason = "Xvfb is not installed or does not start";
      return;
    }
    setenv("DISPLAY", gServer->display().c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    unsetenv("VESK_FRAMES");
    TermCapture quiet;  // start-up lines are tested elsewhere
    gData = gvAppInit(1, gArgv);
    if (!gData) {
      gReason = "the record could not be allocated";
      return;
    }
    gvSubsystemsInit(gData);
    gvCtrlReady = true;
    if (!gvWindowInit(gData)) {
      gData = nullptr;
      gReason = "the window could not be created";
    }
  }
  void TearDown() override {
    if (gData) {
      gvShutdown(gData);
      glutExit();  // close the connection before the server goes, or Xlib ends the process
    }
    delete gServer;
  }
};

static ::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

GVdata* glData() { return gData; }
const char* glSkipReason() { return gReason; }

void stepFrames(int n) {
  if (!gData) return;
  long long target = gData->io.timing.frameCount + n;
  for (int guard = 0; gData->io.timing.frameCount < target && guard < n * 100; guard++) {
    glutPostRedisplay();
    glutMainLoopEvent();
  }
}

void drawAndReadPixel(int x, int y, unsigned char rgba[4]) {
  if (!gData) return;
  gvDrawFrame(gData);
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

}  // namespace vt
