/*
 * Checks how a file name and its stem are taken from the end of a URL or path, and how percent
 * escapes in such a name are decoded. Names are cut out first and stay encoded; download_file_name
 * does both steps.
 */
#include "util/url_name.hpp"

#include <gtest/gtest.h>

namespace mirel::util {
namespace {

TEST(UrlName, FileNameAndStem) {
  struct Case {
    std::string url;
    std::optional<std::string> name, stem;
  };
  using O = std::optional<std::string>;
  // The query is not removed, and the stem ends at the last dot, so "f.zip?x=1.2#y" gives
  // "f.zip?x=1". A dot in first place starts no extension: ".hidden" is its own stem.
  const Case cases[] = {
      {"https://h/x/Some%20Game%20(USA).zip", O("Some%20Game%20(USA).zip"),
       O("Some%20Game%20(USA)")},
      {"a/b/", O("b"), O("b")},
      {"a\\b\\c.tar.gz", O("c.tar.gz"), O("c.tar")},
      {"https://h/f.zip?x=1.2#y", O("f.zip?x=1.2#y"), O("f.zip?x=1")},
      {"https://h/.hidden", O(".hidden"), O(".hidden")},
      {"https://h/noext", O("noext"), O("noext")},
      {"https://h/a.", O("a."), O("a")},
      {"https://h/..x", O("..x"), O(".")},
      {"https://h/..", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"///", std::nullopt, std::nullopt},
      {"a/.", O("a"), O("a")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_file_name(c.url), c.name) << c.url;
    EXPECT_EQ(url_file_stem(c.url), c.stem) << c.url;
  }
}

TEST(UrlName, PercentDecoding) {
  EXPECT_EQ(percent_decode("Some%20Game%20(USA)"), std::optional<std::string>("Some Game (USA)"));
  // Hex digits may be of either case, "+" is not a space, and an incomplete escape stays as text.
  EXPECT_EQ(percent_decode("%e2%82%AC+%"), std::optional<std::string>("\xE2\x82\xAC+%"));
  EXPECT_EQ(percent_decode("%4"), std::optional<std::string>("%4"));
  EXPECT_EQ(percent_decode("%zz%41"), std::optional<std::string>("%zzA"));
  // The decoded byte FF is not valid UTF-8, so percent_decode gives nothing, percent_decode_bytes
  // returns the raw bytes, and download_file_name keeps the encoded name.
  EXPECT_EQ(percent_decode("a%FFb"), std::nullopt);
  EXPECT_EQ(percent_decode_bytes("a%FFb"), "a\xFF"
                                           "b");
  EXPECT_EQ(download_file_name("https://h/a%20b.zip"), "a b.zip");
  EXPECT_EQ(download_file_name("https://h/a%FFb.zip"), "a%FFb.zip");
  EXPECT_EQ(download_file_name("https://h/.."), "");
}

} // namespace
} // namespace mirel::util
