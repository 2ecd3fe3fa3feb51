#pragma once
// The `notification` page service: desktop notifications through libnotify,
// and the page script that puts a `Notification` object over the service.
#include <functional>
#include <string>

#include "services/service.hpp"

namespace mirel::services::notification {

// Shows one notification; the real one uses libnotify on the session bus.
using Notifier = std::function<Status(const std::string& title, const std::string& body)>;
Notifier libnotify_notifier(std::string app_name);

class NotificationService : public SyncPageService {
public:
  explicit NotificationService(Notifier notify) : notify_(std::move(notify)) {}
  std::string_view name_space() const override { return "notification"; }
  Result<Json> handle(std::string_view command, const Json& args) override;
  std::string page_script() const override;

private:
  Notifier notify_;
};

} // namespace mirel::services::notification
