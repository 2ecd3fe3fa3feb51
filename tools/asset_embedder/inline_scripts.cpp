/*
 * Scans HTML text for script elements and turns the text of each one without a src attribute into
 * a SHA-256 source for a content security policy. Tags are located in a lower-cased copy, but the
 * hashed bytes come from the original, because the hash must match the script exactly.
 */
#include "inline_scripts.hpp"

#include <algorithm>
#include <cctype>

#include <sodium.h>

namespace mirel::tools {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // Going through unsigned char matters: std::tolower is undefined for negative values, which
  // bytes above 127 can be.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool has_src_attribute(std::string_view open_tag) {
  const std::string tag = lower(open_tag);
  for (std::size_t p = tag.find("src"); p != std::string::npos; p = tag.find("src", p + 1)) {
    // Whitespace must come before the name, so "data-src=" does not count; spaces between "src"
    // and "=" are allowed.
    const bool starts = p > 0 && std::isspace(static_cast<unsigned char>(tag[p - 1]));
    const std::size_t after = tag.find_first_not_of(" \t\r\n", p + 3);
    if (starts && after != std::string::npos && tag[after] == '=') return true;
  }
  return false;
}

std::string hash_source(std::string_view script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  // The length macro includes room for the terminating NUL.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

} // namespace

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> out;
  // Lower-casing changes bytes one for one, so offsets found in this copy are valid in html.
  const std::string lowered = lower(html);
  std::size_t pos = 0;
  while ((pos = lowered.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = lowered.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::size_t close = lowered.find("</script", tag_end);
    // A script without a closing tag ends the scan and adds no hash.
    if (close == std::string::npos) break;
    if (!has_src_attribute(html.substr(pos, tag_end - pos)))
      out.push_back(hash_source(html.substr(tag_end + 1, close - tag_end - 1)));
    pos = close;
  }
  return out;
}

} // namespace mirel::tools
