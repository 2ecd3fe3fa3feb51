// The core and plugin namespaces, produced from their command lists by the
// pair rule: every command has "allow-<stem>" and "deny-<stem>"; a namespace's
// default set lists the allow permissions of its default commands, in order.
#include "acl/catalogue.hpp"

namespace mirel::acl {

namespace {

std::optional<ScopeEntries> scope_of(const Json& p) {
  if (!p.contains("scope_allow") && !p.contains("scope_deny")) return std::nullopt;
  return scope_entries_of(p, "scope_allow", "scope_deny");
}

void add_pair(NamespaceEntry& e, const std::string& command) {
  const std::string stem = permission_stem(command);
  e.permissions["allow-" + stem] = Permission{"allow-" + stem, {command}, {}, {}, {}};
  e.permissions["deny-" + stem] = Permission{"deny-" + stem, {}, {command}, {}, {}};
}

NamespaceEntry build_entry(const Json& data) {
  NamespaceEntry e;
  e.default_set.identifier = "default";
  for (const auto& ns : string_list(data.value("default_sets", Json::array())))
    e.default_set.members.push_back(ns + ":default");
  for (const auto& c : string_list(data.value("default", Json::array()))) {
    add_pair(e, c);
    e.default_set.members.push_back("allow-" + permission_stem(c));
  }
  for (const auto& c : string_list(data.value("further", Json::array())))
    add_pair(e, c);
  for (const auto& id : string_list(data.value("default_extra", Json::array())))
    e.default_set.members.push_back(id);
  // Permissions that the pair rule does not cover.
  const Json irregular = data.value("permissions", Json::object());
  for (const auto& [id, p] : irregular.items()) {
    e.permissions[id] = Permission{id,
                                   string_list(p.value("allow", Json::array())),
                                   string_list(p.value("deny", Json::array())),
                                   scope_of(p),
                                   {}};
  }
  return e;
}

} // namespace

Result<std::map<std::string, NamespaceEntry>> build_core_namespaces(const Json& data) {
  if (!data.is_object()) return err("permission catalogue: core data is not an object");
  std::map<std::string, NamespaceEntry> out;
  for (const auto& [ns, entry] : data.items()) {
    if (!entry.is_object()) return err("permission catalogue: bad namespace " + ns);
    out[ns] = build_entry(entry);
  }
  return out;
}

} // namespace mirel::acl
