#include "gl_env.h"

#include <FreeImage.h>
#include <GL/freeglut.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "core/data.h"
#include "core/os.h"
#include "render/render.h"
#include "scene/node.h"

namespace vt {

static XServer* gServer = nullptr;
static GVdata* gData = nullptr;
static const char* gReason = "not started";

static char gProg[] = "vesk";
static char* gArgv[] = {gProg, nullptr};

// The start-up texture scan reads the program's "usr/images/": it starts empty but for the
// fixtures (screenshots of earlier runs would become textures too).
static void writeImageFixtures() {
  char app[kGVappPathMax] = {};
  int len = 0;
  gvosGetAppPath(app, &len);
  std::string usr = std::string(app) + "usr", images = usr + "/images/";
  mkdir(usr.c_str(), 0755);
  mkdir(images.c_str(), 0755);
  if (DIR* dir = opendir(images.c_str())) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') remove((images + e->d_name).c_str());
    closedir(dir);
  }
  // 4x4, 16 bits a channel: red ramps across, green is half, blue full.
  if (FIBITMAP* dib = FreeImage_AllocateT(FIT_RGB16, 4, 4)) {
    for (unsigned y = 0; y < 4; y++) {
      FIRGB16* row = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(dib, y));
      for (unsigned x = 0; x < 4; x++) row[x] = {(WORD)(x * 0x5555), 0x8080, 0xFFFF};
    }
    FreeImage_Save(FIF_PNG, dib, (images + kGlRgb16Png).c_str(), 0);
    FreeImage_Unload(dib);
  }
  // An uncompressed 2x2 BGRA DDS: the header and four pixels.
  uint32_t head[32] = {};
  memcpy(head, "DDS ", 4);
  head[1] = 124;                 // header size
  head[2] = 0x1 | 0x2 | 0x4 | 0x1000;  // caps, height, width, pixel format
  head[3] = 2;                   // height
  head[4] = 2;                   // width
  head[5] = 8;                   // pitch
  head[19] = 32;                 // pixel format size
  head[20] = 0x40 | 0x1;         // RGB with alpha
  head[22] = 32;                 // bits a pixel
  head[23] = 0x00FF0000;
  head[24] = 0x0000FF00;
  head[25] = 0x000000FF;
  head[26] = 0xFF000000;
  head[27] = 0x1000;             // a texture
  const uint8_t px[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
  if (FILE* f = fopen((images + kGlDds).c_str(), "wb")) {
    fwrite(head, sizeof head, 1, f);
    fwrite(px, sizeof px, 1, f);
    fclose(f);
  }
  if (FILE* f = fopen((images + kGlBadPng).c_str(), "wb")) {
    fputs("\x89PNG but not really an image", f);
    fclose(f);
  }
}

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
    writeImageFixtures();
    TermCapture quiet;  // start-up lines are tested elsewhere
    gData = gvAppInit(1, gArgv);
    if (!gData) {
      gReason = "the record could not be allocated";
      return;
    }
    gvSubsystemsInit(gData);
    gData->ctrl.ready = true;
    if (!gvWindowInit(gData)) {
      gData = nullptr;
      gReason = "the window could not be created";
      return;
    }
    // The fixture PNG is texture 1, the main grid's: the floor stays plain for the other tests.
    if (gData->map.roots && gData->map.roots[2]) gData->map.roots[2]->texture_id = 0;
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

void drawAndReadFrame(std::vector<unsigned char>& rgba, int* width, int* height) {
  if (!gData) return;
  gvDrawFrame(gData);
  glFinish();
  int w = gData->io.window.width, h = gData->io.window.height;
  rgba.assign((size_t)w * h * 4, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  *width = w;
  *height = h;
}

}  // namespace vt
