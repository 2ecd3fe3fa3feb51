#pragma once
// Which navigations the web view may make: only on the app's own origin
// mirel://localhost. A link click to an outside http, https, mailto or tel
// address is handed to the opener instead; everything else is refused.
#include <string_view>

namespace mirel::shell {

enum class NavigationDecision { allow, refuse, open_outside };

// `uri` is the navigation's target; `link_click` is true for a click on a
// link with the primary button (main frame or a new-window request).
NavigationDecision decide_navigation(std::string_view uri, bool link_click);

// True for "http:", "https:", "mailto:" and "tel:" addresses (scheme case-insensitive).
bool is_outside_link(std::string_view uri);

} // namespace mirel::shell
