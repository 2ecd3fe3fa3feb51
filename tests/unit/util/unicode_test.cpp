#include "util/unicode.hpp"

#include <gtest/gtest.h>

namespace mirel::util {
namespace {

TEST(Unicode, LossyUtf8) {
  struct Case {
    std::string in, out;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xE2\x82", R}, // truncated sequence: one replacement
      {"\xE2\x82x", R + "x"},
      {"\xED\xA0\x80", R + R + R}, // surrogate: each byte
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", R + R}, // overlong
  };
  for (const auto& c : cases)
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_TRUE(is_valid_utf8(std::string("a\0b", 3))); // NUL is valid UTF-8
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));
}

TEST(Unicode, LowerCase) {
  EXPECT_EQ(unicode_lower("S\xE2\x84\xAAUNK"), "skunk"); // KELVIN SIGN
  EXPECT_EQ(unicode_lower("PROD"), "prod");
  EXPECT_EQ(unicode_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87"); // U+0130 -> i + U+0307
  EXPECT_EQ(unicode_lower("I"), "i");                // no Turkish rule, whatever the locale
}

} // namespace
} // namespace mirel::util
