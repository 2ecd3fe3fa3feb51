#pragma once
// Content type of an asset, by the extension of its key.
#include <string_view>

namespace mirel::assets {

// "text/html", "text/javascript", "text/css", "image/svg+xml",
// "application/json", "image/png", ...; "application/octet-stream" when the
// extension is unknown.
std::string_view mime_for_key(std::string_view key);

} // namespace mirel::assets
