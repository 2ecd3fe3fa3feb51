#pragma once
// UTF-8 helpers shared by the backend.
#include <string>
#include <string_view>

namespace mirel::util {

bool is_valid_utf8(std::string_view s);
// Replaces every invalid sequence with U+FFFD (one per maximal bad subpart).
std::string lossy_utf8(std::string_view s);
// The full, locale-independent Unicode lower-case mapping of valid UTF-8 text.
std::string unicode_lower(std::string_view s);
// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

} // namespace mirel::util
