#pragma once
// The access authority: the page permission set of window `main`, the check
// made on every bridge call before a command body or page service runs, and
// the scope checks the page services make on their arguments (paths, URLs,
// programs). Built once, immutable afterwards; read from any thread without
// locking.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/scope_entries.hpp"
#include "acl/scope_folders.hpp"
#include "util/result.hpp"

namespace mirel::acl {

class PermissionSet;

class Authority {
public:
  explicit Authority(const PermissionSet& set);

  // nullopt = allowed; else "Command {key} not allowed by ACL". `window_label`
  // is the calling window's label and `page_url` the calling view's current
  // address, which must lie on mirel://localhost. Applies to every call: the
  // program's own commands need only the window and the origin, `plugin:`
  // commands need a granted entry as well.
  std::optional<std::string> check_command(std::string_view key, std::string_view window_label,
                                           std::string_view page_url) const;

  // Allow and deny scope entries that apply to a command key: the command
  // scopes of its granted entries plus its namespace's global scope. Empty for
  // a key that is not granted.
  ScopeEntries scopes(std::string_view key) const;

  const PermissionSet& set() const { return set_; }

private:
  const PermissionSet& set_;
};

// Process-wide authority built once from the embedded catalogues and the grant
// list (the Linux expansion in the Linux build).
const Authority& authority();

// True when `url` is on the app's own origin mirel://localhost (any path). In
// a development build (`dev_build`) the front end's dev server,
// http://localhost:1420, is the app's own origin too; release builds never
// accept it. The one-argument form answers for this build.
bool is_app_origin(std::string_view url, bool dev_build);
bool is_app_origin(std::string_view url);

enum class FsAccess { Read, Write /* write, create, remove */ };

// Refuses with "forbidden path: {path}". Applies the scopes of `key` and, on
// top, the page's write confinement: writes only inside the two replay
// folders; the web view's own data and cache always denied; relative paths,
// ".." and symlinks that lead out are refused (symlinks are resolved first).
// The folders are those `folders` gives at this call.
Status check_fs_path(const FolderSource& folders, std::string_view key,
                     const std::filesystem::path& path, FsAccess access);

// Refuses with "url not allowed on the configured scope: {url}". Only http and
// https. The http service calls it for the first request and every redirect hop.
Status check_http_url(std::string_view key, std::string_view url);

// The opener's URL patterns ("mailto:*", "tel:*", "http://*", "https://*").
Status check_opener_url(std::string_view url);

// A program the page asks the shell service to start.
struct SpawnRequest {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
};

// Per-program validation of a spawn (Linux, Windows and macOS forms); refuses
// with "program not allowed on the configured shell scope: {program}". The
// target form is this build's platform; acl/spawn_check.hpp holds the pure forms.
// The folders are those `folders` gives at this call.
Status check_spawn(const FolderSource& folders, const SpawnRequest& request);

// The store service's file names: relative, no "..", resolved inside $APPDATA.
Result<std::filesystem::path> store_file_path(const FolderSource& folders, std::string_view name);

// Granted commands that our shell does not offer (menu, tray, window geometry,
// web-view devtools and the like) answer "command {key} is not supported by
// this shell".
std::string unsupported_command_text(std::string_view key);

// The refusal of a call the permission set does not grant (also of a call
// from off the app's origin or without the bridge's token): "Command {key}
// not allowed by ACL".
std::string not_allowed_text(std::string_view key);

} // namespace mirel::acl
