#pragma once
// Path scopes of the fs service: patterns such as "$APPDATA/**" over
// normalised path components. A variable's value is matched literally (a
// folder whose name holds "*" stays a plain name); in the rest of a pattern
// "*" matches within one component and "**" any number of components.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "acl/authority.hpp"
#include "acl/scope_folders.hpp"
#include "platform/paths.hpp"

namespace mirel::acl {

// "$RESOURCE" -> folder, ...
using PathVariables = std::map<std::string, std::filesystem::path>;

PathVariables path_variables(const platform::AppPaths& paths);

// True when `path` (absolute, lexically normal) matches `pattern`.
bool path_pattern_matches(std::string_view pattern, const std::filesystem::path& path,
                          const PathVariables& vars);

// What the fs service checks a path against, besides the scopes of the key.
struct FsPolicy {
  PathVariables vars;
  std::vector<std::filesystem::path> write_roots;   // writes only strictly inside these
  std::vector<std::filesystem::path> always_denied; // these folders and everything below
};

// The policy over the folders `folders` gives now: the two replay folders of
// the resource folder are the write roots; the web view's data and cache
// folders are denied.
FsPolicy fs_policy(const FolderSource& folders);

// The check behind check_fs_path, with every input given.
Status check_fs_path_in(const ScopeEntries& scopes, const FsPolicy& policy, std::string_view key,
                        const std::filesystem::path& path, FsAccess access);

// True when `path` is `root` or lies below it (both lexically normal).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

} // namespace mirel::acl
