#pragma once
// Permission catalogue: for every namespace of page services its named
// permissions, permission sets and default set, and the expansion of an
// identifier for a target platform. Built once from the embedded data;
// immutable afterwards.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/scope_entries.hpp"
#include "acl/target.hpp"
#include "util/result.hpp"

namespace mirel::acl {

using Json = nlohmann::ordered_json;

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<ScopeEntries> scope;            // nullopt: the permission has no scope lists
  std::optional<std::vector<Target>> platforms; // nullopt = every platform
};

struct PermissionSetDef {
  std::string identifier;
  std::string description; // empty on every set of the catalogue
  std::vector<std::string> members;
};

struct NamespaceEntry {
  PermissionSetDef default_set;
  std::map<std::string, Permission> permissions; // byte order of the identifier
  std::map<std::string, PermissionSetDef> sets;
};

// What an identifier grants: commands in expansion order (repeats kept), and
// the scope entries appended per namespace.
struct Expansion {
  struct Command {
    std::string ns;
    std::string name;
  };
  std::vector<Command> allowed;
  std::vector<Command> denied;
  std::map<std::string, ScopeEntries> scopes;
};

class Catalogue {
public:
  // From the two data files (core and plugin namespaces; fs in rule form).
  static Result<Catalogue> from_json(std::string_view core, std::string_view fs);
  // The embedded catalogue; a build fault if it does not parse.
  static const Catalogue& embedded();

  const std::map<std::string, NamespaceEntry>& namespaces() const { return namespaces_; }
  const NamespaceEntry* find(std::string_view ns) const;

  // Expands "ns:identifier" (e.g. "fs:default", "core:default",
  // "core:path:default", "shell:allow-spawn") for `target`, appending to `out`.
  Status expand(std::string_view qualified, Target target, Expansion& out) const;

private:
  Status expand_in(const std::string& ns, const std::string& id, Target target, Expansion& out,
                   int depth) const;
  std::map<std::string, NamespaceEntry> namespaces_;
};

// Builders of the two data forms (catalogue_core.cpp, catalogue_fs.cpp).
Result<std::map<std::string, NamespaceEntry>> build_core_namespaces(const Json& data);
Result<NamespaceEntry> build_fs_namespace(const Json& data);

// The strings of a JSON array (other members and non-arrays give nothing).
std::vector<std::string> string_list(const Json& j);

// "allow-" / "deny-" stem of a command: each "_" written as "-".
std::string permission_stem(std::string_view command);

} // namespace mirel::acl
