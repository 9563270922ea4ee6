// Textures worn by nodes across a save and a restart: an image opened onto a pin after the first
// frame (the HUD's glyph atlas already made) is listed, written to the set's textures file under
// the id the node table carries, and worn again once the start-up scan and the set load have run
// anew. Runs last among the drawing tests: it rebuilds the texture list.
#include <FreeImage.h>
#include <GL/freeglut.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/data.h"
#include "core/msg.h"
#include "gl_env.h"
#include "io/io.h"
#include "render/render.h"
#include "render/textures.h"
#include "scene/node.h"
#include "scene/tree.h"
#include "test_support.h"

namespace {

using vt::readFile;

bool reddish(const unsigned char* c) { return c[0] > 80 && c[0] > c[1] + 50 && c[0] > c[2] + 50; }

// Red pixels of one frame drawn without the HUD.
int redPixels(GVdata* d) {
  std::vector<unsigned char> rgba;
  int w = 0, h = 0;
  d->io.window.hudOff = 1;
  vt::drawAndReadFrame(rgba, &w, &h);
  d->io.window.hudOff = 0;
  int n = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) n += reddish(&rgba[i]);
  return n;
}

GVnode* texturedPin(GVdata* d) {
  vt::TermCapture quiet;
  GVnode* n = gvNodeNew(nullptr, d, kGVnodeTypePin);
  n->geometry = 1;  // a solid cube
  n->translate[0] = 7;
  n->translate[1] = 0;
  n->translate[2] = -15;
  for (float& s : n->scale) s = 4;
  for (int k = 0; k < 4; k++) n->color[k] = 255;
  return n;
}

}  // namespace

TEST(GlTextures, AnImageOpenedOnAPinIsSavedWithTheSetAndWornAgainAfterARestart) {
  VT_REQUIRE_GL();
  GVdata* d = vt::glData();
  vt::stepFrames(2);
  ASSERT_EQ(d->io.hud.glyphState, 1);  // textures made from now on come after the atlas
  std::string app = d->io.files.appPath, csv = d->io.files.csvPath;
  std::string red = app + "usr/images/gl_red.png";  // put there after start-up, as a user would
  FIBITMAP* dib = FreeImage_Allocate(8, 8, 24);
  ASSERT_NE(dib, nullptr);
  RGBQUAD c = {0, 0, 255, 0};  // blue, green, red
  for (unsigned y = 0; y < 8; y++)
    for (unsigned x = 0; x < 8; x++) FreeImage_SetPixelColor(dib, x, y, &c);
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, dib, red.c_str(), 0));
  FreeImage_Unload(dib);

  const int roots = d->map.nodeRootCount;
  GVnode* pin = texturedPin(d);
  vt::stepFrames(1);
  EXPECT_EQ(redPixels(d), 0);
  gvSetActiveNode(pin, d);
  {
    vt::TermCapture quiet;
    gvFileOpen(d, red.c_str());  // what L does with the chosen file
  }
  int tex = pin->texture_id;
  ASSERT_GT(tex, 0);
  EXPECT_LT(tex, kGVextTextureMax);  // an id a textures file can hold
  GVtexEntry* e = gvTexlistSearchFile(d, "gl_red.png");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->name, tex);
  EXPECT_GT(redPixels(d), 400);  // the pin wears the image

  {
    vt::TermCapture quiet;
    ASSERT_GT(gvSaveSceneSet(d, "veskgltex"), 0);
    vt::stepFrames(1);  // the thumbnail
  }
  std::string rows = readFile(csv + "veskgltextextures.csv");
  EXPECT_NE(rows.find("\r\n" + std::to_string(tex) + ",0,\"gl_red.png\","), std::string::npos) << rows;
  EXPECT_EQ(access((app + "usr/images/veskgltex.tiff").c_str(), F_OK), 0);

  // A restart: the pin gone from the scene, the list made again by the start-up scan, the set
  // loaded by its name.
  {
    vt::TermCapture quiet;
    gvNodeRemove(true, pin, d);
    gvSetActiveNode(d->map.currentCam, d);
    gvInitTextures(d);
  }
  EXPECT_EQ(gvTexlistSearchFile(d, "veskgltex.tiff"), nullptr);  // the set's own thumbnail is no texture
  GVtexEntry* again = gvTexlistSearchFile(d, "gl_red.png");
  ASSERT_NE(again, nullptr);
  {
    vt::TermCapture quiet;
    gvLoadSceneSet("veskgltex", d);
    GVtextures& t = d->io.textures;
    for (int i = 0; i < 600 && (d->io.files.loading > 0 || t.syncNeeded || t.pending || !t.nodeSyncList.empty());
         i++)
      vt::stepFrames(1);
    vt::stepFrames(2);
  }
  GVnode* loaded = nullptr;
  for (int i = roots; i < d->map.nodeRootCount; i++) {
    GVnode* n = d->map.roots[i];
    if (n && n->type == kGVnodeTypePin && n->geometry == 1 && n->translate[0] == 7.0f) loaded = n;
  }
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->texture_id, again->name);
  EXPECT_GT(redPixels(d), 400);

  {
    vt::TermCapture quiet;
    for (int i = d->map.nodeRootCount - 1; i >= roots; i--)
      if (d->map.roots[i] && d->map.roots[i] != d->map.currentCam) gvNodeRemove(true, d->map.roots[i], d);
    gvSetActiveNode(d->map.currentCam, d);
    gvFlushMsgQueue(d);
  }
  for (const char* kind : {"globals", "node", "tag", "textures", "models"})
    remove((csv + "veskgltex" + kind + ".csv").c_str());
  remove((app + "usr/images/veskgltex.tiff").c_str());
  remove(red.c_str());
}
