/*
 * Picks a content type by cutting the extension from the last segment of a key and scanning a
 * small table for it, ignoring ASCII case.
 */
#include "assets/mime.hpp"

#include <array>
#include <utility>

namespace mirel::assets {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ext is folded, so lower must already be lower case, as the table's extensions are.
bool equals_lower(std::string_view ext, std::string_view lower) {
  if (ext.size() != lower.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i)
    if (ascii_lower(ext[i]) != lower[i]) return false;
  return true;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain"},
}};

} // namespace

std::string_view mime_for_key(std::string_view key) {
  const auto slash = key.rfind('/');
  // The dot is sought in the name alone: "/v1.2/readme" gives "readme", which has no extension,
  // despite the dot in its folder.
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // "app.min.JS" leaves "JS", which matches "js"; a name ending in a dot leaves an empty
  // extension, which matches no row.
  const std::string_view ext = name.substr(dot + 1);
  for (const auto& [e, type] : kTypes)
    if (equals_lower(ext, e)) return type;
  return "application/octet-stream";
}

} // namespace mirel::assets
