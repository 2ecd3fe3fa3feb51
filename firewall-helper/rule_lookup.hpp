#pragma once
// Presence of a firewall rule by name: the firewall's rule collection returns
// a rule for the name. No property of a found rule is read.
#include <string_view>

#include "firewall-helper/firewall_error.hpp"
#include "firewall-helper/firewall_policy.hpp"

namespace mirel::firewall {

// One complete look-up on the calling thread: COM is initialised (single-
// threaded apartment), the policy object created and everything released
// again within the call. Any failure of Item counts as absent.
FirewallResult<bool> firewall_rule_exists(FirewallPolicy& api, std::string_view name);

} // namespace mirel::firewall
