#pragma once
// The firewall helper's run, apart from its Windows entry: from the path of
// its own executable to the exit code, with the failure report written to
// `err` (standard error in the program).
#include <ostream>
#include <string>
#include <vector>

#include "firewall-helper/firewall_policy.hpp"
#include "firewall-helper/firewall_rule.hpp"

namespace mirel::firewall {

inline constexpr int kHelperSuccess = 0;
inline constexpr int kHelperFailure = 101;

struct HelperRule {
  FirewallRule rule;
  std::string failure_text; // "Failed to add lobby in rule if not exists", ...
};

// The six rules, in the order they are added, for the program folder (text).
std::vector<HelperRule> helper_rules(const std::string& program_folder);

// The executable's own path as the system gave it (UTF-16), or the system's
// error text when it could not be determined.
struct OwnPath {
  std::u16string path;
  std::string os_error; // non-empty: no path
};

// Ensures the six rules one after another; stops at the first failure.
// Answers kHelperSuccess or kHelperFailure.
int run_firewall_helper(FirewallPolicy& api, const OwnPath& own_path, std::ostream& err);

} // namespace mirel::firewall
