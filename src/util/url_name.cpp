/*
 * Picks the last component out of an address by plain string scanning, then derives a stem or a
 * decoded name from it. Splitting comes before decoding, so an encoded separator does not split
 * the name.
 */
#include "util/url_name.hpp"

#include "util/unicode.hpp"

namespace mirel::util {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

std::optional<std::string> url_file_name(std::string_view url) {
  std::string_view last;
  bool any = false;
  size_t i = 0;
  while (i <= url.size()) {
    const size_t sep = url.find_first_of("/\\", i);
    const size_t end = sep == std::string_view::npos ? url.size() : sep;
    const std::string_view part = url.substr(i, end - i);
    if (!part.empty() && part != ".") {
      last = part;
      any = true;
    }
    i = end + 1;
  }
  // A ".." counts only in last place: "a/.." has no name, while "../a" gives "a".
  if (!any || last == "..") return std::nullopt;
  return std::string(last);
}

std::optional<std::string> url_file_stem(std::string_view url) {
  auto name = url_file_name(url);
  if (!name) return std::nullopt;
  if (*name == "..") return name;
  const size_t dot = name->rfind('.');
  // Only the last extension goes, so "a.tar.gz" gives "a.tar", and ".profile" is kept whole.
  if (dot == std::string::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::string percent_decode_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Steps over the two digits, and the decoded byte is not scanned again: "%2541" becomes
      // "%41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out = percent_decode_bytes(text);
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::string download_file_name(std::string_view url) {
  auto name = url_file_name(url);
  if (!name) return {};
  if (auto decoded = percent_decode(*name)) return *decoded;
  return *name;
}

} // namespace mirel::util
