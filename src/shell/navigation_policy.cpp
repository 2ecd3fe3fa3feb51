/*
 * Sorts a navigation target into allow, open outside or refuse by its origin and scheme alone,
 * keeping no state.
 */
#include "shell/navigation_policy.hpp"

#include <array>

#include "acl/authority.hpp"

namespace mirel::shell {

namespace {

// Only `s` is folded to lower case, so `prefix` must already be lower case.
bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

} // namespace

bool is_outside_link(std::string_view uri) {
  // The colon is part of each prefix, so "httpx:" does not pass as "http:".
  constexpr std::array<std::string_view, 4> schemes{"http:", "https:", "mailto:", "tel:"};
  for (auto s : schemes)
    if (starts_with_ascii_nocase(uri, s)) return true;
  return false;
}

NavigationDecision decide_navigation(std::string_view uri, bool link_click) {
  if (acl::is_app_origin(uri)) return NavigationDecision::allow;
  if (link_click && is_outside_link(uri)) return NavigationDecision::open_outside;
  return NavigationDecision::refuse;
}

} // namespace mirel::shell
