/*
 * Turns a failed call's code into readable text and gives the COM setter name for each rule
 * property. take_com_error prefers the description left on the thread and falls back to
 * system_message, which picks one of two message tables. Both convert the UTF-16 text to UTF-8
 * before trimming it, so a message can be placed inside a longer line.
 */
#include "firewall-helper/firewall_policy.hpp"
#include "firewall-helper/text16.hpp"

namespace mirel::firewall {
namespace {

constexpr std::uint32_t kNtStatusFacilityBit = 0x10000000;

std::string trim_trailing_space(std::string text) {
  // The emptiness test comes first because back() on an empty string is undefined; text made only
  // of these characters ends up empty.
  while (!text.empty() && (text.back() == '\t' || text.back() == '\n' || text.back() == '\v' ||
                           text.back() == '\f' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

} // namespace

std::string_view put_method_name(RuleProperty property) {
  switch (property) {
  case RuleProperty::Name: return "put_Name";
  case RuleProperty::Description: return "put_Description";
  case RuleProperty::ApplicationName: return "put_ApplicationName";
  case RuleProperty::ServiceName: return "put_serviceName";
  case RuleProperty::Protocol: return "put_Protocol";
  case RuleProperty::LocalPorts: return "put_LocalPorts";
  case RuleProperty::RemotePorts: return "put_RemotePorts";
  case RuleProperty::LocalAddresses: return "put_LocalAddresses";
  case RuleProperty::RemoteAddresses: return "put_RemoteAddresses";
  case RuleProperty::IcmpTypesAndCodes: return "put_IcmpTypesAndCodes";
  case RuleProperty::Direction: return "put_Direction";
  case RuleProperty::Interfaces: return "put_Interfaces";
  case RuleProperty::InterfaceTypes: return "put_InterfaceTypes";
  case RuleProperty::Enabled: return "put_Enabled";
  case RuleProperty::Grouping: return "put_Grouping";
  case RuleProperty::Profiles: return "put_Profiles";
  case RuleProperty::EdgeTraversal: return "put_EdgeTraversal";
  case RuleProperty::Action: return "put_Action";
  }
  return "put_Name";
}

std::string system_message(FirewallPolicy& api, HResult code) {
  const auto bits = static_cast<std::uint32_t>(code);
  // 0xD0000022 has the bit set, so ntdll.dll is asked for 0xC0000022; 0x80070005 lacks it and goes
  // to the system table unchanged.
  const std::u16string text =
      (bits & kNtStatusFacilityBit)
          ? api.format_message(MessageSource::Ntdll, bits & ~kNtStatusFacilityBit)
          : api.format_message(MessageSource::System, bits);
  return trim_trailing_space(to_utf8_lossy(text));
}

ComError take_com_error(FirewallPolicy& api, HResult code) {
  // The description is read before any other call through the seam, since a later COM call could
  // replace it.
  if (auto description = api.error_info_description(); description && !description->empty())
    return ComError{code, trim_trailing_space(to_utf8_lossy(*description))};
  return ComError{code, system_message(api, code)};
}

} // namespace mirel::firewall
