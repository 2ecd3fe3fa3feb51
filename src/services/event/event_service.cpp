/*
 * Serves the page's event commands by keeping a set of handler ids per event name and passing
 * emitted events to the call context. `call` turns the result of `handle` into a resolve or a
 * reject, before it returns. The ids are bookkeeping only: an emit does not consult them.
 */
#include "services/event/event_service.hpp"

#include "bridge/dispatcher.hpp"

namespace mirel::services::event {

namespace {

// Arguments that are not an object are treated like a missing key.
Result<std::string> string_arg(const Json& args, const char* key, std::string_view command) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || !it->is_string())
    return err("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
               "`: expected a string");
  return it->get<std::string>();
}

// A number with a fraction part, even 3.0, is refused.
Result<int64_t> id_arg(const Json& args, const char* key, std::string_view command) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end() || !it->is_number_integer())
    return err("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
               "`: expected an integer");
  return it->get<int64_t>();
}

// An event sent without a payload carries JSON null.
Json payload_of(const Json& args) {
  auto it = args.find("payload");
  return it == args.end() ? Json() : *it;
}

} // namespace

void EventService::call(std::string_view command, const Json& args, const CallContext& ctx,
                        bridge::ResponderPtr responder) {
  auto r = handle(command, args, ctx);
  if (r.ok())
    responder->resolve(r->dump());
  else
    responder->reject(r.error());
}

Result<Json> EventService::handle(std::string_view command, const Json& args,
                                  const CallContext& ctx) {
  // Read before the command is looked at, so each command needs `event`, and an unknown command
  // without it gets the argument error instead.
  auto event = string_arg(args, "event", command);
  if (!event.ok()) return err(event.error());
  if (command == "listen") {
    auto id = id_arg(args, "handler", command);
    if (!id.ok()) return err(id.error());
    // Registering the same id twice for an event leaves one record, so a single unlisten removes
    // it.
    listeners_[*event].insert(*id);
    // The handler id doubles as the event id that `unlisten` expects.
    return Json(*id);
  }
  if (command == "unlisten") {
    auto id = id_arg(args, "eventId", command);
    if (!id.ok()) return err(id.error());
    auto it = listeners_.find(*event);
    if (it != listeners_.end()) it->second.erase(*id);
    return Json();
  }
  if (command == "emit") {
    ctx.emit(*event, payload_of(args));
    return Json();
  }
  if (command == "emit_to") {
    // One window: a target other than this window's label reaches nobody.
    auto target = args.find("target");
    // The target may be absent, null, a label or an object with a `label`. In the window "main",
    // both "main" and `{"label": "main"}` deliver; for a different label the call still succeeds
    // but emits nothing.
    const bool to_us = target == args.end() || target->is_null() ||
                       (target->is_string() && target->get<std::string>() == ctx.window_label) ||
                       (target->is_object() && target->value("label", "") == ctx.window_label);
    if (to_us) ctx.emit(*event, payload_of(args));
    return Json();
  }
  return err(bridge::not_found_text("plugin:event|" + std::string(command)));
}

} // namespace mirel::services::event
