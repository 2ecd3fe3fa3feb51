#pragma once
// The script injected at document start into the top frame only: defines
// `window.__MIREL__` with `invoke(name, args) -> Promise` and
// `listen(event, handler) -> Promise<unlisten>`.
//
// Page -> backend: postMessage on the handler kBridgeHandler with the JSON
// text {"name":..., "args":..., "token":...}; the reply is the JSON text {"ok":true,
// "value":...} or {"ok":false,"error":"..."}, and a rejection carries the
// plain error string. Backend -> page: the shell evaluates
// `window.__MIREL__.__deliver(event, payload)` (deliver_script()).
#include <string>
#include <string_view>

namespace mirel::shell {

inline constexpr const char* kBridgeHandler = "mirel";

// The script with `token` (new_bridge_token()) built in: every message it
// sends carries the token, and the shell answers only messages that do.
std::string bridge_script(std::string_view token);
std::string new_bridge_token();

// The script that hands one event to the page's listeners; both arguments
// are JSON text.
std::string deliver_script(std::string_view event_json, std::string_view payload_json);

// The reply texts of one call.
std::string ok_reply(std::string_view value_json);
std::string error_reply(std::string_view error);

} // namespace mirel::shell
