// [SECTION] Defaults
// [SECTION] Reshape and projection
// [SECTION] Per-frame GL state
// [SECTION] The scene pass
// [SECTION] The frame
// The frame: the view at the active camera, the scene state, the scene and the HUD on top.
#include <GL/freeglut.h>

#include <cstdlib>
#include <cstring>

#include "core/data.h"
#include "core/helpers.h"
#include "core/mainq.h"
#include "core/msg.h"
#include "render/axes.h"
#include "render/camera.h"
#include "render/draw_math.h"
#include "render/hud.h"
#include "render/matrix.h"
#include "render/pick.h"
#include "render/render.h"
#include "render/lod.h"
#include "scene/node.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Defaults
// ---------------------------------------------------------------------------------------------

long long gvScreenshotAtFrom(const char* text) {
  return gvEnvCount(text, "VESK_SCREENSHOT_AT", 4229, "a frame number");
}

// The drawing settings read from the environment; the other flags start at their initialisers
// (GVwindow in render/render_data.h).
void gvRenderDefaults(GVdata* data) {
  data = gvData(data);
  GVwindow& w = data->io.window;
  w.screenshotAt = gvScreenshotAtFrom(getenv("VESK_SCREENSHOT_AT"));
  w.lod = gvLodFrom(getenv("VESK_LOD"));
}

int gvLodFrom(const char* text) {
  // Unset and empty both mean 1, without a warning.
  if (!text || !*text) return 1;
  if (!strcmp(text, "0")) return 0;
  if (!strcmp(text, "1")) return 1;
  // The text comes from the environment and may be long, so at most 32 characters are printed.
  gvTermPrintf("warn 4234 - VESK_LOD is not 0 or 1: %.32s\n", text);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Reshape and projection
// ---------------------------------------------------------------------------------------------

// currentCam, repaired to the default camera when it is missing; its record, or null.
static GVcamera* gvActiveCamera(GVdata* data, GVnode** camOut) {
  GVmap& m = data->map;
  if (!m.currentCam) {
    // The repair is stored in the map, so later calls find a camera and the error isn't posted
    // again, unless the default camera is missing too.
    m.currentCam = m.roots ? m.roots[kGVrootCamera] : nullptr;
    gvPostMsg(data, "err 2354 - currentCam is NULL", kGVmsgLevelError);
  }
  GVnode* cam = m.currentCam;
  // The node is handed out even when it has no camera record, so a caller can still place the view
  // from it.
  if (camOut) *camOut = cam;
  return gvNodeDataType(cam) == kGVnodeTypeCamera ? static_cast<GVcamera*>(cam->data) : nullptr;
}

void gvGLResize(int width, int height) {
  // The parameters carry only the size, so the data has to come from gvData.
  GVdata* data = gvData(nullptr);
  if (!data) return;
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  GVwindow& w = data->io.window;
  w.width = width;
  w.height = height;
  // In full screen the last windowed size is left untouched.
  if (!w.fullscreen) {
    w.window_size_xy[0] = width;
    w.window_size_xy[1] = height;
  }
  // The first three resizes after gvRenderDefaults are silent; the status message starts with the
  // fourth.
  if (++w.reshapeCount > 3 && w.screenshotMode == 0) gvPostMsgf(data, kGVmsgLevelStatus, "Resize: %dx%d", width, height);
  GVcamera* cam = gvActiveCamera(data, nullptr);
  // A height of 0 would divide by zero, so the camera keeps its previous aspect ratio.
  if (cam && height > 0) cam->aspect_ratio = (float)width / (float)height;
  // Without a camera record fixed values are used, with an aspect of 16:9.
  float fov = cam ? cam->fov : 35.0f, aspect = cam ? cam->aspect_ratio : 1.7777778f;
  float zNear = cam ? cam->clip_near : 0.2f, zFar = cam ? cam->clip_far : 2000.0f;
  // The projection and viewport are kept up to date even with glOff, when no GL call is made.
  gvPerspective(fov, aspect, zNear, zFar, w.projection);
  w.viewport[0] = w.viewport[1] = 0;
  w.viewport[2] = width;
  w.viewport[3] = height;
  if (!w.glOff) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, width, height);
    glLoadMatrixd(w.projection);
    // Leaves the modelview matrix selected, so later matrix loads don't overwrite the projection.
    glMatrixMode(GL_MODELVIEW);
  }
  gvLayoutConsole(data);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Per-frame GL state
