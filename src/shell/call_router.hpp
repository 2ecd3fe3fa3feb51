#pragma once
// Routes one page call (main thread): the origin check of the calling view
// and the access check, then `plugin:<ns>|<cmd>` to the page service of that
// namespace, every other name to the command dispatcher.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/responder.hpp"
#include "services/service.hpp"

namespace mirel::shell {

using Json = nlohmann::ordered_json;

// nullopt = allowed, else the refusal text. Called for every call before it
// is routed, with the whole name ("get_version", "plugin:fs|read_file"), the
// window's label and the calling view's current address.
using AccessCheck = std::function<std::optional<std::string>(
    std::string_view key, std::string_view window_label, std::string_view page_url)>;

// The dispatcher: true when it took the call.
using CommandHandler =
    std::function<bool(std::string_view name, const Json& args, bridge::ResponderPtr)>;

// A check for tests of the router alone: the program's own commands and the
// shell's `event` namespace only. The program plugs in the access authority.
std::optional<std::string> event_only_access(std::string_view key, std::string_view window_label,
                                             std::string_view page_url);

class CallRouter {
public:
  CallRouter(std::string window_label, const services::ServiceRegistry& services,
             CommandHandler commands, core::EventEmitter emit)
      : label_(std::move(window_label)), services_(services), commands_(std::move(commands)),
        emit_(std::move(emit)) {}

  void set_access_check(AccessCheck check) { access_ = std::move(check); }
  void set_delivered_emitter(core::DeliveredEmitter emit) { emit_delivered_ = std::move(emit); }

  // Answers through `responder` exactly once, at once or later.
  void route(std::string_view name, const Json& args, std::string_view page_url,
             const bridge::ResponderPtr& responder) const;

  const std::string& window_label() const { return label_; }

private:
  void route_plugin(std::string_view name, const Json& args,
                    const bridge::ResponderPtr& responder) const;

  std::string label_;
  const services::ServiceRegistry& services_;
  CommandHandler commands_;
  core::EventEmitter emit_;
  core::DeliveredEmitter emit_delivered_;
  AccessCheck access_ = event_only_access;
};

} // namespace mirel::shell
