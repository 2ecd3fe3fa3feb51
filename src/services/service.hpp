#pragma once
// A page service: answers the page's `plugin:<namespace>|<command>` calls
// after the access check has passed. Registered once, in a fixed order, by run().
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/responder.hpp"
#include "core/app_handle.hpp"
#include "util/result.hpp"

namespace mirel::services {

using Json = nlohmann::ordered_json;

// Who is calling: the window's label and a way to send events to its page.
struct CallContext {
  std::string window_label;
  core::EventEmitter emit; // callable from any thread
  // Callable from any thread; empty where no page runs (tests), then `emit`
  // stands in and the event counts as delivered at once.
  core::DeliveredEmitter emit_delivered = {};
};

class PageService {
public:
  virtual ~PageService() = default;
  virtual std::string_view name_space() const = 0;
  // Called on the main thread. Answers through `responder`, at once or later
  // from any thread, exactly once.
  virtual void call(std::string_view command, const Json& args, const CallContext& ctx,
                    bridge::ResponderPtr responder) = 0;
  // Script added to every page load of the top frame at document start.
  virtual std::string page_script() const { return {}; }
  // The main loop has ended, or the program is about to exit or restart:
  // save what is pending. Main thread.
  virtual void shutdown() {}
};

// A service whose every command answers at once, on the main thread.
class SyncPageService : public PageService {
public:
  // The answer of one call, or an error text.
  virtual Result<Json> handle(std::string_view command, const Json& args) = 0;
  void call(std::string_view command, const Json& args, const CallContext&,
            bridge::ResponderPtr responder) override {
    auto r = handle(command, args);
    if (r.ok())
      responder->resolve(r->dump());
    else
      responder->reject(r.error());
  }
};

class ServiceRegistry {
public:
  void add(std::unique_ptr<PageService> service) { services_.push_back(std::move(service)); }
  PageService* find(std::string_view ns) const {
    for (auto& s : services_)
      if (s->name_space() == ns) return s.get();
    return nullptr;
  }
  const std::vector<std::unique_ptr<PageService>>& all() const { return services_; }
  void shutdown_all() {
    for (auto& s : services_)
      s->shutdown();
  }

private:
  std::vector<std::unique_ptr<PageService>> services_;
};

} // namespace mirel::services
