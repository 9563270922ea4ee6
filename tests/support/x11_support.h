// X11 helpers for end-to-end tests: find the program's window and close it as a window manager
// would. Kept apart from test_support.h because Xlib's macros clash with GoogleTest's names.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace vt {

// Sends WM_DELETE_WINDOW to the viewable top-level window titled `title` on `display`.
// True when it was sent; the window's size goes to width/height when they are given.
bool closeWindowNamed(const std::string& display, const char* title, int* width = nullptr, int* height = nullptr);

// The id (decimal, as xdotool takes it) of the viewable top-level window titled `title`, or "".
std::string findWindowNamed(const std::string& display, const char* title);

// The client area of window `id` (decimal, as findWindowNamed gives it) in screen coordinates.
struct WindowBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowBox& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
  std::string text() const;  // "x,y widthxheight"
};
bool windowBox(const std::string& display, const std::string& id, WindowBox* box);

// Runs `exe` on the private server `x` while `script` drives its window from another thread
// (it gets the window id and returns "" or what went wrong), then closes the window the way a
// window manager does. The driver gives up as soon as the program has ended, so a program that
// fails to start cannot hang the test. `failure` receives the script's result or the reason;
// `args` are the program's own arguments.
ProcResult runDriven(const std::string& exe, const XServer& x, const std::vector<std::string>& env,
                     const std::function<std::string(const std::string& window)>& script, double timeoutSeconds,
                     std::string* failure, const std::vector<std::string>& args = {});

// Runs xdotool with `args` on the display (xdotool's full path from PATH); "" or its error.
std::string xdotool(const XServer& x, const std::vector<std::string>& args);

}  // namespace vt
