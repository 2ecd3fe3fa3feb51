// Who may call, by construction: the bridge is injected into the top frame
// only, and no frame of the view may navigate off mirel://localhost. Main
// thread (decide-policy and create signals).
#include <string>

#include "shell/linux/gtk_shell.hpp"
#include "shell/navigation_policy.hpp"
#include "util/log.hpp"

namespace mirel::shell::linux_gtk {

namespace {

bool is_primary_link_click(WebKitNavigationAction* action) {
  return webkit_navigation_action_get_navigation_type(action) ==
             WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         webkit_navigation_action_get_mouse_button(action) <= 1;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE; // responses: WebKit's default
  auto* s = static_cast<ShellState*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (decide_navigation(target, is_primary_link_click(action))) {
  case NavigationDecision::allow:
    // A second window never opens, not even one on the app's origin.
    if (!new_window) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  case NavigationDecision::open_outside:
    webkit_policy_decision_ignore(decision);
    if (s->opener) s->opener(target);
    return TRUE;
  case NavigationDecision::refuse: break;
  }
  log::warn("navigation refused: " + target);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

} // namespace

void install_navigation_policy(ShellState& s) {
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(on_decide_policy), &s);
  g_signal_connect(s.view, "create", G_CALLBACK(on_create), &s);
}

} // namespace mirel::shell::linux_gtk
