#include "util/white_space.hpp"

#include <cstdint>

namespace mirel::util {
namespace {

// Decodes one UTF-8 sequence of exactly `len` bytes at `p`; U+FFFF marks an
// invalid one (U+FFFF itself is no white space, so the callers need no other case).
char32_t decode(std::string_view s, size_t pos, size_t len) {
  if (pos + len > s.size()) return 0xFFFF;
  const auto b0 = static_cast<uint8_t>(s[pos]);
  if (len == 1) return b0 < 0x80 ? b0 : 0xFFFF;
  char32_t cp = b0 & (0x7F >> (len + 1));
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0xFFFF;
    cp = (cp << 6) | (b & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000}; // overlong forms are invalid
  return cp < kShortest[len] ? 0xFFFF : cp;
}

size_t lead_length(uint8_t b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

} // namespace

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const size_t len = lead_length(static_cast<uint8_t>(text[0]));
    if (len == 0 || !is_unicode_white_space(decode(text, 0, len))) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // The last sequence starts at the last byte that is no continuation byte.
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80)
      --start;
    const size_t len = text.size() - start;
    if (lead_length(static_cast<uint8_t>(text[start])) != len ||
        !is_unicode_white_space(decode(text, start, len)))
      break;
    text.remove_suffix(len);
  }
  return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t word_start = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t len = lead_length(static_cast<uint8_t>(text[pos]));
    if (len != 0 && is_unicode_white_space(decode(text, pos, len))) {
      if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
      pos += len;
      word_start = pos;
    } else {
      ++pos; // a continuation byte never starts a white space sequence
    }
  }
  if (pos > word_start) words.push_back(text.substr(word_start));
  return words;
}

} // namespace mirel::util
