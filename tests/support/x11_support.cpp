/*
 * Finds, measures, drives and closes a program's window on an X display, both through Xlib and by
 * running xdotool. The functions that call Xlib open their own connection and close it before
 * returning, so the driver thread shares none with its caller. In runDriven that thread polls for
 * the window, focuses it, runs the script and requests the close, while the calling thread waits
 * in runProcess. The atomic flag tells the driver that the program has ended, and the result text
 * is read only after the join.
 */
#include "x11_support.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vt {

bool closeWindowNamed(const std::string& display, const char* title, int* width, int* height) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  bool sent = false;
  Window root = DefaultRootWindow(dpy), parent, *kids = nullptr;
  unsigned n = 0;
  // XQueryTree lists direct children only, so a window that a window manager has reparented into a
  // frame would not be found.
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
        // Format 32 makes Xlib read the data as longs, even where a long has 64 bits.
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        ev.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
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

std::string findWindowNamed(const std::string& display, const char* title) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return "";
  std::string found;
  Window root = DefaultRootWindow(dpy), parent, *kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy, root, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && found.empty(); i++) {
      char* name = nullptr;
      if (!XFetchName(dpy, kids[i], &name) || !name) continue;
      XWindowAttributes a;
      if (strcmp(name, title) == 0 && XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable)
        found = std::to_string((unsigned long)kids[i]);
      XFree(name);
    }
    if (kids) XFree(kids);
  }
  XCloseDisplay(dpy);
  return found;
}

std::string WindowBox::text() const {
  return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
}

// Xlib's default handler would exit the process; with this one a failed request returns zero to
// its caller.
static int ignoreXError(Display*, XErrorEvent*) { return 0; }

bool windowBox(const std::string& display, const std::string& id, WindowBox* box) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  // The program may close its window at any moment: a vanished window is an answer, not an exit.
  XErrorHandler previous = XSetErrorHandler(ignoreXError);
  // Text without a number, such as the "" of a failed search, parses to 0 and skips both requests.
  Window w = (Window)strtoul(id.c_str(), nullptr, 10), child;
  XWindowAttributes a;
  bool ok = w && XGetWindowAttributes(dpy, w, &a) &&
            XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &box->x, &box->y, &child);
  if (ok) {
    box->width = a.width;
    box->height = a.height;
  }
  // The handler is process-wide, so late errors must arrive before the previous one returns.
  XSync(dpy, False);
  XSetErrorHandler(previous);
  XCloseDisplay(dpy);
  return ok;
}

std::string xdotool(const XServer& x, const std::vector<std::string>& args) {
  std::string path = programPath("xdotool");
  if (path.empty()) return "xdotool is not installed";
  std::vector<std::string> cmd = {path};
  cmd.insert(cmd.end(), args.begin(), args.end());
  ProcResult r = runProcess(cmd, {x.env()}, "", 30);
  return r.exitCode == 0 ? "" : "xdotool failed: " + r.err;
}

ProcResult runDriven(const std::string& exe, const XServer& x, const std::vector<std::string>& env,
                     const std::function<std::string(const std::string& window)>& script, double timeoutSeconds,
                     std::string* failure, const std::vector<std::string>& args) {
  std::atomic<bool> ended{false};
  // Stands if the driver returns without a window.
  std::string result = "the window never appeared";
  std::thread driver([&] {
    std::string window;
    // 300 tries 100 ms apart give the window about 30 seconds to appear.
    for (int i = 0; i < 300 && window.empty() && !ended; i++) {
      window = findWindowNamed(x.display(), "Vesk");
      if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window.empty()) return;
    result = xdotool(x, {"windowfocus", "--sync", window});
    if (result.empty()) result = script(window);
    // A failed focus or script still leads here, so the program is asked to close either way.
    for (int i = 0; i < 100 && !ended && !closeWindowNamed(x.display(), "Vesk"); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  std::vector<std::string> all = {x.env(), "LIBGL_ALWAYS_SOFTWARE=1", "VESK_FRAMES="};
  all.insert(all.end(), env.begin(), env.end());
  std::vector<std::string> argv = {exe};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcResult r = runProcess(argv, all, "", timeoutSeconds);
  // Must precede the join, or the driver could go on polling for a window that cannot come.
  ended = true;
  driver.join();
  if (exe.empty()) result = "no private copy of the program";
  *failure = result;
  return r;
}

}  // namespace vt
