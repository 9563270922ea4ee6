// The frame: clears to the background colour and draws the scene from the current camera.
#include <GL/gl.h>

#include "core/data.h"
#include "core/msg.h"
#include "render/render.h"

void gvRenderDefaults(GVdata* data) {
  GVwindow& w = data->io.window;
  w.shading = 1;
  w.normalize = 1;
  w.alpha_mode = 1;
  w.subsample = 1;
  w.picking = 0;
  w.screenshotMode = 0;
}

void gvGLResize(int width, int height) {
  GVdata* data = gvData(nullptr);
  if (height < 1) height = 1;  // a minimised window reports 0
  if (width < 1) width = 1;
  if (data) {
    data->io.window.width = width;
    data->io.window.height = height;
  }
  glViewport(0, 0, width, height);
}

void gvDrawFrame(GVdata* data) {
  const float* bg = data->io.window.background_rgba;
  glClearColor(bg[0], bg[1], bg[2], bg[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) gvPostMsgf(data, 1, "err 2388 - OpenGL error: %d", (int)err);
}

void gvScreenshotFrame(GVdata* data) {
  // Screenshots are saved by the texture and image code; until then the frame is drawn as usual.
  data->io.window.screenshotMode = 0;
  gvDrawFrame(data);
}
