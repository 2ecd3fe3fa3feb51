/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. Each public function loops over
 * its input, with a decoder that reads at the index and moves it on, and an encoder that appends
 * the result. The decoders advance by at least one unit per call, so the loops end on malformed
 * input too. They yield no surrogate and nothing above 0x10FFFF, which the encoders rely on, as
 * they check nothing themselves.
 */
#include "firewall-helper/text16.hpp"

namespace mirel::firewall {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes the code point at `i` and advances `i`; unpaired surrogates give U+FFFD.
char32_t next_code_point(std::u16string_view s, size_t& i) {
  const char16_t u = s[i++];
  if (is_high(u) && i < s.size() && is_low(s[i])) {
    const char16_t lo = s[i++];
    // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(lo) - 0xDC00);
  }
  if (is_high(u) || is_low(u)) return kReplacement;
  return u;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at `i` (advancing `i`); a byte that does not
// start a well-formed sequence gives U+FFFD and is skipped alone.
char32_t next_utf8(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  // C0 and C1 could only start overlong forms, and F5 upwards only values above 0x10FFFF, so they
  // get 0 like a stray continuation byte.
  int len = b < 0x80                 ? 1
            : b >= 0xC2 && b <= 0xDF ? 2
            : b >= 0xE0 && b <= 0xEF ? 3
            : b >= 0xF0 && b <= 0xF4 ? 4
                                     : 0;
  if (len == 1) return byte(i++);
  if (len == 0 || i + len > s.size()) {
    ++i;
    return kReplacement;
  }
  // Keeps the lead byte's payload bits: for E2 the mask is 0x7F >> 3 = 0x0F, leaving 2, and 82 AC
  // then makes it 0x20AC.
  char32_t cp = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  // Correct bit patterns are not enough: E0 80 80 decodes to 0, below the three-byte minimum, and
  // ED A0 80 to the surrogate 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

} // namespace

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input, as no byte yields more than one unit.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();)
    append_utf16(out, next_utf8(utf8, i));
  return out;
}

std::string to_utf8_lossy(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size();)
    append_utf8(out, next_code_point(utf16, i));
  return out;
}

std::u16string replace_unpaired_surrogates(std::u16string_view utf16) {
  std::u16string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size();)
    append_utf16(out, next_code_point(utf16, i));
  return out;
}

} // namespace mirel::firewall