// ---------------------------------------------------------------------------------------------

void gvSetGLState(GVdata* data) {
  data = gvData(data);
  const GVwindow& w = data->io.window;
  bool pick = w.picking != 0;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  if (pick) {
    // Identity colours must reach the buffer exactly: no lighting, blending, dithering,
    // multisampling or texturing.
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_TEXTURE_2D);
    // A cleared pixel therefore reads as id 0 in gvIdentityId.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  } else {
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glEnable(GL_DITHER);
    glEnable(GL_MULTISAMPLE);
    glClearColor(w.background_rgba[0], w.background_rgba[1], w.background_rgba[2], 0.0f);
  }
  // Clears with the colour chosen in the branch above, so it has to come after it.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  GVblend b = gvBlendFor(w.alpha_mode);
  // A pick pass overrides every alpha_mode. In a displayed pass, mode 0 undoes the
  // glEnable(GL_BLEND) above.
  if (pick || !b.enabled) glDisable(GL_BLEND);
  else glBlendFunc(b.src, b.dst);
  // With lighting on, glColor would otherwise have no effect on the material.
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  static const GLfloat kPos0[4] = {-1500.0f, 1200.0f, -1800.0f, 1.0f};
  static const GLfloat kPos1[4] = {1500.0f, -1200.0f, 1800.0f, 1.0f};
  static const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  static const GLfloat kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // GL transforms a light position by the modelview matrix current at this call. gvDrawView has
  // loaded the view by then, which keeps the lights fixed in the world rather than moving with the
  // camera.
  glLightfv(GL_LIGHT0, GL_POSITION, kPos0);
  glLightfv(GL_LIGHT1, GL_POSITION, kPos1);
  // GL starts light 1 with black diffuse and specular, unlike light 0, so both are set to get
  // equal lights.
  for (GLenum light : {GL_LIGHT0, GL_LIGHT1}) {
    glLightfv(light, GL_DIFFUSE, kWhite);
    glLightfv(light, GL_SPECULAR, kWhite);
    glLightfv(light, GL_AMBIENT, kBlack);
  }
}

