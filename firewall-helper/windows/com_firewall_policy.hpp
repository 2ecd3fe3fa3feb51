#pragma once
// The firewall seam over the real Windows Firewall COM objects
// (INetFwPolicy2, INetFwRules, INetFwRule) and the automation functions.
// Windows only. Use it on one thread: COM objects stay in the apartment of
// the thread that created them.
#include "firewall-helper/firewall_policy.hpp"

namespace mirel::firewall {

class ComFirewallPolicy final : public FirewallPolicy {
public:
  HResult co_initialize() override;
  void co_uninitialize() override;
  HResult create_policy(ComObject& policy) override;
  HResult create_rule(ComObject& rule) override;
  HResult get_rules(ComObject policy, ComObject& rules) override;
  HResult item(ComObject rules, Bstr name, ComObject& rule) override;
  HResult add(ComObject rules, ComObject rule) override;
  void release(ComObject object) override;
  HResult put_text(ComObject rule, RuleProperty property, Bstr value) override;
  HResult put_number(ComObject rule, RuleProperty property, std::int32_t value) override;
  HResult put_bool(ComObject rule, RuleProperty property, bool value) override;
  HResult put_interfaces(ComObject rule, const InterfacesVariant& value) override;
  Bstr sys_alloc_string(std::u16string_view text) override;
  void sys_free_string(Bstr text) override;
  SafeArray safe_array_create_vector(std::uint32_t count) override;
  std::uint32_t get_last_error() override;
  HResult safe_array_put_element(SafeArray array, std::int32_t index, Bstr value) override;
  void variant_clear(const InterfacesVariant& value) override;
  std::optional<std::u16string> error_info_description() override;
  std::u16string format_message(MessageSource source, std::uint32_t code) override;
};

} // namespace mirel::firewall
