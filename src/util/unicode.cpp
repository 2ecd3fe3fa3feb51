#include "util/unicode.hpp"

#include <glib.h>

namespace mirel::util {

namespace {

// Length of the well-formed sequence at `i`, or 0; `bad` then receives the
// length of the maximal ill-formed subpart there (at least 1).
size_t sequence_at(std::string_view s, size_t i, size_t& bad) {
  const size_t n = s.size();
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  int len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF)
    len = 2;
  else if (b == 0xE0) {
    len = 3;
    lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
    len = 3;
  else if (b == 0xED) {
    len = 3;
    hi = 0x9F;
  } else if (b == 0xF0) {
    len = 4;
    lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3)
    len = 4;
  else if (b == 0xF4) {
    len = 4;
    hi = 0x8F;
  }
  if (len == 0) {
    bad = 1;
    return 0;
  }
  size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (j >= n || static_cast<unsigned char>(s[j]) < l || static_cast<unsigned char>(s[j]) > h) {
      bad = j - i;
      return 0;
    }
  }
  return static_cast<size_t>(len);
}

} // namespace

bool is_valid_utf8(std::string_view s) {
  // Not g_utf8_validate: it refuses NUL, which is valid UTF-8.
  size_t bad = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = sequence_at(s, i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  char buf[6];
  int n = g_unichar_to_utf8(static_cast<gunichar>(cp), buf);
  out.append(buf, static_cast<size_t>(n));
}

std::string lossy_utf8(std::string_view s) {
  // Each maximal ill-formed subpart becomes one U+FFFD (the Unicode
  // recommendation, which browsers and most libraries follow).
  std::string out;
  out.reserve(s.size());
  size_t bad = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = sequence_at(s, i, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string unicode_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    gunichar c = g_utf8_get_char(p);
    p = g_utf8_next_char(p);
    if (c ==
        0x0130) { // LATIN CAPITAL LETTER I WITH DOT ABOVE: the one full mapping of two code points
      out += 'i';
      append_utf8(out, 0x0307);
      continue;
    }
    append_utf8(out, g_unichar_tolower(c));
  }
  return out;
}

} // namespace mirel::util
