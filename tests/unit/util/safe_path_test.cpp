/*
 * Checks how destination strings from the catalogue become paths under the data or ROM folder, and
 * which strings are refused. The DestinationField picks the order in which the "../data/" and
 * "../Data/" prefixes are stripped, so the same string can resolve for one field and fail for the
 * other.
 */
#include "util/safe_path.hpp"

#include <gtest/gtest.h>

namespace mirel::util {
namespace {

namespace fs = std::filesystem;

TEST(SafePath, ResolvesCatalogueDestinations) {
  const fs::path data = "/r/data", rom = "/roms/flycast";
  struct Case {
    std::string dst;
    DestinationField field;
    fs::path want;
  };
  const auto C = DestinationField::CopyTo, X = DestinationField::ExtractDst;
  // For ExtractDst, "../Data/../data/x.bin" loses "../Data/", then "../data/", and leaves "x.bin"
  // under data. Plain names go under the ROM folder instead.
  const Case cases[] = {
      {"../data/x.bin", X, data / "x.bin"},
      {"../Data/x.bin", X, data / "x.bin"},
      {"../x.bin", X, data / "x.bin"},
      {"x.bin", X, rom / "x.bin"},
      {"sub/x.bin", C, rom / "sub/x.bin"},
      {"../data/../data/x.bin", C, data / "x.bin"},
      {"../data/../Data/x.bin", C, data / "x.bin"}, // copy_to: data first, then Data
      {"../Data/../data/x.bin", X, data / "x.bin"}, // dst: Data first, then data
      {"../../../x.bin", X, data / "x.bin"},
      {"../data/replays/a.flyr", X, data / "replays/a.flyr"},
  };
  for (const auto& c : cases) {
    auto r = resolve_destination(c.dst, c.field, data, rom);
    ASSERT_TRUE(r) << c.dst << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.dst;
  }
}

TEST(SafePath, RefusesEscapes) {
  // The explicit length 3 on the NUL entry keeps the bytes after the NUL, which a plain literal
  // would lose.
  const std::string bad[] = {
      "../Data/../data/x.bin", // copy_to strips ../data/ first: "../data/x.bin" stays
      "a/../../x",
      "..",
      "../data/",
      "/etc/passwd",
      "//server/share/x",
      "\\\\server\\share",
      "C:/x",
      "c:x",
      "a\\b",
      std::string("a\0b", 3),
      "",
      "./",
      "a/..",
  };
  for (const auto& d : bad)
    EXPECT_FALSE(resolve_destination(d, DestinationField::CopyTo, "/d", "/r")) << d;
  EXPECT_TRUE(check_relative_path("a//./b"));
  // The message quotes the destination as it was given, not what is left after stripping
  // "../data/".
  EXPECT_EQ(
      resolve_destination("../data/../../x", DestinationField::ExtractDst, "/d", "/r").error(),
      "unsafe destination path '../data/../../x'");
}

TEST(SafePath, PlainFileName) {
  // "ab:c" passes while "a:b" below does not: a single letter before the colon reads as a drive
  // prefix.
  for (const char* ok : {"x.bin", "Some Game (USA).zip", ".hidden", "ab:c"})
    EXPECT_TRUE(is_plain_file_name(ok)) << ok;
  const std::string bad_names[] = {"",     ".",  "..",  "a/b",
                                   "a\\b", "C:", "a:b", std::string("a\0", 2)};
  for (const auto& bad : bad_names)
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
}

} // namespace
} // namespace mirel::util
