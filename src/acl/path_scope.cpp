/*
 * Decides whether an fs command may touch a path. fs_policy gathers the variables, write roots and
 * denied folders, and check_fs_path_in applies them: refusals first, then the allow list, then the
 * write roots. Paths are compared as lists of components, not as text, so "/a/bc" does not count
 * as lying below "/a/b".
 */
#include "acl/path_scope.hpp"

#include <optional>

namespace mirel::acl {

namespace fs = std::filesystem;

namespace {

// The root, "." and the empty component of a trailing slash are dropped, so "/a/b/" and "/a/b"
// give the same list.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    const std::string s = c.string();
    if (!s.empty() && s != "/" && s != ".") out.push_back(s);
  }
  return out;
}

// Empty pieces are skipped: "/a//b" gives "a" and "b". The last piece sets start to size + 1,
// which ends the loop.
std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t slash = s.find('/', start);
    if (slash == std::string_view::npos) slash = s.size();
    if (slash > start) out.emplace_back(s.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// "*" within one component; every other character literal.
bool component_matches(std::string_view pat, std::string_view s) {
  if (pat.empty()) return s.empty();
  if (pat[0] == '*') {
    for (size_t i = 0; i <= s.size(); ++i)
      if (component_matches(pat.substr(1), s.substr(i))) return true;
    return false;
  }
  return !s.empty() && pat[0] == s[0] && component_matches(pat.substr(1), s.substr(1));
}

bool glob_matches(const std::vector<std::string>& pat, size_t pi, const std::vector<std::string>& s,
                  size_t si) {
  if (pi == pat.size()) return si == s.size();
  if (pat[pi] == "**") {
    for (size_t k = si; k <= s.size(); ++k)
      if (glob_matches(pat, pi + 1, s, k)) return true;
    return false;
  }
  return si < s.size() && component_matches(pat[pi], s[si]) && glob_matches(pat, pi + 1, s, si + 1);
}

// An entry without a string "path" matches nothing, in an allow list and a deny list alike.
bool any_match(const std::vector<ScopeValue>& entries, const fs::path& p,
               const PathVariables& vars) {
  for (const auto& e : entries)
    if (e.is_object() && e.contains("path") && e["path"].is_string() &&
        path_pattern_matches(e["path"].get<std::string>(), p, vars))
      return true;
  return false;
}

// Variables with their folders resolved through symlinks, so that a resolved
// path is compared with resolved folders.
PathVariables resolved(const PathVariables& vars) {
  PathVariables out;
  for (const auto& [name, dir] : vars) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(dir, ec);
    out[name] = ec ? dir : r;
  }
  return out;
}

// weakly_canonical resolves the part that exists and keeps the rest, so a file yet to be created
// can be checked too. On an error the path is used as given.
fs::path resolve_or_self(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p : r.lexically_normal();
}

bool has_dot_dot(const fs::path& p) {
  for (const auto& c : p)
    if (c == "..") return true;
  return false;
}

// The bar belongs to the suffix, so only a command named exactly "mkdir" matches.
bool is_mkdir(std::string_view key) {
  constexpr std::string_view suffix = "|mkdir";
  return key.size() >= suffix.size() && key.substr(key.size() - suffix.size()) == suffix;
}

} // namespace

PathVariables path_variables(const platform::AppPaths& p) {
  return {{"$RESOURCE", p.resource},  {"$APPCONFIG", p.app_config},
          {"$APPDATA", p.app_data},   {"$APPLOCALDATA", p.app_local_data},
          {"$APPCACHE", p.app_cache}, {"$APPLOG", p.app_log},
          {"$HOME", p.home}};
}

FsPolicy fs_policy(const FolderSource& folders) {
  const platform::AppPaths p = folders.app_paths();
  // Without a resource folder there are no replay folders to write into (and
  // $RESOURCE patterns match nothing): never the working folder in its place.
  std::vector<fs::path> writable;
  if (!p.resource.empty()) writable = folders.replay_folders(p.resource);
  return FsPolicy{path_variables(p), std::move(writable), {p.webview_data(), p.webview_cache()}};
}

// Equal paths count as within. A root without components contains every path.
bool path_within(const fs::path& path, const fs::path& root) {
  const auto a = components(path);
  const auto b = components(root);
  if (b.size() > a.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool path_pattern_matches(std::string_view pattern, const fs::path& path,
                          const PathVariables& vars) {
  std::vector<std::string> prefix;
  if (!pattern.empty() && pattern[0] == '$') {
    const size_t slash = pattern.find('/');
    auto it = vars.find(std::string(pattern.substr(0, slash)));
    if (it == vars.end() || it->second.empty()) return false;
    prefix = components(it->second.lexically_normal());
    pattern = slash == std::string_view::npos ? std::string_view{} : pattern.substr(slash);
  }
  const auto parts = components(path);
  if (parts.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (parts[i] != prefix[i]) return false;
  return glob_matches(split(pattern), 0, parts, prefix.size());
}

Status check_fs_path_in(const ScopeEntries& scopes, const FsPolicy& policy, std::string_view key,
                        const fs::path& path, FsAccess access) {
  auto forbidden = [&path] { return err("forbidden path: " + path.string()); };
  // This has to come before lexically_normal, which removes ".." by text alone and so may name
  // another place than the system reaches through a symlink.
  if (path.empty() || !path.is_absolute() || has_dot_dot(path)) return forbidden();
  // No folder creation through fs, whatever the scopes say.
  if (is_mkdir(key)) return forbidden();
  const fs::path lexical = path.lexically_normal();
  const fs::path real = resolve_or_self(lexical);
  const PathVariables real_vars = resolved(policy.vars);
  // Both forms are tested: the lexical one catches the folder's own name, the real one a symlink
  // elsewhere that leads into it.
  for (const auto& denied : policy.always_denied)
    if (path_within(lexical, denied) || path_within(real, resolve_or_self(denied)))
      return forbidden();
  // The third test is for a variable whose folder is itself reached through a symlink: the real
  // path then lies below the resolved folder, not the named one.
  if (any_match(scopes.deny, lexical, policy.vars) || any_match(scopes.deny, real, policy.vars) ||
      any_match(scopes.deny, real, real_vars))
    return forbidden();
  // Only the real path can earn permission, so a symlink inside an allowed folder does not open
  // its target outside.
  if (!any_match(scopes.allow, real, policy.vars) && !any_match(scopes.allow, real, real_vars))
    return forbidden();
  if (access == FsAccess::Write) {
    bool inside = false;
    for (const auto& root : policy.write_roots) {
      const fs::path r = resolve_or_self(root);
      // The second test excludes the root itself: for root "/r", "/r/a" passes and "/r" does not.
      // Without write roots every write is refused.
      inside = inside || (path_within(real, r) && !path_within(r, real));
    }
    if (!inside) return forbidden();
  }
  return {};
}

} // namespace mirel::acl
