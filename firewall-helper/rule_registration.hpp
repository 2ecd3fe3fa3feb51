#pragma once
// Registration of a firewall rule through the seam's COM calls, unless a
// rule of the same name exists already.
#include <set>
#include <string>

#include "firewall-helper/firewall_error.hpp"
#include "firewall-helper/firewall_policy.hpp"
#include "firewall-helper/firewall_rule.hpp"

namespace mirel::firewall {

// True when the rule was added now, false when a rule of its name was present
// (that rule is never compared, changed or removed). A failing Item counts as
// absent. Runs in its own COM initialisation of the calling thread.
FirewallResult<bool> add_rule_if_not_exists(FirewallPolicy& api, const FirewallRule& rule);

// A new INetFwRule object with the rule's properties written in the fixed
// order; the caller owns its one reference. Nested in the caller's COM
// initialisation, so the object stays usable after its own uninitialisation.
FirewallResult<ComObject> to_net_fw_rule(FirewallPolicy& api, const FirewallRule& rule);

// The VARIANT for put_Interfaces: VT_EMPTY for an empty set, else a
// SAFEARRAY of VT_BSTR VARIANTs in the set's order. The caller clears it.
FirewallResult<InterfacesVariant> interfaces_to_safearray(FirewallPolicy& api,
                                                          const std::set<std::string>& names);

} // namespace mirel::firewall
