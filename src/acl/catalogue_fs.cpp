// The fs namespace, produced by its rules: a command pair per command, four
// command-group permissions and two group sets, three scope permissions and
// six sets per base-directory word, and the entries no rule covers.
#include "acl/catalogue.hpp"

namespace mirel::acl {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// "scope-<word>-<form>" ("scope-<word>" for the plain form).
std::string scope_id(const std::string& word, const std::string& form) {
  return form.empty() ? "scope-" + word : "scope-" + word + "-" + form;
}

// Reads its keys with the const operator[], which needs them present; build_fs_namespace has
// checked that beforehand.
void add_commands(const Json& data, NamespaceEntry& e) {
  const Json more = data.value("allow_grants_more", Json::object());
  for (const auto& c : string_list(data["commands"])) {
    const std::string stem = permission_stem(c);
    // An entry in allow_grants_more replaces the command's own name, so its list must repeat that
    // name for the allow permission to cover it still.
    std::vector<std::string> allowed = more.contains(c) ? string_list(more[c]) : std::vector{c};
    e.permissions["allow-" + stem] = Permission{"allow-" + stem, allowed, {}, {}, {}};
    e.permissions["deny-" + stem] = Permission{"deny-" + stem, {}, {c}, {}, {}};
  }
  for (const auto& [id, commands] : data["command_groups"].items())
    e.permissions[id] = Permission{id, string_list(commands), {}, {}, {}};
  for (const auto& [id, members] : data["group_sets"].items())
    e.sets[id] = PermissionSetDef{id, "", string_list(members)};
}

void add_directories(const Json& data, NamespaceEntry& e) {
  const auto app_vars = string_list(data["app_variables"]);
  for (const auto& word : string_list(data["directories"])) {
    // The word "app" takes in every entry of app_variables, used as written; another word gives
    // one variable, as "home" gives "$HOME".
    const std::vector<std::string> vars =
        word == "app" ? app_vars : std::vector<std::string>{"$" + upper(word)};
    for (const auto& [form, suffixes] : data["scope_forms"].items()) {
      ScopeEntries scope;
      // Two variables with two suffixes give four entries, those of the first variable first.
      for (const auto& v : vars)
        for (const auto& suffix : string_list(suffixes))
          scope.allow.push_back(Json{{"path", v + suffix}});
      const std::string id = scope_id(word, form);
      e.permissions[id] = Permission{id, {}, {}, std::move(scope), {}};
    }
    for (const auto& [kind, members] : data["directory_sets"].items()) {
      const std::string id = "allow-" + word + "-" + kind;
      const auto m = string_list(members);
      // The first member is a full identifier, the second only a form that scope_id completes; an
      // empty form names the plain scope. With fewer than two strings at() throws
      // std::out_of_range.
      e.sets[id] = PermissionSetDef{id, "", {m.at(0), scope_id(word, m.at(1))}};
    }
  }
}

Status add_irregular(const Json& data, NamespaceEntry& e) {
  for (const auto& [id, p] : data["permissions"].items()) {
    Permission perm{id, {}, {}, {}, {}};
    if (p.contains("scope_deny")) perm.scope = scope_entries_of(p, "scope_allow", "scope_deny");
    if (p.contains("platforms")) {
      // Created before the loop so that an empty list stays a list without platforms; nullopt
      // would mean every platform.
      perm.platforms.emplace();
      for (const auto& w : string_list(p["platforms"])) {
        auto t = parse_target(w);
        if (!t) return err("permission catalogue: unknown platform " + w);
        perm.platforms->push_back(*t);
      }
    }
    e.permissions[id] = std::move(perm);
  }
  for (const auto& [id, members] : data["sets"].items())
    e.sets[id] = PermissionSetDef{id, "", string_list(members)};
  e.default_set = PermissionSetDef{"default", "", string_list(data["default"])};
  return {};
}

} // namespace

Result<NamespaceEntry> build_fs_namespace(const Json& data) {
  for (const char* key :
       {"commands", "command_groups", "group_sets", "app_variables", "directories", "scope_forms",
        "directory_sets", "permissions", "sets", "default"})
    if (!data.is_object() || !data.contains(key))
      return err(std::string("permission catalogue: fs data lacks ") + key);
  NamespaceEntry e;
  // The order decides who wins under a shared identifier: add_irregular assigns last, so an
  // explicit permission or set replaces one that a rule produced.
  add_commands(data, e);
  add_directories(data, e);
  if (Status s = add_irregular(data, e); !s) return err(s.error());
  return e;
}

} // namespace mirel::acl
