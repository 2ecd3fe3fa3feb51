// The scope checks with this process's permission set over the folders their
// source gives: what the page services call while they run a command (any
// thread).
#include <system_error>

#include "acl/authority.hpp"
#include "acl/path_scope.hpp"
#include "acl/spawn_check.hpp"
#include "acl/url_scope.hpp"

namespace mirel::acl {

namespace fs = std::filesystem;

Status check_fs_path(const FolderSource& folders, std::string_view key, const fs::path& path,
                     FsAccess access) {
  return check_fs_path_in(authority().scopes(key), fs_policy(folders), key, path, access);
}

Status check_http_url(std::string_view key, std::string_view url) {
  return check_http_url_in(authority().scopes(key), url);
}

Status check_opener_url(std::string_view url) {
  return check_opener_url_in(authority().scopes("plugin:opener|open_url"), url);
}

Result<SpawnPolicy> spawn_policy_for(const FolderSource& folders) {
  auto resource = folders.app_paths().resource_folder();
  if (!resource) return err(resource.error());
  SpawnPolicy p;
  p.resource_dir = resource->string();
  p.rom_root = folders.rom_root().string();
  p.rom_folders = folders.rom_folders(*resource);
  for (const auto& dir : folders.replay_folders(*resource))
    p.replay_folders.push_back(dir.string());
  p.real_path = [](const std::string& s) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(s, ec);
    return ec ? s : r.string();
  };
  p.is_regular_file = [](const std::string& s) {
    std::error_code ec;
    return fs::is_regular_file(s, ec);
  };
  p.is_directory = [](const std::string& s) {
    std::error_code ec;
    return fs::is_directory(s, ec);
  };
  return p;
}

Status check_spawn(const FolderSource& folders, const SpawnRequest& request) {
  if (Status named = check_program_name(authority().scopes("plugin:shell|spawn"), request.program);
      !named)
    return named;
  // The programs and folders the page may start are all found through the
  // resource folder: without it nothing is started. Read anew at every spawn:
  // the player may have picked a ROM folder since.
  auto policy = spawn_policy_for(folders);
  if (!policy) return err(policy.error());
  return check_spawn_with(*policy, request);
}

Result<fs::path> store_file_path(const FolderSource& folders, std::string_view name) {
  const fs::path p(name);
  auto refused = [name] { return err("store file name not allowed: " + std::string(name)); };
  if (name.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory())
    return refused();
  for (const auto& c : p)
    if (c == ".." || c == ".") return refused();
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return refused();
  return folders.app_paths().app_data / p;
}

} // namespace mirel::acl
