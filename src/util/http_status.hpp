#pragma once
// Standard reason phrases of HTTP status codes (libcurl reports none).
#include <string>
#include <string_view>

namespace mirel::util {

// The registered reason phrase of `code`, or empty for a code without one.
std::string_view http_reason_phrase(long code);

// "404 Not Found"; a code without a phrase is written alone.
std::string http_status_text(long code);

} // namespace mirel::util
