/*
 * Turns a request path into a key, tries a fixed list of candidates until the table holds one,
 * then unpacks that entry and attaches its content type.
 */
#include "assets/resolver.hpp"

#include "assets/mime.hpp"
#include "util/unicode.hpp"
#include "util/url_name.hpp"

namespace mirel::assets {

namespace {

std::string path_of_request(std::string_view request_path) {
  // The trailing slash goes before decoding and the leading one after it, so "/a%2F" becomes "a/"
  // while "%2Fa" becomes "a".
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  // Escapes decode to bytes first; invalid UTF-8 then becomes U+FFFD.
  std::string path = util::lossy_utf8(util::percent_decode_bytes(request_path));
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
  // For "/about" the order is "/about", "/about.html", "/about/index.html", "/index.html".
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const std::string& key : candidates) {
    const Asset* a = assets.find(key);
    if (!a) continue;
    auto content = decompress(*a);
    // A damaged entry ends the search; going on could serve another document in its place.
    if (!content) return err("asset " + key + " is damaged");
    return ServedAsset{key, mime_for_key(key), std::move(*content)};
  }
  return err("asset not found: " + std::string(request_path));
}

} // namespace mirel::assets
