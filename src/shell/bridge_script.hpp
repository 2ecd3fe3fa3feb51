#pragma once
// The script injected at document start into the top frame only: defines
// `window.__MIREL__` with `invoke(name, args) -> Promise` and
// `listen(event, handler) -> Promise<unlisten>`.
//
// Page -> backend: postMessage on the handler kBridgeHandler with the JSON
// text {"name":..., "args":..., "token":...}; the reply is the JSON text {"ok":true,
// "value":...} or {"ok":false,"error":"..."}, and a rejection carries the
// plain error string. Backend -> page: the shell calls the fixed function
// body kDeliverBody with one argument, `events`, the JSON text of an array
// of deliver_entry() pairs, and the body runs
// `window.__MIREL__.__deliver(event, payload)` for each in order.
#include <string>
#include <string_view>

namespace mirel::shell {

inline constexpr const char* kBridgeHandler = "mirel";

// The script with `token` (new_bridge_token()) built in: every message it
// sends carries the token, and the shell answers only messages that do.
std::string bridge_script(std::string_view token);
std::string new_bridge_token();

// The events travel as data, never as script text: the web process compiles
// this one body once and keeps no code for a payload, where a script built
// from the payloads would leave compiled code behind for every batch of a
// flood. One delivery that throws stops no other.
inline constexpr const char* kDeliverArgument = "events";
inline constexpr const char* kDeliverBody = "const m = window.__MIREL__;\n"
                                            "if (!m) return;\n"
                                            "for (const [event, payload] of JSON.parse(events)) {\n"
                                            "  try { m.__deliver(event, payload); } catch (e) {}\n"
                                            "}\n";

// One event of `events`, the pair [event, payload]; both arguments are JSON
// text.
std::string deliver_entry(std::string_view event_json, std::string_view payload_json);

// The reply texts of one call.
std::string ok_reply(std::string_view value_json);
std::string error_reply(std::string_view error);

} // namespace mirel::shell
