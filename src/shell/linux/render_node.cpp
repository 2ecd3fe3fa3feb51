/*
 * Looks through a device folder for a render node this process may open; a folder that cannot be
 * read counts as having none.
 */
#include "shell/linux/render_node.hpp"

#include <unistd.h>

#include <string>
#include <system_error>

namespace mirel::shell {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) == 0 && ::access(it->path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
}

} // namespace mirel::shell
