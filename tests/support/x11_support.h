// X11 helpers for end-to-end tests: find the program's window and close it as a window manager
// would. Kept apart from test_support.h because Xlib's macros clash with GoogleTest's names.
#pragma once

#include <string>

namespace vt {

// Sends WM_DELETE_WINDOW to the viewable top-level window titled `title` on `display`.
// True when it was sent; the window's size goes to width/height when they are given.
bool closeWindowNamed(const std::string& display, const char* title, int* width = nullptr, int* height = nullptr);

// The full path of a program on PATH, or "" (the process runner does not search PATH).
std::string programPath(const char* name);

}  // namespace vt