void gvSetShadeState(GVdata* data) {
  data = gvData(data);
  GVwindow& w = data->io.window;
  glEnable(GL_CULL_FACE);
  glShadeModel(w.shading == 1 ? GL_SMOOTH : GL_FLAT);
  if (w.normalize == 1) {  // off for exactly this frame, on from the next
    glDisable(GL_NORMALIZE);
    w.normalize = 2;
  } else if (w.normalize == 2) {
    // Scaling in the modelview matrix also scales the normals; GL makes them unit length again so
    // that the lighting stays right.
    glEnable(GL_NORMALIZE);
  } else {
    glDisable(GL_NORMALIZE);
  }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The scene pass
// ---------------------------------------------------------------------------------------------

static void gvDrainLinks(GVdata* data) {
  GVlinkQueues& q = data->io.links;
  // gvDrawScene calls this after each tree and before closing that root's bounds, so a tree's
  // links are drawn while its bounds are still open.
  for (int i = 0; i < q.linkQueCount; i++) gvDrawLink(q.linkQue[i], data);
  q.linkQueCount = 0;
}

void gvDrawScene(GVdata* data) {
  data = gvData(data);
  GVmap& m = data->map;
  GVwindow& w = data->io.window;
  if (!m.roots) return;
  gvTagListBegin(data);  // each pass (each eye, each thumbnail) lists its own tags
  GVnode* grid = m.roots[kGVrootGrid];
  if (grid) gvDrawGrid(grid, data);
  int step = w.subsample < 1 ? 1 : w.subsample > kGVsubsampleMax ? kGVsubsampleMax : w.subsample;
  // While a load runs the data roots are the loader's: not drawn (nor updated) until it ends.
  int end = data->io.files.loading.load(std::memory_order_acquire) > 0 ? kGVrootFirstData : m.nodeRootCount;
  gvLodBegin(data);
  gvPickBoundsPassBegin(data, step, end);  // a displayed pass bounds each tree; a pick skips by them
  for (int i = kGVrootFirstData; i < end; i += step) {
    GVnode* root = m.roots[i];
    if (!root) {
      gvPickBoundsRootEnd(data, i, nullptr);
      continue;
    }
    if (!gvPickDrawsRoot(data, i, root)) continue;
    gvPickBoundsRootBegin();
    gvDrawPin(root, i == m.currentPinRootIndex, data);
    gvDrainLinks(data);
    gvPickBoundsRootEnd(data, i, root);
  }
  gvLodFlush(data);  // the shapes drawn as points and coarse shapes, one draw each
  GVlinkQueues& q = data->io.links;
  for (int i = 0; i < q.linkPreQueCount; i++)
    if (q.linkPreQue[i]) q.linkPreQue[i]->linkQueued = 0;
  q.linkPreQueCount = 0;
  q.linkQueCount = 0;
  if (grid)
    for (int i = 0; i < grid->child_count; i++) {
      GVnode* c = grid->child ? grid->child[i] : nullptr;
      if (c && c->type == kGVnodeTypeGrid && c->parent == grid) gvDrawGrid(c, data);
    }
  gvPickBoundsPassEnd(data);
  if (!w.glOff) glLoadMatrixf(w.view);
  gvDrawTableAxes(data);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The frame
// ---------------------------------------------------------------------------------------------

// Steps of one eye: the view at the camera, its matrices kept, the scene state and the scene.
static void gvDrawView(GVdata* data, GVnode* cam, GVcamera* rec) {
  GVwindow& w = data->io.window;
  static const float kDown[3] = {0.0f, 0.0f, -1.0f};
  static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  GVmat4 view = cam ? gvLookAt(cam->translate, gvNodeRareOf(cam).rotate_vec, cam->rotate[1]) : gvLookAt(kOrigin, kDown, 0.0f);
  GVmat4 inverse = gvMatInverseRigid(view);
  for (int i = 0; i < 16; i++) w.view[i] = view.m[i];
  if (rec)
    for (int i = 0; i < 16; i++) {
      rec->viewMatrix[i] = view.m[i];
      rec->inverseViewMatrix[i] = inverse.m[i];
    }
  if (!w.glOff) {
    glLoadMatrixf(view.m);
    gvSetGLState(data);
    gvSetShadeState(data);
  }
  gvDrawScene(data);
}

void gvDrawFrame(GVdata* data) {
  GV_MAIN_THREAD_ONLY("gvDrawFrame");
  data = gvData(data);
  if (!data) return;
  GVwindow& w = data->io.window;
  GVnode* cam = nullptr;
  GVcamera* rec = gvActiveCamera(data, &cam);
  // Without GL only the view and scene steps run; the cursor, HUD and error check below are left
  // out because they make GL or GLUT calls.
  if (w.glOff) {
    gvDrawView(data, cam, rec);
    return;
  }
  // The flag is cleared after use, so the cursor is set once per request and not every frame.
  if (w.nav.cursorMoved) {
    glutSetCursor(data->io.mouse.tool == kGVtoolSelect ? GLUT_CURSOR_CROSSHAIR : GLUT_CURSOR_INHERIT);
    w.nav.cursorMoved = 0;
  }
  glMatrixMode(GL_MODELVIEW);
  if (w.stereo) {  // both eyes from the same place; the HUD only in the left one
    // The right eye goes first so that the left buffer is still selected when the HUD is drawn.
    glDrawBuffer(GL_BACK_RIGHT);
    gvDrawView(data, cam, rec);
    glMatrixMode(GL_MODELVIEW);
    glDrawBuffer(GL_BACK_LEFT);
  }
  gvDrawView(data, cam, rec);
  if (!w.hudOff && w.height > 0) {
    static const float kEye[3] = {0.0f, 0.0f, 100.0f};
    static const float kDown[3] = {0.0f, 0.0f, -1.0f};
    // The HUD gets its own view, from 100 units up looking down on the z = 0 plane, under the same
    // projection. Push and pop bring the scene view back afterwards.
    glPushMatrix();
    glLoadMatrixf(gvLookAt(kEye, kDown, 0.0f).m);
    gvDrawHud(data);
    glPopMatrix();
  }
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    gvTermPrintf("err: 2388 - OpenGL error: %d\n", (int)err);
    // GL can hold several error flags, and each call returns and clears one. The rest are dropped
    // so they don't show up as errors of the next frame; the limit of 16 ends the loop if
    // glGetError keeps failing, as it may without a valid context.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
    }
  }
}
