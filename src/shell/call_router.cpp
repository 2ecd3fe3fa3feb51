#include "shell/call_router.hpp"

#include <exception>

#include "acl/authority.hpp"
#include "bridge/dispatcher.hpp"
#include "shell/plugin_key.hpp"
#include "util/log.hpp"

namespace mirel::shell {

std::optional<std::string> event_only_access(std::string_view key, std::string_view,
                                             std::string_view) {
  if (!is_plugin_call(key)) return std::nullopt;
  auto k = parse_plugin_key(key);
  if (k && k->name_space == "event") return std::nullopt;
  return acl::not_allowed_text(key);
}

void CallRouter::route(std::string_view name, const Json& args, std::string_view page_url,
                       const bridge::ResponderPtr& responder) const {
  // A page that is not the app's own (the view navigated away, which the
  // navigation policy prevents) gets nothing.
  if (!acl::is_app_origin(page_url)) {
    responder->reject(acl::not_allowed_text(name));
    return;
  }
  try {
    // Every call, the program's own commands included, passes the access
    // check before any command body or page service runs.
    if (auto refusal = access_(name, label_, page_url)) {
      responder->reject(*refusal);
    } else if (is_plugin_call(name)) {
      route_plugin(name, args, responder);
    } else if (!commands_ || !commands_(name, args, responder)) {
      responder->reject(bridge::not_found_text(name));
    }
  } catch (const std::exception& e) {
    log::error("call " + std::string(name) + " failed: " + e.what());
    responder->reject(e.what());
  }
}

void CallRouter::route_plugin(std::string_view name, const Json& args,
                              const bridge::ResponderPtr& responder) const {
  const auto key = parse_plugin_key(name);
  if (!key) {
    responder->reject(bridge::not_found_text(name));
    return;
  }
  // A granted command of a namespace that this shell has no service for.
  services::PageService* service = services_.find(key->name_space);
  if (!service) {
    responder->reject(acl::unsupported_command_text(name));
    return;
  }
  service->call(key->command, args, services::CallContext{label_, emit_, emit_delivered_},
                responder);
}

} // namespace mirel::shell
