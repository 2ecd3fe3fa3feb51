// Granted commands that no page code calls and that this shell does not
// offer: the toolkit namespaces of menus, tray icons, window geometry and
// state, web-view devtools and geometry, images and resource handles have no
// service at all (the call router answers for them), and the services answer
// for the granted commands of their own namespace that they leave out.
#include <string>

#include "acl/authority.hpp"

namespace mirel::acl {

std::string unsupported_command_text(std::string_view key) {
  return "command " + std::string(key) + " is not supported by this shell";
}

} // namespace mirel::acl
