#include "x11_support.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vt {

bool closeWindowNamed(const std::string& display, const char* title, int* width, int* height) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  bool sent = false;
  Window root = DefaultRootWindow(dpy), parent, *kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy, root, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !sent; i++) {
      char* name = nullptr;
      if (!XFetchName(dpy, kids[i], &name) || !name) continue;
      XWindowAttributes a;
      if (strcmp(name, title) == 0 && XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable) {
        if (width) *width = a.width;
        if (height) *height = a.height;
        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = kids[i];
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, kids[i], False, NoEventMask, &ev);
        XFlush(dpy);
        sent = true;
      }
      XFree(name);
    }
    if (kids) XFree(kids);
  }
  XCloseDisplay(dpy);
  return sent;
}

std::string programPath(const char* name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(pos, end - pos) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = end + 1;
  }
  return "";
}

}  // namespace vt
