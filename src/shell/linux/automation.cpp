// WebDriver automation (MIREL_AUTOMATION=1 only): WebKitWebDriver starts the
// program, and the automation session drives the window's own web view.
#include "build_config.hpp"
#include "shell/linux/gtk_shell.hpp"

namespace mirel::shell::linux_gtk {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<ShellState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  const std::string name(build::kProductName);
  webkit_application_info_set_name(info, name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

} // namespace

void install_automation(ShellState& s) {
  webkit_web_context_set_automation_allowed(s.context, TRUE);
  g_signal_connect(s.context, "automation-started", G_CALLBACK(on_automation_started), &s);
}

} // namespace mirel::shell::linux_gtk
