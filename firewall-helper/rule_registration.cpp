/*
 * Adds a rule to the Windows Firewall collection when a lookup finds none of that name.
 * add_rule_if_not_exists initialises COM, opens the policy and its rules, looks the name up, and
 * for an absent rule has to_net_fw_rule build a new object, which RuleWriter fills in. Each step
 * needs the one before it, and the first failure other than the lookup's ends the run as a
 * FirewallError. The collection is changed by the last call alone, so a half-written rule is never
 * added.
 */
#include "firewall-helper/rule_registration.hpp"

#include <limits>

#include "firewall-helper/com_scope.hpp"
#include "firewall-helper/text16.hpp"

namespace mirel::firewall {
namespace {

FirewallError windows_error(FirewallPolicy& api, HResult hr) {
  return FirewallError::windows_error(take_com_error(api, hr));
}

// HRESULT_FROM_WIN32 of the thread's last error; 0 when there is none.
HResult last_error_hresult(FirewallPolicy& api) {
  const std::uint32_t e = api.get_last_error();
  if (e == 0) return 0;
  // Puts the low 16 bits of the error into a failure code of the Win32 facility: error 5 becomes
  // 0x80070005.
  return static_cast<HResult>((e & 0xFFFFu) | 0x80070000u);
}

// Writes the rule's properties one by one; the first failing write ends it.
class RuleWriter {
public:
  // Neither adds nor releases a reference, so the caller must keep the rule alive while the writer
  // is in use.
  RuleWriter(FirewallPolicy& api, ComObject rule) : api_(api), rule_(rule) {}

  void text(RuleProperty p, const std::string& value) {
    if (failed()) return;
    BstrRef bstr(api_, to_utf16(value)); // freed right after its call
    check(api_.put_text(rule_, p, bstr.get()));
  }
  // An absent value leaves the property unwritten and the new object's own default in place; a
  // present but empty string is still written.
  void text(RuleProperty p, const std::optional<std::string>& value) {
    if (value) text(p, *value);
  }
  void number(RuleProperty p, std::int32_t value) {
    if (!failed()) check(api_.put_number(rule_, p, value));
  }
  void boolean(RuleProperty p, bool value) {
    if (!failed()) check(api_.put_bool(rule_, p, value));
  }
  void interfaces(const std::set<std::string>& names) {
    if (failed()) return;
    auto variant = interfaces_to_safearray(api_, names);
    if (!variant.ok()) {
      // A failed conversion has already cleared its array, so there is nothing to free on this
      // path.
      error_ = variant.error();
      return;
    }
    const HResult hr = api_.put_interfaces(rule_, variant.value());
    // The error is read before the clear below, so that no other automation call comes between the
    // failure and its details.
    if (!succeeded(hr)) error_ = windows_error(api_, hr);
    api_.variant_clear(variant.value()); // whether the call succeeded or not
  }

  bool failed() const { return error_.has_value(); }
  // Call it only after failed() has returned true, as the optional is dereferenced unchecked.
  const FirewallError& error() const { return *error_; }

private:
  void check(HResult hr) {
    if (!succeeded(hr)) error_ = windows_error(api_, hr);
  }

