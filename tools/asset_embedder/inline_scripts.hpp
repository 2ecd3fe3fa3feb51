#pragma once
// Content-security hash sources of the inline scripts of an HTML document.
#include <string>
#include <string_view>
#include <vector>

namespace mirel::tools {

// "'sha256-<Base64 of the SHA-256 of the script's text>'" for every
// <script> element without a src attribute, in document order.
std::vector<std::string> inline_script_hashes(std::string_view html);

} // namespace mirel::tools
