// The embedded permission catalogue: its size, the allow/deny pair rule and
// the entries outside it, default-set member order, and what expanding an
// identifier yields for a target platform.
#include "acl/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mirel::acl {
namespace {

using Strings = std::vector<std::string>;

const Catalogue& cat() { return Catalogue::embedded(); }

// A missing name is recorded as a failure but does not stop the test: the macro is EXPECT because
// ASSERT cannot be used in a function that returns a value. The caller then gets an empty entry,
// so its own checks fail instead of reading through a null pointer.
const NamespaceEntry& ns(const std::string& name) {
  const NamespaceEntry* e = cat().find(name);
  EXPECT_NE(e, nullptr) << name;
  // Static, because the function returns a reference that must still be valid after the call ends.
  static const NamespaceEntry empty;
  return e ? *e : empty;
}

// Every command a namespace names: those its permissions allow or deny.
std::set<std::string> commands_of(const NamespaceEntry& e) {
  // A set, so a command named by several permissions counts once. The pair allow-message and
  // deny-message, together with allow-ask and allow-confirm, still adds just `message`.
  std::set<std::string> out;
  for (const auto& [id, p] : e.permissions) {
    out.insert(p.commands_allowed.begin(), p.commands_allowed.end());
    out.insert(p.commands_denied.begin(), p.commands_denied.end());
  }
  return out;
}

// Expands one "namespace:identifier" and records a failure naming it if the catalogue refuses.
// Tests that leave the target out see the Linux result, which matters for fs:default, where the
// path denies differ by platform. Tests that expect a refusal call cat().expand themselves.
Expansion expand(const std::string& qualified, Target target = Target::Linux) {
  Expansion x;
  const Status s = cat().expand(qualified, target, x);
  EXPECT_TRUE(s.ok()) << qualified << ": " << (s.ok() ? "" : s.error());
  return x;
}

// Reduces commands to their names, for one namespace or, with in_ns empty, for all of them. Order
// and repeats are kept, so comparing the result with a list checks both.
Strings names(const std::vector<Expansion::Command>& commands, const std::string& in_ns = "") {
  Strings out;
  for (const auto& c : commands)
    if (in_ns.empty() || c.ns == in_ns) out.push_back(c.name);
  return out;
}

// Takes the single value out of each scope entry without looking at its key, so the same helper
// reads the path entries of fs and the url entries of opener.
Strings scope_texts(const std::vector<Json>& entries) {
  Strings out;
  for (const auto& e : entries) {
    // A second member would be ignored by the line below, so the size is checked first.
    EXPECT_EQ(e.size(), 1u) << e.dump();
    out.push_back(e.begin().value().get<std::string>());
  }
  return out;
}

TEST(Catalogue, NamespacesCountsAndDefaultSetSizes) {
  struct Row {
    const char* ns;
    // default_members counts the ids stored in the default set, not the commands they expand to.
    // That is why "core" has 0 commands but 9 members: they are the default sets of other
    // namespaces.
    size_t commands, permissions, default_members;
  };
  // Permissions are normally twice the commands, as in core:menu with 22 and 44. Dialog adds four
  // for ask and confirm (3 * 2 + 4 = 10), opener adds allow-default-urls (3 * 2 + 1 = 7), and fs
  // adds 7 named extras and 75 scope permissions (27 * 2 + 7 + 75 = 136). The rows must stay in
  // byte order, because their names are compared as a list below.
  const Row rows[] = {
      {"core", 0, 0, 9},
      {"core:app", 16, 32, 8},
      {"core:event", 4, 8, 4},
      {"core:image", 5, 10, 5},
      {"core:menu", 22, 44, 22},
      {"core:path", 8, 16, 8},
      {"core:resources", 1, 2, 1},
      {"core:tray", 12, 24, 12},
      {"core:webview", 18, 36, 4},
      {"core:window", 79, 158, 28},
      {"dialog", 3, 10, 3},
      {"fs", 27, 136, 3},
      {"http", 5, 10, 5},
      {"log", 1, 2, 1},
      {"notification", 17, 34, 17},
      {"opener", 3, 7, 3},
      {"process", 2, 4, 2},
      {"shell", 5, 10, 1},
      {"store", 14, 28, 14},
      {"udp", 3, 6, 3},
      {"updater", 4, 8, 4},
  };
  Strings want_names, got_names;
  size_t commands = 0, permissions = 0;
  for (const auto& r : rows) {
    want_names.push_back(r.ns);
    const NamespaceEntry& e = ns(r.ns);
    EXPECT_EQ(commands_of(e).size(), r.commands) << r.ns;
    EXPECT_EQ(e.permissions.size(), r.permissions) << r.ns;
    // The default set is held apart from `sets`, under the fixed identifier "default" and with an
    // empty description.
    EXPECT_EQ(e.default_set.identifier, "default") << r.ns;
    EXPECT_EQ(e.default_set.description, "") << r.ns;
    EXPECT_EQ(e.default_set.members.size(), r.default_members) << r.ns;
    // Both sides are booleans: `sets` must be empty for every row but fs, and must not be empty
    // for fs.
    EXPECT_EQ(e.sets.empty(), std::string(r.ns) != "fs") << r.ns;
    // The totals leave fs out, since its scope permissions have no command behind them. They come
    // to 222 commands and 2 * 222 + 4 + 1 = 449 permissions, the extra five being those of dialog
    // and opener.
    if (std::string(r.ns) != "fs") {
      commands += commands_of(e).size();
      permissions += e.permissions.size();
    }
  }
  // Walking the catalogue itself catches a namespace that has no row, which the loop over the rows
  // cannot see.
  for (const auto& [name, entry] : cat().namespaces())
    got_names.push_back(name);
  EXPECT_EQ(got_names, want_names); // byte order of the name
  EXPECT_EQ(commands, 222u);
  EXPECT_EQ(permissions, 449u);
  // 25 directory words with six sets each make 150. The other five are create-app-specific-dirs,
  // read-app-specific-dirs-recursive, deny-default, write-files and write-all.
  EXPECT_EQ(ns("fs").sets.size(), 155u);
  // The file system namespace is plain "fs", without the core prefix, and find answers an unknown
  // name with null.
  EXPECT_EQ(cat().find("core:fs"), nullptr);
}

// Identifiers outside the pair rule, with what they grant or deny instead.
struct Irregular {
  std::string ns, id;
  Strings allowed, denied;
};

// Returns one static vector, so the begin() and end() that callers take in separate calls belong
// to the same container.
const std::vector<Irregular>& irregulars() {
  // The dialog entries and allow-default-urls have names that match no command. The last two fs
  // entries do match one, so they are found through the pair rule, but they allow further commands
  // beside it.
  static const std::vector<Irregular> v = {
      {"dialog", "allow-ask", {"message"}, {}},
      {"dialog", "allow-confirm", {"message"}, {}},
      {"dialog", "deny-ask", {}, {"message"}},
      {"dialog", "deny-confirm", {}, {"message"}},
      {"opener", "allow-default-urls", {}, {}},
      {"fs",
       "allow-read-text-file-lines",
       {"read_text_file_lines", "read_text_file_lines_next"},
       {}},
      {"fs", "allow-write-file", {"write_file", "open", "write"}, {}},
  };
  return v;
}

TEST(Catalogue, EveryCommandHasItsPairAndOnlyTheListedEntriesDiffer) {
  // fs permissions that no command name leads to. Those starting with "scope-" are matched by
  // prefix below; plain "scope" lacks the hyphen and so has to be listed here.
  const std::set<std::string> fs_rule_free = {"scope",
                                              "read-all",
                                              "read-files",
                                              "read-dirs",
                                              "read-meta",
                                              "deny-webview-data-linux",
                                              "deny-webview-data-windows"};
  for (const auto& [name, e] : cat().namespaces()) {
    // Works in two passes. The first goes from each command to its two ids and notes them here;
    // the second looks at the permissions that no command led to. Together they visit every
    // permission of the namespace.
    std::set<std::string> covered;
    for (const auto& c : commands_of(e)) {
      // The stem is the command name as it appears in an id, with no underscores: read_text_file
      // gives allow-read-text-file and deny-read-text-file.
      const std::string stem = permission_stem(c);
      EXPECT_EQ(stem.find('_'), std::string::npos);
      for (const std::string& id : {"allow-" + stem, "deny-" + stem}) {
        auto it = e.permissions.find(id);
        // Must be ASSERT, since the next lines read through the iterator and end() cannot be
        // dereferenced.
        ASSERT_NE(it, e.permissions.end()) << name << " " << id;
        covered.insert(id);
        const Permission& p = it->second;
        EXPECT_EQ(p.identifier, id);
        // Paired permissions deal with commands alone and carry neither a scope nor a platform
        // limit.
        EXPECT_FALSE(p.scope || p.platforms) << name << " " << id;
        auto irr = std::find_if(irregulars().begin(), irregulars().end(),
                                [&](const Irregular& i) { return i.ns == name && i.id == id; });
        // The ids were built just above with "allow-" or "deny-", so the first letter is enough to
        // tell them apart.
        const bool allow = id[0] == 'a';
        // An irregular entry takes its listed commands. Otherwise an allow permission names just
        // its own command and a deny permission allows nothing.
        const Strings want_allowed = irr != irregulars().end() ? irr->allowed
                                     : allow                   ? Strings{c}
                                                               : Strings{};
        EXPECT_EQ(p.commands_allowed, want_allowed) << name << " " << id;
        // Denies stay plain even where the allow side is wider: allow-write-file allows
        // write_file, open and write, while deny-write-file denies write_file alone.
        EXPECT_EQ(p.commands_denied, allow ? Strings{} : Strings{c}) << name << " " << id;
      }
    }
    // What the rule does not name: the listed irregular ones, and in fs the
    // groups, platform denies and scope permissions.
    for (const auto& [id, p] : e.permissions) {
      if (covered.count(id)) continue;
      if (name == "fs") {
        // rfind with position 0 tests for a prefix. Only the ids of these fs entries are checked
        // here; what they contain is covered by the FsCatalogue tests.
        EXPECT_TRUE(fs_rule_free.count(id) || id.rfind("scope-", 0) == 0) << id;
        continue;
      }
      auto irr = std::find_if(irregulars().begin(), irregulars().end(),
                              [&](const Irregular& i) { return i.ns == name && i.id == id; });
      // Outside fs, a permission that no command leads to has to be listed in irregulars(). Adding
      // one to the catalogue without a row there ends the test here.
      ASSERT_NE(irr, irregulars().end()) << name << " " << id;
      EXPECT_EQ(p.commands_allowed, irr->allowed) << id;
      EXPECT_EQ(p.commands_denied, irr->denied) << id;
    }
  }
  // The ask permission belongs to dialog. Under another namespace it is absent, and expanding it
  // returns an error instead of an empty success.
  EXPECT_EQ(ns("opener").permissions.count("allow-ask"), 0u);
  Expansion x;
  EXPECT_FALSE(cat().expand("opener:allow-ask", Target::Linux, x).ok());
}

TEST(Catalogue, PermissionsReadBackInByteOrderAndTheShellVersionSortsInPlace) {
  const auto& app = ns("core:app").permissions;
  // Every "allow-" id sorts before every "deny-" id, so the first entry is an allow and the last
  // one a deny.
  EXPECT_EQ(app.begin()->first, "allow-app-hide");
  EXPECT_EQ(app.rbegin()->first, "deny-version");
  // The shell-version command sits between supports_multiple_windows and
  // version, and so do its permissions.
  Strings ids;
  for (const auto& [id, p] : app)
    ids.push_back(id);
  // Gives the position of an id in map order, or ids.size() if it is absent. With 32 ids and
  // deny-version last at 31, deny-toolkit-version has to be at 30 and
  // deny-supports-multiple-windows at 29.
  auto at = [&](const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) - ids.begin();
  };
  EXPECT_EQ(at("allow-toolkit-version"), at("allow-supports-multiple-windows") + 1);
  EXPECT_EQ(at("allow-version"), at("allow-toolkit-version") + 1);
  EXPECT_EQ(at("deny-toolkit-version"), at("deny-supports-multiple-windows") + 1);
  EXPECT_EQ(at("deny-version"), at("deny-toolkit-version") + 1);
}

