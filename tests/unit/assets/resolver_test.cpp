/*
 * Checks how a request path becomes an embedded asset. The path is first turned into a key by
 * percent-decoding, then tried against the asset set in several forms, and /index.html is served
 * when none of them exists. Only a set without that page makes the resolver fail.
 */
#include "assets/resolver.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace mirel::assets {
namespace {

struct Case {
  const char* request;
  const char* served_key;
  const char* mime;
};

class ResolverTable : public ::testing::TestWithParam<Case> {};

TEST_P(ResolverTable, ServesTheKeyOfTheSteps) {
  const AssetProvider assets(test::fixture_asset_table());
  const Case& c = GetParam();
  auto served = resolve_request(assets, c.request);
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_EQ(served->key, c.served_key);
  EXPECT_EQ(served->mime, c.mime);
  // Dereferencing get() relies on each expected key being in the fixture set.
  EXPECT_EQ(served->content, *assets.get(c.served_key));
}

// /about is found by adding .html, /docs by adding /index.html, and a trailing slash makes no
// difference. A missing script also gets the index page with text/html, not an error.
INSTANTIATE_TEST_SUITE_P(
    Requests, ResolverTable,
    ::testing::Values(Case{"/", "/index.html", "text/html"}, Case{"", "/index.html", "text/html"},
                      Case{"/_app/version.json", "/_app/version.json", "application/json"},
                      Case{"/_app/immutable/entry/start.abc.js/",
                           "/_app/immutable/entry/start.abc.js", "text/javascript"},
                      Case{"/lobby/room/7", "/index.html", "text/html"},
                      Case{"/a%20b.txt", "/a b.txt", "text/plain"},
                      Case{"/%FF", "/index.html", "text/html"},
                      Case{"/../../etc/passwd", "/index.html", "text/html"},
                      Case{"/_app/immutable/entry/missing.js", "/index.html", "text/html"},
                      Case{"/about", "/about.html", "text/html"},
                      Case{"/docs", "/docs/index.html", "text/html"},
                      Case{"/docs/", "/docs/index.html", "text/html"}));

// In /a%2520b the %25 becomes a percent sign and the 20 after it stays, giving /a%20b; a second
// decoding would turn that into a space. The lone byte FF becomes U+FFFD, and an incomplete escape
// is kept as it is.
TEST(RequestKey, DecodesOnceAndReplacesInvalidUtf8) {
  EXPECT_EQ(request_key("/%FF"), "/\xEF\xBF\xBD");
  EXPECT_EQ(request_key("/a%2520b"), "/a%20b");
  EXPECT_EQ(request_key("/50%"), "/50%");
  EXPECT_EQ(request_key("//"), "/index.html");
}

TEST(Resolver, FailsWhenEvenIndexHtmlIsMissing) {
  // The set holds one key that no request below matches, so the fallback page is missing too.
  const Asset only[] = {{"/x.js", nullptr, 0, 0}};
  const Displacement d[] = {{0, 0}};
  const AssetTable table{1, d, 1, only, 1, nullptr, 0};
  const AssetProvider assets(table);
  EXPECT_FALSE(resolve_request(assets, "/").ok());
  EXPECT_FALSE(resolve_request(assets, "/deep/link").ok());
  const AssetTable no_assets{};
  const AssetProvider empty(no_assets);
  EXPECT_FALSE(resolve_request(empty, "/").ok());
}

} // namespace
} // namespace mirel::assets
