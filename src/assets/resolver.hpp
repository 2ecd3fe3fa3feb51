#pragma once
// Answers the window's requests of the app's own scheme from the asset set.
// A key is looked up in memory only; it never becomes a path on disk.
#include <string>
#include <string_view>

#include "assets/asset_provider.hpp"
#include "util/result.hpp"

namespace mirel::assets {

struct ServedAsset {
  std::string key;       // the key that was served, e.g. "/index.html"
  std::string_view mime; // content type of that key
  std::string content;   // decompressed
};

// `request_path` is the path of the request URI (still percent-encoded).
// Every path that is no asset yields the entry document; an error only when
// even "index.html" is missing.
Result<ServedAsset> resolve_request(const AssetProvider& assets, std::string_view request_path);

// The key tried first for a request path: "/" + the path without one
// trailing and one leading "/", percent-decoded (invalid UTF-8 replaced by
// U+FFFD); "/index.html" for an empty path.
std::string request_key(std::string_view request_path);

} // namespace mirel::assets
