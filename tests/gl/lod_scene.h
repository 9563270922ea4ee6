// A field of glyphs ahead of the default camera for the level-of-detail tests: rows of root pins
// of mixed shapes and sizes from near to far, a patch of pins far under a pixel, and two trees of
// child pins, one near and one far. Made with nothing but node fields, so that the same scene
// can be drawn by any version of the drawing code.
#pragma once

#include <cmath>
#include <vector>

#include "gl_scene.h"

namespace vt {

struct LodField {
  std::vector<GVnode*> roots;  // every root made, trees included
  std::vector<GVnode*> trees;  // the two tree roots
};

inline void lodColour(GVnode* n, int k) {
  n->color[0] = (unsigned char)(60 + (k * 67) % 190);
  n->color[1] = (unsigned char)(60 + (k * 113) % 190);
  n->color[2] = (unsigned char)(60 + (k * 151) % 190);
  n->color[3] = 255;
}

// Where a point t ahead of the camera and o to its right lies on the floor.
inline void lodAhead(const GVnode* cam, float t, float o, float* x, float* y) {
  float fx = gvNodeRareOf(cam).rotate_vec[0], fy = gvNodeRareOf(cam).rotate_vec[1];
  float len = std::sqrt(fx * fx + fy * fy);
  if (len > 0.0f) fx /= len, fy /= len;
  *x = cam->translate[0] + t * fx + o * fy;
  *y = cam->translate[1] + t * fy - o * fx;
}

inline LodField makeLodField(GlScratch& s, GVdata* d) {
  LodField f;
  const GVnode* cam = d->map.currentCam;
  static const int kShapes[9] = {16, 3, 1, 5, 19, 7, 17, 11, 9};
  static const float kScales[3] = {1.0f, 0.6f, 1.8f};
  static const float kRows[7] = {22, 40, 70, 110, 160, 230, 320};
  int k = 0;
  for (int i = 0; i < 7; i++)
    for (int j = 0; j < 9; j++, k++) {
      float x, y;
      lodAhead(cam, kRows[i], (float)(j - 4) * kRows[i] * 0.09f, &x, &y);
      GVnode* n = s.node(nullptr, kGVtopoPin, kShapes[(i + j) % 9], x, y, 0.0f);
      n->scale[0] = n->scale[1] = n->scale[2] = kScales[k % 3];
      lodColour(n, k);
      f.roots.push_back(n);
    }
  for (int i = 0; i < 24; i++, k++) {  // far under a pixel
    float x, y;
    lodAhead(cam, 50.0f + 1.5f * (float)(i / 6), ((float)(i % 6) - 2.5f) * 3.0f, &x, &y);
    GVnode* n = s.node(nullptr, kGVtopoPin, i % 2 ? 16 : 3, x, y, 1.0f);
    n->scale[0] = n->scale[1] = n->scale[2] = 0.015f;
    lodColour(n, k);
    f.roots.push_back(n);
  }
  static const float kTrees[2][2] = {{45.0f, -6.0f}, {170.0f, 25.0f}};
  for (const auto& t : kTrees) {
    float x, y;
    lodAhead(cam, t[0], t[1], &x, &y);
    GVnode* root = s.node(nullptr, kGVtopoPin, 16, x, y, 0.0f);
    lodColour(root, k++);
    f.roots.push_back(root);
    f.trees.push_back(root);
    for (int c = 0; c < 16; c++, k++) {
      GVnode* n = s.node(root, kGVtopoPin, 16, -170.0f + 22.0f * (float)c, 20.0f * (float)c, 0.0f);
      n->scale[0] = n->scale[1] = n->scale[2] = 0.3f;
      n->rotate[0] = 20.0f * (float)(c % 4);
      lodColour(n, k);
    }
  }
  return f;
}

}  // namespace vt
