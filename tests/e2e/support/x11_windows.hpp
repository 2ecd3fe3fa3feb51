#pragma once
// What the X server shows of a process's top-level windows (title, size):
// the real window as the desktop sees it, not the page's document.
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace mirel::e2e {

struct X11Window {
  std::string title; // _NET_WM_NAME, else WM_NAME
  int width = 0;
  int height = 0;
  bool mapped = false;
  std::vector<std::pair<int, int>> icon_sizes; // width x height of each _NET_WM_ICON image
};

// Top-level windows whose _NET_WM_PID is `pid`, on $DISPLAY.
std::vector<X11Window> x11_windows_of(pid_t pid);

} // namespace mirel::e2e
