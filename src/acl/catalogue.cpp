/*
 * Expands a permission identifier into the commands and scopes it stands for on one platform.
 * from_json gathers the namespaces of two JSON texts in one map, and embedded does this once for
 * the compiled-in data. expand splits the identifier, and expand_in follows sets down to single
 * permissions, appending them to the caller's Expansion. Entries appended before a failure stay
 * there, so the Expansion is complete only after success.
 */
#include "acl/catalogue.hpp"

#include <cstdio>
#include <cstdlib>

#include "acl/embedded_data.hpp"

namespace mirel::acl {

namespace {

// Sets of this catalogue nest at most two deep; anything deeper is a cycle.
constexpr int kMaxDepth = 8;

// No platform list means every target; an empty list means none.
bool on_target(const Permission& p, Target target) {
  if (!p.platforms) return true;
  for (Target t : *p.platforms)
    if (t == target) return true;
  return false;
}

void add_permission(const std::string& ns, const Permission& p, Expansion& out) {
  for (const auto& c : p.commands_allowed)
    out.allowed.push_back({ns, c});
  for (const auto& c : p.commands_denied)
    out.denied.push_back({ns, c});
  // Scopes are merged per namespace, not kept per command.
  if (p.scope) out.scopes[ns].append(*p.scope);
}

} // namespace

std::optional<Target> parse_target(std::string_view word) {
  if (word == "linux") return Target::Linux;
  if (word == "windows") return Target::Windows;
  if (word == "macos") return Target::Macos;
  return std::nullopt;
}

std::vector<std::string> string_list(const Json& j) {
  std::vector<std::string> out;
  // Anything but an array gives an empty list, and other elements are dropped: ["a", 1, "b"] gives
  // a and b.
  if (j.is_array())
    for (const auto& v : j)
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Swaps underscores for hyphens: "read_text_file" becomes "read-text-file".
std::string permission_stem(std::string_view command) {
  std::string s(command);
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

Result<Catalogue> Catalogue::from_json(std::string_view core, std::string_view fs) {
  // With exceptions turned off, malformed JSON gives a discarded value, which is tested below.
  Json core_data = Json::parse(core, nullptr, false);
  Json fs_data = Json::parse(fs, nullptr, false);
  if (core_data.is_discarded() || fs_data.is_discarded())
    return err("permission catalogue: data is not JSON");
  auto namespaces = build_core_namespaces(core_data);
  if (!namespaces) return err(namespaces.error());
  auto fs_entry = build_fs_namespace(fs_data);
  if (!fs_entry) return err(fs_entry.error());
  Catalogue c;
  c.namespaces_ = std::move(*namespaces);
  // Set after the core map is moved in, so it replaces any "fs" entry found there.
  c.namespaces_["fs"] = std::move(*fs_entry);
  return c;
}

const Catalogue& Catalogue::embedded() {
  static const Catalogue catalogue = [] {
    auto c = from_json(data::kCoreCatalogue, data::kFsCatalogue);
    if (!c) {
      // The data is compiled in and covered by tests: failing here is a build fault.
      std::fprintf(stderr, "%s\n", c.error().c_str());
      std::abort();
    }
    return std::move(*c);
  }();
  return catalogue;
}

const NamespaceEntry* Catalogue::find(std::string_view ns) const {
  auto it = namespaces_.find(std::string(ns));
  // The pointer leads into the catalogue's own map and is valid only while that catalogue lives.
  return it == namespaces_.end() ? nullptr : &it->second;
}

Status Catalogue::expand(std::string_view qualified, Target target, Expansion& out) const {
  // The last colon splits, so a namespace may hold one itself: "core:window:default" gives
  // "core:window" and "default". "fs", ":x" and "fs:" are refused.
  const auto colon = qualified.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == qualified.size())
    return err("permission identifier without namespace: " + std::string(qualified));
  return expand_in(std::string(qualified.substr(0, colon)),
                   std::string(qualified.substr(colon + 1)), target, out, 0);
}

Status Catalogue::expand_in(const std::string& ns, const std::string& id, Target target,
                            Expansion& out, int depth) const {
  if (depth > kMaxDepth) return err("permission sets nest too deep at " + ns + ":" + id);
  const NamespaceEntry* entry = find(ns);
  if (!entry) return err("unknown permission namespace: " + ns);
  const PermissionSetDef* set = nullptr;
  // Sets are looked up before permissions, so a set hides a permission of the same id.
  if (id == "default") {
    set = &entry->default_set;
  } else if (auto it = entry->sets.find(id); it != entry->sets.end()) {
    set = &it->second;
  }
  if (set) {
    for (const auto& member : set->members) {
      // Members of `core`'s default set name other namespaces' default sets.
      Status s = member.find(':') == std::string::npos
                     ? expand_in(ns, member, target, out, depth + 1)
                     : expand(member, target, out);
      if (!s) return s;
    }
    return {};
  }
  auto it = entry->permissions.find(id);
  if (it == entry->permissions.end()) return err("unknown permission: " + ns + ":" + id);
  // A permission for other platforms adds nothing yet still succeeds, so one grant list can serve
  // several targets.
  if (on_target(it->second, target)) add_permission(ns, it->second, out);
  return {};
}

} // namespace mirel::acl
