/*
 * Turns the ordered grant list into tables keyed by command. For each grant, build has the
 * catalogue expand the identifier, then files the commands as granted or denied and collects the
 * scopes. The first grant that fails to expand ends the build with its error.
 */
#include "acl/permission_set.hpp"

namespace mirel::acl {

namespace {

constexpr std::string_view kPrefix = "plugin:";

} // namespace

// "core:path" with "join" gives "plugin:path|join".
std::string command_key(std::string_view ns, std::string_view command) {
  constexpr std::string_view core = "core:";
  if (ns.substr(0, core.size()) == core) ns.remove_prefix(core.size());
  return std::string(kPrefix) + std::string(ns) + "|" + std::string(command);
}

std::string_view key_plugin(std::string_view key) {
  if (key.substr(0, kPrefix.size()) != kPrefix) return {};
  key.remove_prefix(kPrefix.size());
  const auto bar = key.find('|');
  return bar == std::string_view::npos ? std::string_view{} : key.substr(0, bar);
}

Result<PermissionSet> PermissionSet::build(const Catalogue& catalogue, const Json& grants,
                                           Target target) {
  if (!grants.is_object() || !grants.contains("window") || !grants.contains("grants"))
    return err("page permission set: grant list lacks window or grants");
  const std::string window = grants["window"].get<std::string>();
  PermissionSet set;
  int next_scope = 1;
  for (const auto& grant : grants["grants"]) {
    const bool has_scope = grant.is_object() && (grant.contains("allow") || grant.contains("deny"));
    const std::string id =
        grant.is_object() ? grant.value("identifier", "") : grant.get<std::string>();
    Expansion x;
    if (Status s = catalogue.expand(id, target, x); !s) return err(s.error());
    GrantedEntry entry;
    entry.windows = {window};
    if (has_scope) {
      entry.scope = next_scope;
      // A grant's commands share one scope number; a grant without its own lists uses none up.
      set.command_scopes_[next_scope++] = scope_entries_of(grant, "allow", "deny");
    }
    // Entries add up in grant order; a command granted twice keeps both.
    for (const auto& c : x.allowed)
      set.granted_[command_key(c.ns, c.name)].push_back(entry);
    for (const auto& c : x.denied)
      set.denied_[command_key(c.ns, c.name)].push_back(entry);
    // The round trip through an empty command strips "core:", so "core:path" is stored under
    // "path".
    for (const auto& [ns, lists] : x.scopes)
      set.global_scopes_[std::string(key_plugin(command_key(ns, "")))].append(lists);
  }
  return set;
}

// Looks at granted commands only; denied() has to be consulted separately. The pointer refers into
// this set.
const std::vector<GrantedEntry>* PermissionSet::entries(std::string_view key) const {
  auto it = granted_.find(std::string(key));
  return it == granted_.end() ? nullptr : &it->second;
}

} // namespace mirel::acl
