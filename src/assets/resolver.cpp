#include "assets/resolver.hpp"

#include "assets/mime.hpp"
#include "util/unicode.hpp"

namespace mirel::assets {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes of "%XX" escapes are decoded; a "%" not followed by two hex digits
// stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return util::lossy_utf8(out);
}

std::string path_of_request(std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  return path;
}

} // namespace

std::string request_key(std::string_view request_path) {
  return "/" + path_of_request(request_path);
}

Result<ServedAsset> resolve_request(const AssetProvider& assets, std::string_view request_path) {
  const std::string path = path_of_request(request_path);
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const std::string& key : candidates) {
    const Asset* a = assets.find(key);
    if (!a) continue;
    auto content = decompress(*a);
    if (!content) return err("asset " + key + " is damaged");
    return ServedAsset{key, mime_for_key(key), std::move(*content)};
  }
  return err("asset not found: " + std::string(request_path));
}

} // namespace mirel::assets
