#pragma once
// The `log` page service: the page's lines into the one log front, with the
// calling code's location. Each call is one line: CR and LF are written as
// \r and \n.
#include "services/service.hpp"

namespace mirel::services::log {

inline constexpr std::string_view kPageTarget = "webview";
// A longer page message (or location) is cut there, with "…".
inline constexpr std::size_t kMaxPageMessageBytes = 16 * 1024;

class LogService : public SyncPageService {
public:
  std::string_view name_space() const override { return "log"; }
  // log {level: "error"|"warn"|"info"|"debug"|"trace" or 1-5, message, location?}
  Result<Json> handle(std::string_view command, const Json& args) override;
};

} // namespace mirel::services::log