  FirewallPolicy& api_;
  ComObject rule_;
  // The first failure. It is not overwritten, because the writing methods test failed() first and
  // then skip their COM call.
  std::optional<FirewallError> error_;
};

void write_properties(RuleWriter& w, const FirewallRule& r) {
  using P = RuleProperty;
  w.text(P::Name, r.name);
  w.number(P::Direction, direction_number(r.direction));
  w.boolean(P::Enabled, r.enabled);
  w.number(P::Action, action_number(r.action));
  w.text(P::Description, r.description);
  w.text(P::ApplicationName, r.application_name);
  w.text(P::ServiceName, r.service_name);
  // The protocol must be on the rule before the ports: Windows Firewall checks a port list against
  // it and refuses ports written first.
  if (r.protocol) w.number(P::Protocol, protocol_number(*r.protocol));
  if (r.local_ports) w.text(P::LocalPorts, ports_to_comma_list(*r.local_ports));
  if (r.remote_ports) w.text(P::RemotePorts, ports_to_comma_list(*r.remote_ports));
  if (r.local_addresses) w.text(P::LocalAddresses, addresses_to_comma_list(*r.local_addresses));
  if (r.remote_addresses) w.text(P::RemoteAddresses, addresses_to_comma_list(*r.remote_addresses));
  w.text(P::IcmpTypesAndCodes, r.icmp_types_and_codes);
  if (r.edge_traversal) w.boolean(P::EdgeTraversal, *r.edge_traversal);
  w.text(P::Grouping, r.grouping);
  if (r.interfaces) w.interfaces(*r.interfaces);
  if (r.interface_types)
    w.text(P::InterfaceTypes, interface_types_to_comma_list(*r.interface_types));
  if (r.profiles) w.number(P::Profiles, profile_number(*r.profiles));
}

} // namespace

FirewallResult<InterfacesVariant> interfaces_to_safearray(FirewallPolicy& api,
                                                          const std::set<std::string>& names) {
  if (names.empty()) return InterfacesVariant{};
  if (names.size() > std::numeric_limits<std::uint32_t>::max())
    return windows_error(api, last_error_hresult(api));
  const SafeArray array = api.safe_array_create_vector(static_cast<std::uint32_t>(names.size()));
  if (!array) return windows_error(api, last_error_hresult(api));
  const InterfacesVariant variant{array};
  std::int32_t index = 0;
  for (const std::string& name : names) {
    // Kept outside the inner block so that the element's string is freed before the array is
    // cleared.
    std::optional<FirewallError> error;
    {
      BstrRef element(api, to_utf16(name)); // the temporary VT_BSTR VARIANT
      const HResult hr = api.safe_array_put_element(array, index++, element.get());
      if (!succeeded(hr)) error = windows_error(api, hr);
    }
    if (error) {
      // Clearing the array also frees the elements stored so far: if the third name fails, the
      // first two go with it.
      api.variant_clear(variant);
      return *error;
    }
  }
  return variant;
}

FirewallResult<ComObject> to_net_fw_rule(FirewallPolicy& api, const FirewallRule& rule) {
  const HResult init = api.co_initialize();
  if (!succeeded(init)) return FirewallError::co_initialize_ex_failed(system_message(api, init));
  ComInitScope com(api); // its own initialisation, ended before it returns

  ObjectRef object(api);
  const HResult hr = api.create_rule(object.out());
  if (!succeeded(hr)) return windows_error(api, hr);
  // Success without an object counts as a failure too; 0 is passed because no failing HRESULT
  // exists.
  if (!object) return windows_error(api, 0);

  RuleWriter writer(api, object.get());
  write_properties(writer, rule);
  if (writer.failed()) return writer.error(); // the object is released unadded
  return object.take();
}

FirewallResult<bool> add_rule_if_not_exists(FirewallPolicy& api, const FirewallRule& rule) {
  const HResult init = api.co_initialize();
  if (!succeeded(init)) return FirewallError::co_initialize_ex_failed(system_message(api, init));
  // Declaration order gives the clean-up order in reverse: the new rule, the
  // name, the collection, the policy, then the uninitialisation.
  ComInitScope com(api);
  ObjectRef policy(api);
  HResult hr = api.create_policy(policy.out());
  if (!succeeded(hr)) return windows_error(api, hr);
  if (!policy) return windows_error(api, 0);

  ObjectRef rules(api);
  hr = api.get_rules(policy.get(), rules.out());
  if (!succeeded(hr)) return windows_error(api, hr);
  if (!rules) return windows_error(api, 0);

  BstrRef name(api, to_utf16(rule.name));
  ObjectRef new_rule(api);
  {
    ObjectRef found(api);
    if (succeeded(api.item(rules.get(), name.get(), found.out())) && found) return false;
  } // a failed Item is dropped: the rule counts as absent

  auto built = to_net_fw_rule(api, rule);
  if (!built.ok()) return built.error();
  // The reference made by to_net_fw_rule passes to new_rule, which releases it whether or not the
  // add succeeds.
  new_rule.out() = built.value();
  hr = api.add(rules.get(), new_rule.get());
  if (!succeeded(hr)) return windows_error(api, hr);
  return true;
}

} // namespace mirel::firewall
