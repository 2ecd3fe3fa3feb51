/*
 * Tests the rules at the border between page and shell: how plugin names are split, which
 * addresses may load or call commands, how replies are written as JSON, and how the bridge token
 * gets into the script. These are direct calls with fixed input, and no window or server is
 * needed.
 */
#include <gtest/gtest.h>

#include "acl/authority.hpp"
#include "build_config.hpp"

#include "shell/bridge_script.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/plugin_key.hpp"

namespace mirel::shell {
namespace {

TEST(PluginKey, SplitsNamespaceAndCommand) {
  auto k = parse_plugin_key("plugin:fs|read_text_file");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->name_space, "fs");
  EXPECT_EQ(k->command, "read_text_file");
  // The prefix, exactly one bar and text on both sides of it are required, so a|b|c is refused and
  // not cut at the first bar.
  for (const char* bad : {"fs|read", "plugin:fs", "plugin:|x", "plugin:fs|", "plugin:a|b|c"})
    EXPECT_FALSE(parse_plugin_key(bad)) << bad;
}

TEST(NavigationPolicy, OnlyTheAppOriginLoadsAndOutsideLinkClicksGoToTheOpener) {
  using D = NavigationDecision;
  // Each row holds the address, whether a link click caused the navigation, and the decision. The
  // 8123 address appears twice because only a click may hand it to the outside.
  const std::tuple<const char*, bool, D> cases[] = {
      {"mirel://localhost/", false, D::allow},
      {"mirel://localhost/lobby?x=1", true, D::allow},
      {"http://127.0.0.1:8123/", false, D::refuse},
      {"http://127.0.0.1:8123/", true, D::open_outside},
      {"HTTPS://example.org/", true, D::open_outside},
      {"mailto:a@b.c", true, D::open_outside},
      {"tel:+123", true, D::open_outside},
      {"file:///etc/passwd", true, D::refuse},
      {"javascript:alert(1)", true, D::refuse},
      {"mirel://localhost.evil/", false, D::refuse},
      {"mirel://other/", true, D::refuse},
      {"about:blank", false, D::refuse},
  };
  for (const auto& [uri, click, want] : cases)
    EXPECT_EQ(decide_navigation(uri, click), want) << uri;
}

// The front end's dev server is the app's own origin in a development build
// only; this build (release or ci) refuses it for navigation and bridge calls.
TEST(DevServerOrigin, OnlyADevelopmentBuildAcceptsIt) {
  for (const char* url :
       {"http://localhost:1420/", "http://localhost:1420", "http://localhost:1420/lobby?x=1"}) {
    EXPECT_TRUE(acl::is_app_origin(url, true)) << url;
    EXPECT_FALSE(acl::is_app_origin(url, false)) << url;
  }
  // The first two merely begin with the dev server's address; the others differ in scheme or host
  // name.
  for (const char* url : {"http://localhost:14200/", "http://localhost:1420.evil/",
                          "https://localhost:1420/", "http://127.0.0.1:1420/"})
    EXPECT_FALSE(acl::is_app_origin(url, true)) << url;

  // The checks above pass the build kind as an argument and hold in any build. Those below depend
  // on how this binary was built.
  if (build::kDevBuild) GTEST_SKIP() << "a development build accepts the dev server";
  EXPECT_EQ(decide_navigation("http://localhost:1420/", false), NavigationDecision::refuse);
  EXPECT_EQ(acl::authority().check_command("get_version", "main", "http://localhost:1420/"),
            "Command get_version not allowed by ACL");
  EXPECT_EQ(acl::authority().check_command("plugin:store|load", "main", "http://localhost:1420/"),
            "Command plugin:store|load not allowed by ACL");
}

TEST(BridgeReplies, CarryTheValueOrThePlainErrorText) {
  // The value is JSON text already and goes in as it is, while an error is plain text whose quotes
  // must be escaped.
  EXPECT_EQ(ok_reply("\"0.1.26\""), R"({"ok":true,"value":"0.1.26"})");
  EXPECT_EQ(error_reply("Command \"x\" not found"),
            R"({"error":"Command \"x\" not found","ok":false})");
  EXPECT_EQ(deliver_entry("\"e\"", "{}"), "[\"e\",{}]");
}

TEST(BridgeToken, IsFreshPerProcessAndBuiltIntoTheScriptOnce) {
  const std::string a = new_bridge_token(), b = new_bridge_token();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  const std::string script = bridge_script(a);
  EXPECT_EQ(script.find("@MIREL_BRIDGE_TOKEN@"), std::string::npos);
  const auto at = script.find("\"" + a + "\"");
  ASSERT_NE(at, std::string::npos);
  // The match at `at` is the opening quote and the token starts at at + 1, so searching from at +
  // 2 passes over this copy and finds only a second one.
  EXPECT_EQ(script.find(a, at + 2), std::string::npos);
}

} // namespace
} // namespace mirel::shell
