// Granted commands that no page code calls and that this shell does not
// offer: the toolkit namespaces of menus, tray icons, window geometry and
// state, web-view devtools and geometry, images and resource handles.
#include <string>

#include "acl/authority.hpp"
#include "acl/permission_set.hpp"

namespace mirel::acl {

namespace {

constexpr std::string_view kUnsupportedPlugins[] = {"image", "menu", "resources",
                                                    "tray", "webview", "window"};

}  // namespace

bool is_unsupported_command(std::string_view key) {
  const std::string_view plugin = key_plugin(key);
  for (std::string_view p : kUnsupportedPlugins)
    if (plugin == p) return true;
  return false;
}

std::string unsupported_command_text(std::string_view key) {
  return "command " + std::string(key) + " is not supported by this shell";
}

}  // namespace mirel::acl
