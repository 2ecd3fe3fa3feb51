/*
 * Turns the page's udp calls into operations on UdpSockets and their results into JSON answers.
 * `call` rejects bad arguments at once; otherwise the operation gets a callback that holds the
 * responder and answers later. Datagrams come the other way, through the sink given to `bind`,
 * which encodes each as an event. Sockets are addressed by window label plus id, so two windows
 * can use the same id.
 */
#include "services/udp/udp_service.hpp"

#include <string>

namespace mirel::services::udp {

namespace {

// Answers the page's call from the socket thread.
Done answer(bridge::ResponderPtr responder) {
  return [responder](Status s) {
    if (s)
      responder->resolve("null");
    else
      responder->reject(s.error());
  };
}

// A send answers the "ip:port" it went to, as a JSON string.
SendDone answer_endpoint(bridge::ResponderPtr responder) {
  return [responder](Result<std::string> sent) {
    if (sent)
      responder->resolve(Json(*sent).dump());
    else
      responder->reject(sent.error());
  };
}

// Returns the problem as a Result instead of throwing ArgError, because `call` has no catch block
// in this service.
Result<std::string> text_arg(const Json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string())
    return err(std::string("missing string argument `") + name + "`");
  return it->get<std::string>();
}

// The page sends bytes as an array of numbers 0..255.
Result<std::vector<std::uint8_t>> bytes_arg(const Json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_array())
    return err(std::string("missing byte array `") + name + "`");
  std::vector<std::uint8_t> out;
  out.reserve(it->size());
  for (const auto& b : *it) {
    // The type test comes first, since `get` throws on a string. The range is tested on the wide
    // type, so 256 is refused and not cut to 0. One bad element fails the whole message.
    if (!b.is_number_integer() || b.get<long long>() < 0 || b.get<long long>() > 255)
      return err(std::string("`") + name + "` must hold numbers 0..255");
    out.push_back(static_cast<std::uint8_t>(b.get<int>()));
  }
  return out;
}

Json datagram_payload(const Datagram& d) {
  Json data = Json::array();
  for (auto b : d.data)
    data.push_back(b);
  return Json{{"id", d.id}, {"addr", d.addr}, {"data", std::move(data)}};
}

} // namespace

UdpService::UdpService() : sockets_(std::make_unique<UdpSockets>()) {}

void UdpService::call(std::string_view command, const Json& args, const CallContext& ctx,
                      bridge::ResponderPtr responder) {
  // Each command needs the id, so a call without one gets this error even if its command is
  // unknown.
  auto id = text_arg(args, "id");
  if (!id) return responder->reject(id.error());
  if (command == "bind") {
    auto at = text_arg(args, "bindAt");
    if (!at) return responder->reject(at.error());
    auto b = args.find("broadcast");
    // Anything but a JSON true, such as 1 or "true", leaves broadcast off.
    bool broadcast = b != args.end() && b->is_boolean() && b->get<bool>();
    // `ctx` is only a reference, and datagrams arrive after this call has returned, so the sink
    // captures copies of the emitters.
    auto emit = ctx.emit;
    auto emit_delivered = ctx.emit_delivered;
    sockets_->bind(
        ctx.window_label, *id, *at, broadcast,
        [emit, emit_delivered](const Datagram& d, std::function<void()> delivered) {
          // Both paths must lead to `delivered`, which takes the datagram off the socket's
          // backlog. Without it the backlog would fill up and later datagrams would be dropped.
          if (!emit_delivered) {
            emit(kDatagramEvent, datagram_payload(d));
            return delivered();
          }
          emit_delivered(kDatagramEvent, datagram_payload(d), std::move(delivered));
        },
        answer(responder));
  } else if (command == "send") {
    auto target = text_arg(args, "target");
    if (!target) return responder->reject(target.error());
    auto message = bytes_arg(args, "message");
    if (!message) return responder->reject(message.error());
    sockets_->send(ctx.window_label, *id, *target, std::move(*message), answer_endpoint(responder));
  } else if (command == "unbind") {
    sockets_->unbind(ctx.window_label, *id, answer(responder));
  } else {
    responder->reject("unknown udp command: " + std::string(command));
  }
}

} // namespace mirel::services::udp
