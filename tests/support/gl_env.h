// One real start-up per GL test binary: a private Xvfb, then the program's three start-up stages
// in-process (freeglut can be initialised only once per process). Frames are stepped by hand.
#pragma once

#include <vector>

#include "test_support.h"

struct GVdata;

namespace vt {

GVdata* glData();            // the started record, or null when no display could be had
const char* glSkipReason();  // why glData() is null
void stepFrames(int n);      // displays n frames through freeglut's own event processing
// Draws one frame into the back buffer and reads its RGBA at window pixel (x, y), origin
// bottom left (the front buffer of a software-rendered window cannot be read back reliably).
void drawAndReadPixel(int x, int y, unsigned char rgba[4]);
// Draws one frame and reads the whole back buffer (RGBA rows bottom-up) at the current size.
void drawAndReadFrame(std::vector<unsigned char>& rgba, int* width, int* height);
// Images placed in the program's "usr/images/" before start-up, so that the start-up scan
// loads them: a 16-bit RGB PNG (texture 1), an uncompressed DDS and a file that is no image.
constexpr const char* kGlRgb16Png = "gl_rgb16.png";
constexpr const char* kGlDds = "gl_tex.dds";
constexpr const char* kGlBadPng = "gl_bad.png";

}  // namespace vt

#define VT_REQUIRE_GL() VT_REQUIRE(vt::glData() != nullptr, vt::glSkipReason())
