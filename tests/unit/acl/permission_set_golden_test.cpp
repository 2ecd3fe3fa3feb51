// The page permission set of window `main`, expanded from the embedded grant
// list, against an independent transcription of its documented content.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "acl/authority.hpp"
#include "acl/catalogue.hpp"
#include "acl/embedded_data.hpp"
#include "acl/permission_set.hpp"
#include "build_config.hpp"

namespace mirel::acl {
namespace {

using Strings = std::vector<std::string>;

// Grouped by the plugin part of a granted key, so the catalogue's core:app appears as plain "app".
// This table says which commands are granted; the entries behind each key are described in
// multi_entries() and in the test itself.
const std::map<std::string, Strings>& granted_table() {
  static const std::map<std::string, Strings> t = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "toolkit_version", "version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs",
       {"exists", "fstat", "lstat", "mkdir", "open", "read", "read_dir", "read_file",
        "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "seek",
        "stat", "unwatch", "watch", "write", "write_file"}},
      {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"log", {"log"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "remove_listener",
        "request_permission", "show"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"shell", {"open", "spawn"}},
      {"store",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
        "reset", "save", "set", "values"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"udp", {"bind", "send", "unbind"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  return t;
}

// Keys with more than one entry, and the scope numbers their entries carry.
const std::map<std::string, std::vector<std::optional<int>>>& multi_entries() {
  using O = std::optional<int>;
  // An empty optional stands for an entry without a command scope of its own, and a number refers
  // to command_scopes(). The order matters, as the lists are compared element by element:
  // fs|read_file has two unscoped entries followed by one with scope 1.
  static const std::map<std::string, std::vector<O>> m = {
      {"plugin:fs|exists", {O{}, O{}}},
      {"plugin:fs|open", {O{}, O{2}}},
      {"plugin:fs|read_dir", {O{}, O{}}},
      {"plugin:fs|read_text_file", {O{}, O{}}},
      {"plugin:fs|read_text_file_lines", {O{}, O{}}},
      {"plugin:fs|read_file", {O{}, O{}, O{1}}},
      {"plugin:fs|read_text_file_lines_next", {O{}, O{}, O{}}},
      {"plugin:http|fetch", {O{}, O{3}}},
      {"plugin:http|fetch_cancel", {O{}, O{4}}},
      {"plugin:http|fetch_send", {O{}, O{5}}},
      {"plugin:http|fetch_read_body", {O{}, O{6}}},
      {"plugin:http|fetch_cancel_body", {O{}, O{7}}},
      {"plugin:process|restart", {O{}, O{}}},
      {"plugin:updater|check", {O{}, O{}}},
      {"plugin:updater|download", {O{}, O{}}},
      {"plugin:updater|download_and_install", {O{}, O{}}},
      {"plugin:updater|install", {O{}, O{}}},
  };
  return m;
}

// Builds the JSON form of a path scope, one object with a "path" member for each string, in the
// order given.
Json paths(const Strings& ps) {
  Json a = Json::array();
  for (const auto& p : ps)
    a.push_back(Json{{"path", p}});
  return a;
}

Json to_json(const std::vector<ScopeValue>& v) { return Json(v); }

// Expands the embedded grants for the target passed in, whatever platform the test runs on. That
// is how one build can check both the Windows and the Linux result.
PermissionSet expanded(Target target) {
  auto set =
      PermissionSet::build(Catalogue::embedded(), Json::parse(data::kMainWindowGrants), target);
  EXPECT_TRUE(set.ok()) << (set.ok() ? "" : set.error());
  return std::move(*set);
}

// Each TEST_P below runs once for every target listed in INSTANTIATE_TEST_SUITE_P.
class GoldenSet : public ::testing::TestWithParam<Target> {};

TEST_P(GoldenSet, GrantedKeysAndEntries) {
  const PermissionSet set = expanded(GetParam());
  std::vector<std::string> expected;
  // Joins the table into full keys such as "plugin:app|version".
  for (const auto& [plugin, commands] : granted_table())
    for (const auto& c : commands)
      expected.push_back("plugin:" + plugin + "|" + c);
  // The keys of granted() are compared as an ordered list, so the expected ones are put in byte
  // order first.
  std::sort(expected.begin(), expected.end());
  // Checks the transcription itself before it is used: 92 keys from the core namespaces and 71
  // from the plugins. A change to the grants that adds or removes a command has to change this
  // number as well.
  ASSERT_EQ(expected.size(), 163u);
  std::vector<std::string> keys;
  for (const auto& [key, entries] : set.granted()) {
    keys.push_back(key);
    std::vector<std::optional<int>> scopes;
    // Whatever grant an entry came from, it applies to local content in window `main` and names no
    // webview.
    for (const auto& e : entries) {
      EXPECT_TRUE(e.local_origin);
      EXPECT_EQ(e.windows, Strings{"main"});
      EXPECT_TRUE(e.webviews.empty());
      scopes.push_back(e.scope);
    }
    auto it = multi_entries().find(key);
    // The cases are tried in order: a key from multi_entries() takes its list, the two fs write
    // keys have a single entry with scope 2, shell spawn has a single entry with scope 8, and the
    // rest have one unscoped entry. The last list holds one empty optional and is not an empty
    // list, so a granted key with no entries would fail.
    const std::vector<std::optional<int>> want =
        it != multi_entries().end() ? it->second
        : key == "plugin:fs|write" || key == "plugin:fs|write_file"
            ? std::vector<std::optional<int>>{2}
        : key == "plugin:shell|spawn" ? std::vector<std::optional<int>>{8}
                                      : std::vector<std::optional<int>>{std::nullopt};
    EXPECT_EQ(scopes, want) << key;
  }
  // Comparing whole lists catches an extra key as well as a missing one.
  EXPECT_EQ(keys, expected);
  // The path denies that come with the fs grants belong to the global scope and do not make any
  // command denied.
  EXPECT_TRUE(set.denied().empty());
}

TEST_P(GoldenSet, CommandScopes) {
  const PermissionSet set = expanded(GetParam());
  ASSERT_EQ(set.command_scopes().size(), 8u);
  // Expected for scopes 1 and 2, which belong to fs|read_file and to the open and write commands.
  const Json home = paths({"$HOME/.local/share/**/*"});
  const Json urls = Json::array({Json{{"url", "https://" + std::string(build::kLobbyHost) + "/*"}},
                                 Json{{"url", std::string(build::kReplayOrigin)}}});
  Json programs = Json::array();
  // `cmd` and `name` are the same text for each of the five programs, and their order here is part
  // of the check.
  for (const char* p : {"cmd", "explorer", "open", "env", "xdg-open"})
    programs.push_back(Json{{"args", true}, {"cmd", p}, {"name", p}});
  for (const auto& [n, scope] : set.command_scopes()) {
    // Scopes are numbered from 1: 1 and 2 hold the home path, 3 to 7 the URLs for the five http
    // commands, and 8 the programs for shell spawn. A new scoped grant placed before these would
    // shift the numbers, here and in the entry lists above.
    const Json want = n <= 2 ? home : n <= 7 ? urls : programs;
    EXPECT_EQ(to_json(scope.allow), want) << n;
    // Comparing the written text also fixes the order of the members inside an object: args, cmd,
    // name.
    EXPECT_EQ(to_json(scope.allow).dump(), want.dump()) << "member order of scope " << n;
    EXPECT_TRUE(scope.deny.empty()) << n;
  }
}

TEST_P(GoldenSet, GlobalScopes) {
  const PermissionSet set = expanded(GetParam());
  // Only fs and opener have paths or URLs that apply to the whole plugin. The http and shell
  // limits belong to single commands and are found among the command scopes.
  ASSERT_EQ(set.global_scopes().size(), 2u);
  const ScopeEntries& fs = set.global_scopes().at("fs");
  // The two $RESOURCE entries come first, followed by the same 15 app folder entries that
  // fs:default expands to, repeats included, so 17 in all.
  EXPECT_EQ(
      to_json(fs.allow),
      paths({"$RESOURCE", "$RESOURCE/**", "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE",
             "$APPLOG", "$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA",
             "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"}));
  // Anything other than Windows is taken as Linux here. That holds for the two targets of this
  // suite; fs:default has no macOS denies, so adding that target would need a branch of its own.
  const Json deny = GetParam() == Target::Windows
                        ? paths({"$APPLOCALDATA/EBWebView/**"})
                        : paths({"$APPLOCALDATA/CacheStorage/**", "$APPLOCALDATA/cookies",
                                 "$APPLOCALDATA/hsts-storage.sqlite",
                                 "$APPLOCALDATA/serviceworkers/**", "$APPLOCALDATA/WebKitCache/**",
                                 "$APPLOCALDATA/databases/**", "$APPLOCALDATA/localstorage/**",
                                 "$APPLOCALDATA/mediakeys/**", "$APPLOCALDATA/storage/**"});
  EXPECT_EQ(to_json(fs.deny), deny);
  const ScopeEntries& opener = set.global_scopes().at("opener");
  // The same four patterns, in the same order, that opener:default expands to in the catalogue.
  EXPECT_EQ(to_json(opener.allow),
            Json::array({Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                         Json{{"url", "http://*"}}, Json{{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());
}

// The two targets differ in the fs path denies alone; the other expectations in this suite are
// shared.
INSTANTIATE_TEST_SUITE_P(Targets, GoldenSet, ::testing::Values(Target::Windows, Target::Linux));

// The program checks its calls against the expansion for the platform it is
// built for.
TEST(BuiltSet, IsTheExpansionForThisPlatform) {
  // Compares a fresh expansion for the build's own target with the set that authority() holds.
  const PermissionSet want = expanded(build_target());
  const PermissionSet& got = authority().set();
  // Equal sizes are required before the loop, which moves two iterators in step but tests only one
  // of them for the end.
  ASSERT_EQ(got.granted().size(), want.granted().size());
  for (auto g = got.granted().begin(), w = want.granted().begin(); g != got.granted().end();
       ++g, ++w) {
    EXPECT_EQ(g->first, w->first);
    // The same guard for the entries of one key, since the loop below uses one index for both
    // lists.
    ASSERT_EQ(g->second.size(), w->second.size()) << g->first;
    for (size_t i = 0; i < g->second.size(); ++i)
      EXPECT_EQ(g->second[i].scope, w->second[i].scope);
  }
  // Goes through the expected scopes; at() throws if the built set lacks one of them, which fails
  // the test.
  for (const auto& [ns, scope] : want.global_scopes()) {
    EXPECT_EQ(to_json(got.global_scopes().at(ns).allow), to_json(scope.allow)) << ns;
    EXPECT_EQ(to_json(got.global_scopes().at(ns).deny), to_json(scope.deny)) << ns;
  }
#if defined(__linux__)
  // Ties build_target() to the platform macro, because the comparisons above would also hold if
  // both sides used the same wrong target.
  EXPECT_EQ(build_target(), Target::Linux);
#endif
}

} // namespace
} // namespace mirel::acl
