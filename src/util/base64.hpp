#pragma once
// Standard Base64 (RFC 4648, with padding): how bytes cross the bridge.
#include <optional>
#include <string>
#include <string_view>

namespace mirel::util {

std::string base64_encode(std::string_view bytes);
// nullopt for text that is not valid padded Base64 (white space is refused too).
std::optional<std::string> base64_decode(std::string_view text);

} // namespace mirel::util
