// One real start-up per GL test binary: a private Xvfb, then the program's three start-up stages
// in-process (freeglut can be initialised only once per process). Frames are stepped by hand.
#pragma once

#include "test_support.h"

struct GVdata;

namespace vt {

GVdata* glData();            // the started record, or null when no display could be had
const char* glSkipReason();  // why glData() is null
void stepFrames(int n);      // displays n frames through freeglut's own event processing
// Draws one frame into the back buffer and reads its RGBA at window pixel (x, y), origin
// bottom left (the front buffer of a software-rendered window cannot be read back reliably).
void drawAndReadPixel(int x, int y, unsigned char rgba[4]);

}  // namespace vt

#define VT_REQUIRE_GL() VT_REQUIRE(vt::glData() != nullptr, vt::glSkipReason())
