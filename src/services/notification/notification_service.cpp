/*
 * Shows desktop notifications for the page and supplies the script that replaces
 * window.Notification. Constructing the script's object invokes the notify command, which handle
 * passes to the injected notifier. Permission is reported as granted on both sides, so the page is
 * never held back by a prompt.
 */
#include "services/notification/notification_service.hpp"

#include <libnotify/notify.h>

#include "acl/authority.hpp"
#include "services/args.hpp"
#include "util/log.hpp"

namespace mirel::services::notification {

Notifier libnotify_notifier(std::string app_name) {
  return [app_name](const std::string& title, const std::string& body) -> Status {
    // libnotify is set up by the first notification, not at startup. A failed notify_init is tried
    // again on the next one.
    if (!notify_is_initted() && !notify_init(app_name.c_str()))
      return err("notifications are not available");
    NotifyNotification* n =
        notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
    GError* error = nullptr;
    gboolean shown = notify_notification_show(n, &error);
    // Drops only this code's reference to the object; it does not close the notification on the
    // desktop.
    g_object_unref(n);
    if (!shown) {
      // The message belongs to the GError, so it is copied before g_error_free. The null tests
      // cover a failure reported without an error object.
      std::string text = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      return err("failed to show notification: " + text);
    }
    return {};
  };
}

Result<Json> NotificationService::handle(std::string_view c, const Json& args) {
  try {
    // Linux desktops have no per-application permission: always granted.
    if (c == "is_permission_granted") return Json(true);
    if (c == "request_permission" || c == "permission_state" || c == "check_permissions")
      return Json("granted");
    if (c == "notify" || c == "show") {
      auto title = arg<std::string>(args, c, "title");
      auto body = opt_arg<std::string>(args, c, "body").value_or("");
      // Without a notification daemon the page must not see a failure: log it only.
      if (auto st = notify_(title, body); !st.ok()) log::warn(st.error());
      return Json(nullptr);
    }
    return err(acl::unsupported_command_text("plugin:notification|" + std::string(c)));
  } catch (const ArgError& e) {
    return err(e.what());
  }
}

// The constructor sends at once, since a web Notification shows when it is created. Its catch sees
// a rejected call, such as one with bad arguments, but not a failed display, which handle only
// logs. requestPermission serves both the callback and the promise style.
std::string NotificationService::page_script() const {
  return R"JS((function () {
  class MirelNotification extends EventTarget {
    constructor(title, options) {
      super();
      this.title = String(title);
      this.body = options && options.body ? String(options.body) : "";
      window.__MIREL__.invoke("plugin:notification|notify", { title: this.title, body: this.body })
        .catch(function (err) { console.error("notification failed:", err); });
    }
    close() {}
    static get permission() { return "granted"; }
    static requestPermission(callback) {
      return window.__MIREL__.invoke("plugin:notification|request_permission", {})
        .then(function (answer) { if (callback) callback(answer); return answer; });
    }
  }
  Object.defineProperty(window, "Notification", { value: MirelNotification, writable: true, configurable: true });
})();)JS";
}

} // namespace mirel::services::notification
