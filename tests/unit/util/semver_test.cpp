/*
 * Checks that parse_semver accepts only complete versions, that to_string gives the text back, and
 * that comparison follows semantic versioning precedence.
 */
#include "util/semver.hpp"

#include <gtest/gtest.h>

namespace mirel::util {
namespace {

TEST(SemVer, Parse) {
  auto v = parse_semver("0.1.26");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 1u);
  EXPECT_EQ(v->patch, 26u);
  EXPECT_TRUE(v->pre.empty());
  EXPECT_TRUE(v->build.empty());

  auto full = parse_semver("1.2.3-rc.1+build.5");
  ASSERT_TRUE(full);
  // Identifiers are split at the dots and kept as text, so the numeric "1" is a string here.
  EXPECT_EQ(full->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(full->build, (std::vector<std::string>{"build", "5"}));
  EXPECT_EQ(full->to_string(), "1.2.3-rc.1+build.5");

  // Refused are missing or extra parts, leading zeros, empty identifiers, surrounding spaces, and
  // a number too large for 64 bits.
  for (auto bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                   "1.2.3-a..b", "1.2.x", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(SemVer, Precedence) {
  // Each is lower than the next (semver.org's own example chain and more).
  const char* chain[] = {"0.1.25",      "0.1.26-alpha",  "0.1.26-alpha.1", "0.1.26-alpha.beta",
                         "0.1.26-beta", "0.1.26-beta.2", "0.1.26-beta.11", "0.1.26-rc.1",
                         "0.1.26",      "0.1.27",        "0.2.0",          "1.0.0",
                         "10.0.0"};
  // Comparing neighbours covers the chain. "beta.2" before "beta.11" needs a numeric comparison,
  // since as text "11" would sort first.
  for (size_t i = 0; i + 1 < std::size(chain); ++i) {
    auto a = *parse_semver(chain[i]);
    auto b = *parse_semver(chain[i + 1]);
    EXPECT_TRUE(a < b) << chain[i] << " < " << chain[i + 1];
    EXPECT_TRUE(b > a);
  }
  // Build metadata is parsed but does not count for precedence.
  EXPECT_TRUE(same_precedence(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")));
}

} // namespace
} // namespace mirel::util