TEST(Catalogue, DefaultSetsKeepTheirMemberOrder) {
  // Members are compared as vectors, because their order decides the order of the expanded
  // commands. The members of "core" carry their namespace, while the other sets use ids local to
  // their own. Namespaces missing here have only their member count checked, in the first test.
  const std::map<std::string, Strings> want = {
      {"core",
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"allow-version", "allow-name", "allow-toolkit-version", "allow-identifier",
        "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
        "allow-supports-multiple-windows"}},
      {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:webview",
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"dialog", {"allow-message", "allow-save", "allow-open"}},
      {"http",
       {"allow-fetch", "allow-fetch-cancel", "allow-fetch-send", "allow-fetch-read-body",
        "allow-fetch-cancel-body"}},
      {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
      {"shell", {"allow-open"}},
      {"udp", {"allow-bind", "allow-unbind", "allow-send"}},
      {"updater", {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
      {"fs", {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}},
  };
  for (const auto& [name, members] : want)
    EXPECT_EQ(ns(name).default_set.members, members) << name;
  // No default set holds a deny permission (fs's `deny-default` is a set of
  // path denies), so no default set denies a command.
  for (const auto& [name, e] : cat().namespaces()) {
    // Looks at direct members that are permissions. Set ids such as deny-default, and the
    // qualified members of "core", are not found in the permissions map and are skipped.
    for (const auto& m : e.default_set.members)
      if (e.permissions.count(m)) {
        EXPECT_NE(m.rfind("deny-", 0), 0u) << name << " " << m;
      }
    // Expanding follows nested sets too, so a denied command inside a skipped member would show up
    // here.
    EXPECT_TRUE(expand(name + ":default").denied.empty()) << name;
  }
}

TEST(Catalogue, CoreDefaultGrantsTheNinetyTwoShellCommands) {
  // The 92 are the sum of the nine counts below: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28.
  const Expansion x = expand("core:default");
  EXPECT_EQ(x.allowed.size(), 92u);
  EXPECT_TRUE(x.scopes.empty());
  const std::map<std::string, size_t> per_ns = {
      {"core:app", 8},   {"core:event", 4},   {"core:image", 5},
      {"core:menu", 22}, {"core:path", 8},    {"core:resources", 1},
      {"core:tray", 12}, {"core:webview", 4}, {"core:window", 28}};
  std::map<std::string, size_t> got;
  // Counts by the namespace each command belongs to, not by the one that was asked for: no command
  // is filed under plain "core". Comparing whole maps also catches a namespace that is not
  // expected.
  for (const auto& c : x.allowed)
    ++got[c.ns];
  EXPECT_EQ(got, per_ns);
  // The order of the members: core:path first, in its own order.
  EXPECT_EQ(x.allowed.front().ns, "core:path");
  EXPECT_EQ(x.allowed.front().name, "resolve_directory");
  // Within a namespace the commands follow its member list, not the alphabet:
  // set_show_menu_on_left_click comes last although set_visible would sort after it.
  EXPECT_EQ(x.allowed.back().ns, "core:tray");
  EXPECT_EQ(x.allowed.back().name, "set_show_menu_on_left_click");
  // The menu's `new` is the menu's, not the image's or the tray's.
  const Expansion menu_new = expand("core:menu:allow-new");
  // ASSERT guards the index below against an empty result.
  ASSERT_EQ(menu_new.allowed.size(), 1u);
  EXPECT_EQ(menu_new.allowed[0].ns, "core:menu");
  // Further commands need their own allow permission.
  const Strings app = names(x.allowed, "core:app");
  for (const char* c : {"exit", "app_hide", "set_dock_visibility"})
    EXPECT_EQ(std::count(app.begin(), app.end(), c), 0) << c;
}

TEST(Catalogue, PluginDefaultsGrantAllTheirCommandsButOpenerAndShell) {
  // Commands that exist in the namespace but that its default set does not grant. For shell this
  // leaves `open` alone out of five.
  const std::map<std::string, std::set<std::string>> left_out = {
      {"opener", {"open_path"}}, {"shell", {"execute", "kill", "spawn", "stdin_write"}}};
  // core and fs are absent because their defaults have tests of their own.
  for (const char* name : {"dialog", "http", "log", "notification", "opener", "process", "shell",
                           "store", "udp", "updater"}) {
    const Expansion x = expand(std::string(name) + ":default");
    std::set<std::string> granted;
    for (const auto& c : x.allowed) {
      EXPECT_EQ(c.ns, name);
      granted.insert(c.name);
    }
    // The expected set starts from every command the namespace names, so a command added to the
    // catalogue but not to the default set fails here unless it is listed in left_out.
    std::set<std::string> want = commands_of(ns(name));
    if (auto it = left_out.find(name); it != left_out.end())
      for (const auto& c : it->second)
        want.erase(c);
    EXPECT_EQ(granted, want) << name;
  }
  // Besides commands, this default brings URL patterns, filed under the namespace name in
  // `scopes`. They come with allow-default-urls, which grants no command itself.
  const Expansion opener = expand("opener:default");
  ASSERT_EQ(opener.scopes.count("opener"), 1u);
  EXPECT_EQ(scope_texts(opener.scopes.at("opener").allow),
            (Strings{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(expand("opener:allow-default-urls").allowed.empty());
}

TEST(FsCatalogue, DefaultSetPerTargetPlatform) {
  const Strings allow_app = {"$APPCONFIG",   "$APPDATA",      "$APPLOCALDATA",    "$APPCACHE",
                             "$APPLOG",      "$APPCONFIG",    "$APPCONFIG/**",    "$APPDATA",
                             "$APPDATA/**",  "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCACHE",
                             "$APPCACHE/**", "$APPLOG",       "$APPLOG/**"};
  const Strings linux_deny = {
      "$APPLOCALDATA/CacheStorage/**",     "$APPLOCALDATA/cookies",
      "$APPLOCALDATA/hsts-storage.sqlite", "$APPLOCALDATA/serviceworkers/**",
      "$APPLOCALDATA/WebKitCache/**",      "$APPLOCALDATA/databases/**",
      "$APPLOCALDATA/localstorage/**",     "$APPLOCALDATA/mediakeys/**",
      "$APPLOCALDATA/storage/**"};
  // The allowed commands and paths are the same for all three targets; only the denied paths
  // differ. Windows has one, Linux nine and macOS none.
  const std::map<Target, Strings> deny = {{Target::Windows, {"$APPLOCALDATA/EBWebView/**"}},
                                          {Target::Linux, linux_deny},
                                          {Target::Macos, {}}};
  for (const auto& [target, want_deny] : deny) {
    const Expansion x = expand("fs:default", target);
    // read_text_file_lines_next appears twice because expansion does not merge repeats. Removing
    // them in the catalogue code would break this list.
    EXPECT_EQ(names(x.allowed),
              (Strings{"mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                       "read_text_file_lines_next", "read_text_file_lines_next", "exists"}));
    // The platform denies are about paths, so they appear under the scope's `deny` and never as
    // denied commands.
    EXPECT_TRUE(x.denied.empty());
    // Checked first because at() throws when the key is missing.
    ASSERT_EQ(x.scopes.count("fs"), 1u);
    EXPECT_EQ(scope_texts(x.scopes.at("fs").allow), allow_app);
    EXPECT_EQ(scope_texts(x.scopes.at("fs").deny), want_deny);
  }
}

TEST(FsCatalogue, ExpansionOfGroupsScopesAndDirectorySets) {
  const Strings read_all = {"read_dir",
                            "read_file",
                            "read",
                            "open",
                            "read_text_file",
                            "read_text_file_lines",
                            "read_text_file_lines_next",
                            "seek",
                            "stat",
                            "lstat",
                            "fstat",
                            "exists",
                            "watch",
                            "unwatch"};
  const Strings read_meta = {"read_dir", "stat", "lstat", "fstat", "exists", "size"};
  // `write` appears twice: once by itself and once among the three commands of allow-write-file,
  // which are write_file, open and write.
  const Strings write_files = {"create",   "copy_file", "remove",         "rename",
                               "truncate", "ftruncate", "write",          "write_file",
                               "open",     "write",     "write_text_file"};
  Strings write_all = write_files;
  // The write sets for a directory use everything in write-files, with mkdir in front.
  write_all.insert(write_all.begin(), "mkdir");
  struct Row {
    const char* id;
    Strings allowed, denied, scope_allow;
  };
  const Row rows[] = {
      {"scope", {}, {}, {}},
      {"allow-write-file", {"write_file", "open", "write"}, {}, {}},
      {"deny-write-file", {}, {"write_file"}, {}},
      {"allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}, {}, {}},
      {"deny-read-text-file-lines", {}, {"read_text_file_lines"}, {}},
      {"allow-home-meta", read_meta, {}, {"$HOME"}},
      {"allow-home-meta-recursive", read_meta, {}, {"$HOME", "$HOME/**"}},
      {"allow-home-read", read_all, {}, {"$HOME", "$HOME/*"}},
      {"allow-home-read-recursive", read_all, {}, {"$HOME", "$HOME/**"}},
      {"allow-download-write", write_all, {}, {"$DOWNLOAD", "$DOWNLOAD/*"}},
      {"write-files", write_files, {}, {}},
      {"read-files",
       {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"},
       {},
       {}},
      {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}, {}, {}},
      {"scope-appconfig-recursive", {}, {}, {"$APPCONFIG", "$APPCONFIG/**"}},
      {"scope-app",
       {},
       {},
       {"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA", "$APPLOCALDATA/*",
        "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}},
      {"scope-resource-index", {}, {}, {"$RESOURCE"}},
  };
  for (const auto& r : rows) {
    const Expansion x = expand(std::string("fs:") + r.id);
    EXPECT_EQ(names(x.allowed), r.allowed) << r.id;
    EXPECT_EQ(names(x.denied), r.denied) << r.id;
    // An expansion without paths has no "fs" key at all, which counts as an empty list here.
    const Strings scope = x.scopes.count("fs") ? scope_texts(x.scopes.at("fs").allow) : Strings{};
    EXPECT_EQ(scope, r.scope_allow) << r.id;
  }
  // The security-scoped resource commands are in no group and no set.
  for (const auto& [id, set] : ns("fs").sets)
    for (const auto& c : names(expand("fs:" + id).allowed))
      EXPECT_EQ(c.find("security_scoped"), std::string::npos) << id;
  // 25 directory words, three scopes and six sets each.
  size_t scope_permissions = 0;
  // The hyphen in the prefix keeps plain "scope" out of the count. 25 words with a plain, a
  // -recursive and an -index form give 75.
  for (const auto& [id, p] : ns("fs").permissions)
    if (id.rfind("scope-", 0) == 0) ++scope_permissions;
  EXPECT_EQ(scope_permissions, 75u);
  // A set stores the ids of its members, unexpanded: here one group of commands and one scope
  // permission.
  EXPECT_EQ(ns("fs").sets.at("allow-video-write-recursive").members,
            (Strings{"write-all", "scope-video-recursive"}));
  EXPECT_EQ(ns("fs").sets.at("allow-app-meta").members, (Strings{"read-meta", "scope-app-index"}));
}

TEST(Catalogue, BadDataIsRefusedNotExpanded) {
  // Malformed JSON in the first document is refused, and so is well-formed JSON with the wrong
  // shape in the second. Both come back as a failed result.
  EXPECT_FALSE(Catalogue::from_json("{", "{}").ok());
  EXPECT_FALSE(Catalogue::from_json("{}", "{\"commands\":[]}").ok());
  Expansion x;
  // Three ways for an identifier to miss: no namespace part, an unknown namespace, and an unknown
  // id within a known namespace.
  EXPECT_FALSE(cat().expand("default", Target::Linux, x).ok());
  EXPECT_FALSE(cat().expand("nosuch:default", Target::Linux, x).ok());
  EXPECT_FALSE(cat().expand("fs:allow-nothing", Target::Linux, x).ok());
}

} // namespace
} // namespace mirel::acl
