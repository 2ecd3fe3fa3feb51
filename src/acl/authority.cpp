// First landing: the interface is fixed; the permission set, the matchers and
// the spawn validators follow. Until then every check refuses.
#include "acl/authority.hpp"

namespace mirel::acl {

namespace {
std::string refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}
}  // namespace

class PermissionSet {};

Authority::Authority(const PermissionSet& set) : set_(set) {}

std::optional<std::string> Authority::check_command(std::string_view key, std::string_view,
                                                    std::string_view) const {
  return refusal(key);
}

ScopeEntries Authority::scopes(std::string_view) const { return {}; }

const Authority& authority() {
  static const PermissionSet set;
  static const Authority a(set);
  return a;
}

bool is_app_origin(std::string_view url) {
  constexpr std::string_view origin = "mirel://localhost";
  return url.substr(0, origin.size()) == origin &&
         (url.size() == origin.size() || url[origin.size()] == '/');
}

Status check_fs_path(std::string_view, const std::filesystem::path& path, FsAccess) {
  return err("forbidden path: " + path.string());
}
Status check_http_url(std::string_view, std::string_view url) {
  return err("url not allowed on the configured scope: " + std::string(url));
}
Status check_opener_url(std::string_view url) {
  return err("url not allowed on the configured scope: " + std::string(url));
}
Status check_spawn(const SpawnRequest& r) {
  return err("program not allowed on the configured shell scope: " + r.program);
}
Result<std::filesystem::path> store_file_path(std::string_view name) {
  return err("store file name not allowed: " + std::string(name));
}
bool is_unsupported_command(std::string_view) { return false; }
std::string unsupported_command_text(std::string_view key) {
  return "command " + std::string(key) + " is not supported by this shell";
}

}  // namespace mirel::acl
