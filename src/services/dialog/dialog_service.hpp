#pragma once
// The `dialog` page service: the native folder picker and message boxes,
// shown without blocking the main loop; the answer comes when the user closes
// the dialog. The page script puts native boxes behind `alert` and `confirm`
// (`confirm` then answers a promise).
#include "services/service.hpp"

namespace mirel::services::dialog {

class DialogService : public PageService {
public:
  std::string_view name_space() const override { return "dialog"; }
  // Main thread.
  void call(std::string_view command, const Json& args, const CallContext& ctx,
            bridge::ResponderPtr responder) override;
  std::string page_script() const override;
};

} // namespace mirel::services::dialog
