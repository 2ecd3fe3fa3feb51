/*
 * Checks Base64 encoding and decoding with fixed pairs, all 256 byte values and malformed text.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

namespace mirel::util {
namespace {

TEST(Base64, RoundTripAndRejects) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\x00\xFF\x10", 3), "AP8Q"}};
  for (const auto& [raw, enc] : cases) {
    EXPECT_EQ(base64_encode(raw), enc);
    EXPECT_EQ(base64_decode(enc), raw);
  }
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
  // The decoder is strict: missing or wrong padding, foreign characters, spaces and text after the
  // padding all fail.
  for (auto bad : {"Zg", "Zg=", "Z===", "Zm9v!", "Zm 9v", "Zg==Zg=="})
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

} // namespace
} // namespace mirel::util
