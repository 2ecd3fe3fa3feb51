#include "acl/authority.hpp"

#include <cstdio>
#include <cstdlib>

#include "acl/embedded_data.hpp"
#include "acl/permission_set.hpp"
#include "build_config.hpp"

namespace mirel::acl {

namespace {

constexpr std::string_view kAppOrigin = "mirel://localhost";
constexpr std::string_view kDevOrigin = "http://localhost:1420";

// `url` is `origin` itself or a path below it.
bool on_origin(std::string_view url, std::string_view origin) {
  if (url.substr(0, origin.size()) != origin) return false;
  return url.size() == origin.size() || url[origin.size()] == '/';
}

// Window-label patterns hold no wildcard in this program: a label matches its
// pattern only when equal (case included).
bool window_matches(const GrantedEntry& e, std::string_view label) {
  for (const auto& w : e.windows)
    if (w == label) return true;
  return false;
}

const PermissionSet& embedded_set() {
  static const PermissionSet set = [] {
    const Json grants = Json::parse(data::kMainWindowGrants, nullptr, false);
    auto s = PermissionSet::build(Catalogue::embedded(), grants, build_target());
    if (!s) {
      // Compiled-in data covered by the golden test: failing here is a build fault.
      std::fprintf(stderr, "page permission set: %s\n", s.error().c_str());
      std::abort();
    }
    return std::move(*s);
  }();
  return set;
}

} // namespace

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

bool is_app_origin(std::string_view url, bool dev_build) {
  return on_origin(url, kAppOrigin) || (dev_build && on_origin(url, kDevOrigin));
}

bool is_app_origin(std::string_view url) { return is_app_origin(url, build::kDevBuild); }

Authority::Authority(const PermissionSet& set) : set_(set) {}

std::optional<std::string> Authority::check_command(std::string_view key,
                                                    std::string_view window_label,
                                                    std::string_view page_url) const {
  // Every bridge call, the program's own commands included, comes only from
  // the page of window `main` on the app's own origin.
  if (window_label != "main" || !is_app_origin(page_url)) return not_allowed_text(key);
  if (key.substr(0, 7) != "plugin:") return std::nullopt;
  if (set_.denied().count(std::string(key))) return not_allowed_text(key);
  const auto* entries = set_.entries(key);
  if (!entries) return not_allowed_text(key);
  for (const auto& e : *entries)
    if (e.local_origin && window_matches(e, window_label)) return std::nullopt;
  return not_allowed_text(key);
}

ScopeEntries Authority::scopes(std::string_view key) const {
  ScopeEntries out;
  const auto* entries = set_.entries(key);
  if (!entries) return out;
  auto append = [&out](const ScopeEntries& s) {
    out.allow.insert(out.allow.end(), s.allow.begin(), s.allow.end());
    out.deny.insert(out.deny.end(), s.deny.begin(), s.deny.end());
  };
  for (const auto& e : *entries) {
    if (!e.scope) continue;
    if (auto it = set_.command_scopes().find(*e.scope); it != set_.command_scopes().end())
      append(it->second);
  }
  if (auto it = set_.global_scopes().find(std::string(key_plugin(key)));
      it != set_.global_scopes().end())
    append(it->second);
  return out;
}

const Authority& authority() {
  static const Authority a(embedded_set());
  return a;
}

} // namespace mirel::acl
