#pragma once
// The page permission set: what window `main` may call among the page
// services, expanded from the ordered grant list over the catalogue. Immutable
// after construction; read from any thread without locking.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl/authority.hpp"
#include "acl/catalogue.hpp"

namespace mirel::acl {

struct GrantedEntry {
  bool local_origin = true;                 // the locally served page only
  std::vector<std::string> windows{"main"}; // window-label patterns
  std::vector<std::string> webviews;        // none
  std::optional<int> scope;                 // key of the command scopes
};

class PermissionSet {
public:
  // Expands `grants` ({"window": label, "grants": [identifier or
  // {"identifier", "allow", "deny"}...]}) over `catalogue` for `target`.
  // A grant with its own allow/deny list gets the next scope number (from 1).
  static Result<PermissionSet> build(const Catalogue& catalogue, const Json& grants, Target target);

  // Ordered by key (byte order); keys are "plugin:<plugin>|<command>".
  const std::map<std::string, std::vector<GrantedEntry>>& granted() const { return granted_; }
  const std::map<std::string, std::vector<GrantedEntry>>& denied() const { return denied_; }
  const std::map<int, ScopeEntries>& command_scopes() const { return command_scopes_; }
  const std::map<std::string, ScopeEntries>& global_scopes() const { return global_scopes_; }

  const std::vector<GrantedEntry>* entries(std::string_view key) const;

private:
  std::map<std::string, std::vector<GrantedEntry>> granted_;
  std::map<std::string, std::vector<GrantedEntry>> denied_;
  std::map<int, ScopeEntries> command_scopes_;
  std::map<std::string, ScopeEntries> global_scopes_;
};

// "plugin:<namespace without core:>|<command>".
std::string command_key(std::string_view ns, std::string_view command);

// The plugin part of a key ("fs" of "plugin:fs|read_file"); empty if not a key.
std::string_view key_plugin(std::string_view key);

} // namespace mirel::acl
