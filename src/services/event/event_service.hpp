#pragma once
// The `event` namespace behind `window.__MIREL__.listen`: the page registers
// (`listen`) and drops (`unlisten`) its listeners, and may send an event of
// its own (`emit`, `emit_to`) that reaches every listener of the page like a
// backend event. The listeners themselves live in the page's bridge script;
// this side keeps their ids so that an unlisten of an unknown id is harmless.
// Main thread.
#include <map>
#include <set>
#include <string>

#include "services/service.hpp"

namespace mirel::services::event {

class EventService : public PageService {
public:
  std::string_view name_space() const override { return "event"; }
  void call(std::string_view command, const Json& args, const CallContext& ctx,
            bridge::ResponderPtr responder) override;

  // A new page was loaded: the old page's listeners are gone.
  void page_loaded() { listeners_.clear(); }

private:
  Result<Json> handle(std::string_view command, const Json& args, const CallContext& ctx);

  std::map<std::string, std::set<int64_t>> listeners_; // event -> handler ids
};

} // namespace mirel::services::event
