/*
 * Fills the updater's settings from three sources: the parsed configuration, constants compiled
 * into the build, and the path of the running executable.
 */
#include "app/update_config.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "build_config.hpp"
#include "update_build_config.hpp"

namespace mirel::app {

std::string_view update_endpoint_template() { return build::kUpdateEndpoint; }
std::string_view update_public_key() { return build::kUpdatePubkey; }

services::updater::UpdateSettings settings_from_config(const Config& config) {
  namespace updater = services::updater;
  updater::UpdateSettings s;
  // at() throws when the section, a key or a first endpoint is absent; endpoints after the first
  // are not read.
  const auto& section = config.plugins.at("updater");
  s.endpoint = section.at("endpoints").at(0).get<std::string>();
  s.pubkey = section.at("pubkey").get<std::string>();
  s.current_version = config.version;
  s.target = std::string(updater::current_target());
  s.arch = std::string(updater::current_arch());
  s.check_timeout = std::chrono::milliseconds(build::kUpdateCheckTimeoutMs);
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, both fields keep their defaults and the other settings are still
  // returned.
  if (!ec) {
    s.install_dir = exe.parent_path();
    s.program_name = exe.filename().string();
  }
  return s;
}

} // namespace mirel::app
