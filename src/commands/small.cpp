/*
 * Holds the small commands that need no application handle: version, platform, server profile and
 * folder creation.
 */
#include <cstdlib>
#include <filesystem>

#include "build_config.hpp"
#include "commands/commands.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace mirel::commands {

Result<std::string> get_version() { return std::string(build::kVersion); }

Result<std::string> get_platform() {
#if defined(_WIN32)
  // apply_firewall_rules compares against this exact spelling; with another one it would return
  // without starting the helper.
  return std::string("windows");
#elif defined(__APPLE__)
  return std::string("macos");
#else
  return std::string("linux");
#endif
}

Result<std::string> get_server_profile() {
  // Read at every call, never cached: the profile may change between starts of the lobby page.
  const char* raw = std::getenv("MIREL_LOBBY_SERVER");
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  std::string value = raw ? raw : "";
  // Text that is not valid UTF-8 becomes empty and so takes the prod branch below without a
  // warning.
  if (!util::is_valid_utf8(value)) value.clear();
  const std::string lower = util::unicode_lower(value);
  std::string profile;
  if (lower.empty() || lower == "prod" || lower == "production")
    profile = "prod";
  else if (lower == "skunk" || lower == "skunkworks")
    profile = "skunkworks";
  else if (lower == "local" || lower == "localhost")
    profile = "localhost";
  else {
    log::warn("unknown MIREL_LOBBY_SERVER value \"" + value + "\", falling back to prod");
    profile = "prod";
  }
  log::info("server profile: " + profile);
  return profile;
}

Status ensure_directory(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return err(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  // create_directories reports no error for a folder that already exists, so this confirms that a
  // folder is really there. A query that fails counts as not a directory too.
  if (!std::filesystem::is_directory(path, ec)) {
    std::error_code e = std::make_error_code(std::errc::not_a_directory);
    return err(e.message() + " (os error " + std::to_string(e.value()) + ")");
  }
  return {};
}

} // namespace mirel::commands
