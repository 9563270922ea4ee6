// Screenshots and scene thumbnails: the frame is drawn into the back buffer, read back before
// the swap (the front buffer of a software-rendered window cannot be read reliably) and
// written as a TIFF beside its target and renamed into place (imagefile.cpp).
#include <GL/freeglut.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "core/data.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "core/os.h"
#include "render/imagefile.h"
#include "render/render.h"

constexpr int kGVthumbWidth = 480;
constexpr int kGVthumbHeight = 270;
constexpr int kGVshotSuffixMax = 99;  // screenshots taken within one second

static bool gvFileThere(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

int gvSaveFrame(const char* file) {
  GVdata* data = gvData(nullptr);
  int w = data ? data->io.window.width : 0, h = data ? data->io.window.height : 0;
  if (!file || !*file || w <= 0 || h <= 0) return -1;
  size_t bytes = (size_t)w * (size_t)h * 4;
  std::unique_ptr<unsigned char, decltype(&free)> pixels(static_cast<unsigned char*>(malloc(bytes)), free);
  if (!pixels) return -1;
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, w, h, GL_BGRA_EXT, GL_UNSIGNED_BYTE, pixels.get());
  // The clear leaves alpha 0 and blending writes partial alpha: a saved picture is opaque.
  unsigned char* p = pixels.get();
  for (size_t i = 3; i < bytes; i += 4) p[i] = 255;
  return gvWriteTiff(data, p, w, h, file);
}

// "<images>vesk<stamp>.tiff", or with "_2", "_3" ... when a screenshot of the same second exists.
bool gvScreenshotName(const char* imageDir, const char* stamp, char* out, int outSize) {
  int n = snprintf(out, (size_t)outSize, "%s%s.tiff", imageDir, stamp);
  if (n < 0 || n >= outSize) return false;
  for (int k = 2; gvFileThere(out); k++) {
    if (k > kGVshotSuffixMax) return false;
    n = snprintf(out, (size_t)outSize, "%s%s_%d.tiff", imageDir, stamp, k);
    if (n < 0 || n >= outSize) return false;
  }
  return true;
}

void gvScreenshotRequest(GVdata* data) {
  data = gvData(data);
  if (data) data->io.window.screenshotMode = 1;
}

void gvThumbnailRequest(GVdata* data, const char* baseName) {
  data = gvData(data);
  if (!data || !baseName || !*baseName) return;
  GVwindow& w = data->io.window;
  // Scene sets name their thumbnail relative to the application folder ("usr/images/<set>").
  if (baseName[0] == '/') snprintf(w.screenshotPath, sizeof w.screenshotPath, "%s", baseName);
  else snprintf(w.screenshotPath, sizeof w.screenshotPath, "%s%s", data->io.files.appPath, baseName);
  w.screenshotMode = 2;
}

void gvScreenshot() {
  GVdata* data = gvData(nullptr);
  if (!data) return;
  GVwindow& w = data->io.window;
  w.width = glutGet(GLUT_WINDOW_WIDTH);
  w.height = glutGet(GLUT_WINDOW_HEIGHT);
  char file[kGVmaxPath] = {};
  char msg[kGVmsgLengthMax];
  int result = -1;
  if (w.screenshotMode == 2) {
    int n = snprintf(file, sizeof file, "%s.tiff", w.screenshotPath);
    int winW = w.width, winH = w.height;
    int hudLevel = data->io.console.level;
    data->io.console.level = 0;
    w.hudOff = 1;
    gvGLResize(kGVthumbWidth, kGVthumbHeight);
    gvDrawFrame(data);
    if (n > 0 && n < (int)sizeof file) result = gvSaveFrame(file);
    snprintf(msg, sizeof msg, "Save: %.200s", file);
    data->io.console.level = hudLevel;
    w.hudOff = 0;
    gvGLResize(winW, winH);
    gvDrawFrame(data);  // the frame shown
  } else {
    char stamp[32] = {};
    gvosTimeStamp(stamp);
    bool named = gvScreenshotName(data->io.files.imagePath, stamp, file, sizeof file);
    gvDrawFrame(data);
    if (named) result = gvSaveFrame(file);
    snprintf(msg, sizeof msg, "Save Screenshot: %.200s", file);
  }
  if (result != 0) snprintf(msg, sizeof msg, "err 4334 - screenshot failed: %.200s", file);
  else snprintf(w.lastShot, sizeof w.lastShot, "%s", file);
  gvPostMsg(data, msg, result != 0 ? kGVmsgLevelError : kGVmsgLevelStatus);
  w.screenshotMode = 0;
}

void gvScreenshotFrame(GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvScreenshotFrame");
  (void)data;
  gvScreenshot();
}
