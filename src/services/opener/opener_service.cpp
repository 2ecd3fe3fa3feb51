/*
 * Opens URLs in the desktop's default handler. The open_url command and the shell's own
 * navigations both go through open, which applies the opener scope before it launches anything.
 * The page script turns qualifying link clicks into open_url calls.
 */
#include "services/opener/opener_service.hpp"

#include <gio/gio.h>

#include "acl/authority.hpp"
#include "services/args.hpp"
#include "util/log.hpp"

namespace mirel::services::opener {

Launcher default_launcher() {
  return [](const std::string& url) -> Status {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string text = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      return err("failed to open " + url + ": " + text);
    }
    return {};
  };
}

Status OpenerService::open(const std::string& url) const {
  // The scope is tested here rather than in handle, so callers that skip the command are held to
  // it too.
  if (auto st = acl::check_opener_url(url); !st.ok()) return st;
  return launch_(url);
}

Result<Json> OpenerService::handle(std::string_view c, const Json& args) {
  try {
    if (c == "open_url") {
      if (auto st = open(arg<std::string>(args, c, "url")); !st.ok()) return err(st.error());
      return Json(nullptr);
    }
    return err(acl::unsupported_command_text("plugin:opener|" + std::string(c)));
  } catch (const ArgError& e) {
    return err(e.what());
  }
}

// Only a left click that asks for a new window qualifies: target _blank, Ctrl or Shift. A plain
// click on an https link without a target is left to the web view; the same click with Ctrl goes
// to the opener. The script's scheme list only picks clicks, and open still checks the URL.
std::string OpenerService::page_script() const {
  // One capture-phase handler: a qualifying click is opened once by the
  // opener, and the web view never sees the navigation.
  return R"JS((function () {
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  document.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const a = e.target instanceof Element ? e.target.closest("a") : null;
    if (!a || !a.href) return;
    let url;
    try { url = new URL(a.href, window.location.href); } catch (_) { return; }
    if (!schemes.includes(url.protocol)) return;
    if (a.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    e.preventDefault();
    window.__MIREL__.invoke("plugin:opener|open_url", { url: url.href }).catch(function (err) {
      console.error("failed to open link:", err);
    });
  }, true);
})();)JS";
}

} // namespace mirel::services::opener
