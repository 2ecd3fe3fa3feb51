/*
 * Works out the program's folders from the environment, the user database and /proc, creating none
 * of them. The home folder is settled first because the XDG fallbacks are built on it.
 */
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "build_config.hpp"
#include "platform/paths.hpp"
#include "util/os_error.hpp"

namespace mirel::platform {
namespace {

namespace fs = std::filesystem;

fs::path home_dir() {
  // An empty HOME counts as unset, so the user database is asked next.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// An XDG variable counts only when it holds an absolute path.
fs::path xdg(const char* var, const fs::path& fallback) {
  if (const char* v = std::getenv(var); v && *v == '/') return v;
  return fallback;
}

} // namespace

Result<fs::path> program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return err("failed to read the program's path: " + util::os_error_text(ec));
  return exe.parent_path();
}

AppPaths app_paths() {
  const fs::path home = home_dir();
  const std::string id(build::kIdentifier);
  AppPaths p;
  // A failure is kept as text and the other folders are still filled.
  if (auto dir = program_dir())
    p.resource = std::move(*dir);
  else
    p.resource_error = dir.error();
  p.home = home;
  p.app_config = xdg("XDG_CONFIG_HOME", home / ".config") / id;
  p.app_data = xdg("XDG_DATA_HOME", home / ".local" / "share") / id;
  // Same folder as app_data here, so webview_data() lies inside it.
  p.app_local_data = p.app_data;
  p.app_cache = xdg("XDG_CACHE_HOME", home / ".cache") / id;
  p.app_log = xdg("XDG_STATE_HOME", home / ".local" / "state") / id / "logs";
  return p;
}

} // namespace mirel::platform
