// The embedder over the fixture folder: every file comes back byte for byte,
// nothing else is in the set, and two runs write the same output.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "assets/asset_provider.hpp"
#include "fixture.hpp"
#include "support/temp_folder.hpp"

namespace mirel::assets {
namespace {

namespace fs = std::filesystem;

using mirel::testing::read_file;

TEST(Embedder, RoundTripIsByteIdentical) {
  const AssetProvider assets(test::fixture_asset_table());
  const fs::path root = MIREL_FIXTURE_ASSETS;
  std::set<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string key = "/" + e.path().lexically_relative(root).generic_string();
    on_disk.insert(key);
    auto content = assets.get(key);
    ASSERT_TRUE(content) << key;
    EXPECT_EQ(*content, read_file(e.path())) << key;
  }
  std::set<std::string> embedded;
  for (const Asset& a : assets)
    embedded.insert(std::string(a.key));
  EXPECT_EQ(embedded, on_disk);
  EXPECT_EQ(assets.find("/index.htm"), nullptr);
  EXPECT_EQ(assets.find("index.html"), nullptr);
}

TEST(Embedder, StreamsUseA22BitWindow) {
  // RFC 7932: the first bit set means a large window, and then bits 1..3 hold
  // WBITS - 17, so 22 bits read as 0b1011 in the low four bits.
  for (const Asset& a : AssetProvider(test::fixture_asset_table()))
    EXPECT_EQ(a.stored[0] & 0x0f, 0x0b) << a.key;
}

TEST(Embedder, HashesTheInlineScriptsOfDocuments) {
  const AssetProvider assets(test::fixture_asset_table());
  const auto hashes = assets.csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 2u); // two inline scripts; the one with src is not hashed
  for (auto h : hashes) {
    EXPECT_EQ(h.size(), 53u);
    EXPECT_EQ(h.substr(0, 8), "'sha256-");
  }
}

TEST(Embedder, OutputIsDeterministic) {
  const mirel::testing::TempFolder tmp;
  const fs::path& dir = tmp.path();
  for (const char* name : {"a.cpp", "b.cpp"}) {
    const std::string cmd = std::string("\"") + MIREL_ASSET_EMBEDDER + "\" \"" +
                            MIREL_FIXTURE_ASSETS + "\" \"" + (dir / name).string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  const std::string a = read_file(dir / "a.cpp");
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, read_file(dir / "b.cpp"));
}

} // namespace
} // namespace mirel::assets
