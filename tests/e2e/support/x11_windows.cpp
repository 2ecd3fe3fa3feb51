#include "x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace mirel::e2e {

namespace {

bool property(Display* d, Window w, const char* name, Atom type, std::string& bytes) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, type, &actual, &format,
                         &count, &after, &data) != Success ||
      !data)
    return false;
  const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
  bytes.assign(reinterpret_cast<char*>(data), count * unit);
  XFree(data);
  return count > 0;
}

// _NET_WM_ICON: images of width, height and width * height pixels, one after
// another (format 32, so each value is a long).
std::vector<std::pair<int, int>> icon_sizes(Display* d, Window w) {
  std::vector<std::pair<int, int>> sizes;
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1L << 22, False,
                         XA_CARDINAL, &actual, &format, &count, &after, &data) != Success ||
      !data)
    return sizes;
  const auto* v = reinterpret_cast<const long*>(data);
  for (unsigned long i = 0; format == 32 && i + 2 <= count;) {
    const long width = v[i], height = v[i + 1];
    if (width <= 0 || height <= 0) break;
    sizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
    i += 2 + static_cast<unsigned long>(width * height);
  }
  XFree(data);
  return sizes;
}

// Other programs' windows (other suites run at the same time) may vanish
// between the tree query and the property reads; Xlib's default handler would
// end the test program on that BadWindow. Such a window is simply skipped.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

} // namespace

std::vector<X11Window> x11_windows_of(pid_t pid) {
  std::vector<X11Window> out;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return out;
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n);
  for (unsigned int i = 0; i < n; ++i) {
    std::string pid_bytes;
    if (!property(d, children[i], "_NET_WM_PID", XA_CARDINAL, pid_bytes)) continue;
    if (static_cast<pid_t>(*reinterpret_cast<const long*>(pid_bytes.data())) != pid) continue;
    X11Window w;
    if (!property(d, children[i], "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False), w.title))
      property(d, children[i], "WM_NAME", XA_STRING, w.title);
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, children[i], &attrs)) {
      w.width = attrs.width;
      w.height = attrs.height;
      w.mapped = attrs.map_state == IsViewable;
    }
    w.icon_sizes = icon_sizes(d, children[i]);
    out.push_back(w);
  }
  if (children) XFree(children);
  XCloseDisplay(d);
  XSetErrorHandler(previous);
  return out;
}

} // namespace mirel::e2e
