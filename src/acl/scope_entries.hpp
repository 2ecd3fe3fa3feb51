#pragma once
// The one shape of a scope: allow and deny entries (JSON objects such as
// {"path": "$APPDATA/**"} or {"url": "https://*"}), whether they come from a
// catalogue permission, from a grant of the page permission set or from the
// merge of both that a command's check reads.
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirel::acl {

using ScopeValue = nlohmann::ordered_json;

struct ScopeEntries {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;

  // Appends the other's entries after this one's, list by list.
  void append(const ScopeEntries& other) {
    allow.insert(allow.end(), other.allow.begin(), other.allow.end());
    deny.insert(deny.end(), other.deny.begin(), other.deny.end());
  }
};

// The lists under `allow_key` and `deny_key` of a data object (a missing key
// gives an empty list): where every scope list of the data files is read.
inline ScopeEntries scope_entries_of(const nlohmann::ordered_json& object,
                                     std::string_view allow_key, std::string_view deny_key) {
  ScopeEntries out;
  auto read = [&](std::string_view key, std::vector<ScopeValue>& into) {
    if (!object.is_object()) return;
    if (auto it = object.find(std::string(key)); it != object.end())
      for (const auto& v : *it)
        into.push_back(v);
  };
  read(allow_key, out.allow);
  read(deny_key, out.deny);
  return out;
}

} // namespace mirel::acl
