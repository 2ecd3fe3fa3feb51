/*
 * Looks a rule up through a chain of COM objects: policy, rule collection, then the named item.
 * The scope owners are declared in that order, so each return releases the objects before COM is
 * uninitialised.
 */
#include "firewall-helper/rule_lookup.hpp"

#include "firewall-helper/com_scope.hpp"
#include "firewall-helper/text16.hpp"

namespace mirel::firewall {

FirewallResult<bool> firewall_rule_exists(FirewallPolicy& api, std::string_view name) {
  const HResult init = api.co_initialize();
  // Returns before ComInitScope exists, since a failed initialisation must not be balanced.
  if (!succeeded(init)) return FirewallError::co_initialize_ex_failed(system_message(api, init));
  ComInitScope com(api); // also balances the "already initialised" success

  ObjectRef policy(api);
  HResult hr = api.create_policy(policy.out());
  if (!succeeded(hr)) return FirewallError::windows_error(take_com_error(api, hr));
  // Success without an object is still an error, reported with code 0.
  if (!policy) return FirewallError::windows_error(take_com_error(api, 0));

  ObjectRef rules(api);
  hr = api.get_rules(policy.get(), rules.out());
  if (!succeeded(hr)) return FirewallError::windows_error(take_com_error(api, hr));
  if (!rules) return FirewallError::windows_error(take_com_error(api, 0));

  BstrRef bstr(api, to_utf16(name));
  ObjectRef found(api);
  const bool present = succeeded(api.item(rules.get(), bstr.get(), found.out())) && found;
  found.reset(); // released at once, unread
  return present;
}

} // namespace mirel::firewall
