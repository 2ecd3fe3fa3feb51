/*
 * Feeds pieces of text to the splitter and compares the lines it hands to a callback, including
 * line ends, the length limit and invalid bytes.
 */
#include "platform/line_splitter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mirel::platform {
namespace {

std::vector<std::string> split(std::vector<std::string> feeds, std::size_t max = kMaxLineBytes) {
  LineSplitter s(max);
  std::vector<std::string> out;
  auto sink = [&](std::string l) { out.push_back(std::move(l)); };
  for (const auto& f : feeds)
    s.feed(f, sink);
  // Delivers a last line that has no newline, such as "tail" below.
  s.finish(sink);
  return out;
}

TEST(LineSplitter, CutsLinesAcrossReads) {
  using V = std::vector<std::string>;
  // "b" is held back until the next read completes it as "bc"; the \r before \n is dropped.
  EXPECT_EQ(split({"a\nb", "c\r\n", "\n", "tail"}), (V{"a", "bc", "", "tail"}));
  EXPECT_EQ(split({"x\n"}), (V{"x"}));
  EXPECT_EQ(split({""}), V{});
}

TEST(LineSplitter, SplitsLongLinesWithoutBreakingCharacters) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split({"abcdefg\n"}, 3), (V{"abc", "def", "g"}));
  // "é" is two bytes: a cut after "ab" + its first byte moves before it.
  EXPECT_EQ(split({"ab\xC3\xA9z\n"}, 3), (V{"ab", "\xC3\xA9z"}));
  auto big = split({std::string(kMaxLineBytes + 10, 'q') + "\n"});
  ASSERT_EQ(big.size(), 2u);
  EXPECT_EQ(big[0].size(), kMaxLineBytes);
  EXPECT_EQ(big[1].size(), 10u);
}

TEST(LineSplitter, ReplacesInvalidUtf8) {
  // 0xFF becomes U+FFFD, three bytes. The literals are split so that "b" is not read as another
  // hex digit.
  EXPECT_EQ(split({"a\xFF"
                   "b\n"}),
            std::vector<std::string>{"a\xEF\xBF\xBD"
                                     "b"});
}

} // namespace
} // namespace mirel::platform
