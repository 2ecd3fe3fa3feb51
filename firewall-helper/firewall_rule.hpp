#pragma once
// The description of one Windows Firewall rule: every writable property of
// INetFwRule. An absent optional value is never written to the rule object,
// which differs from a present but empty one. Portable: the helper and the
// lobby's tests use it on any platform.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace mirel::firewall {

enum class FirewallDirection { In, Out };
enum class FirewallAction { Block, Allow };
enum class FirewallProtocol { Tcp, Udp, Icmpv4, Icmpv6, Igmp, Ipv4, Ipv6, Gre, Esp, Ah, Sctp, Any };
enum class FirewallProfile {
  Domain,
  Private,
  Public,
  AllProfiles,
  LegacyDomain,
  LegacyStandard,
  LegacyCurrent,
  LegacyTypeMax
};
enum class FirewallInterfaceType { Wireless, Lan, RemoteAccess, All };

// An IPv4 or IPv6 address in network byte order.
struct IpAddress {
  std::variant<std::array<std::uint8_t, 4>, std::array<std::uint8_t, 16>> bytes;
  auto operator<=>(const IpAddress&) const = default;
};

struct FirewallRule {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> application_name; // full path of a program
  std::optional<std::string> service_name;
  std::optional<FirewallProtocol> protocol;
  std::optional<std::set<std::uint16_t>> local_ports;
  std::optional<std::set<std::uint16_t>> remote_ports;
  std::optional<std::set<IpAddress>> local_addresses;
  std::optional<std::set<IpAddress>> remote_addresses;
  std::optional<std::string> icmp_types_and_codes;
  FirewallDirection direction = FirewallDirection::In;
  std::optional<std::set<std::string>> interfaces; // network interface names
  std::optional<std::set<FirewallInterfaceType>> interface_types;
  bool enabled = true;
  std::optional<std::string> grouping;
  std::optional<FirewallProfile> profiles; // one choice, not a set
  std::optional<bool> edge_traversal;
  FirewallAction action = FirewallAction::Allow;
};

// The numbers written to INetFwRule for each choice.
std::int32_t direction_number(FirewallDirection d); // NET_FW_RULE_DIR_IN = 1, OUT = 2
std::int32_t action_number(FirewallAction a);       // NET_FW_ACTION_BLOCK = 0, ALLOW = 1
std::int32_t protocol_number(FirewallProtocol p);   // IP protocol number; Any = 256
std::int32_t profile_number(FirewallProfile p);     // NET_FW_PROFILE2_* / NET_FW_PROFILE_*
std::string_view interface_type_name(FirewallInterfaceType t);

// Standard text form: dotted decimal, or RFC 5952 for IPv6.
std::string ip_address_text(const IpAddress& address);

// The sets as the comma-separated texts that INetFwRule takes: elements
// joined with "," and no blanks, in the set's iteration order; an empty set
// gives the empty text.
std::string ports_to_comma_list(const std::set<std::uint16_t>& ports);
std::string addresses_to_comma_list(const std::set<IpAddress>& addresses);
std::string interface_types_to_comma_list(const std::set<FirewallInterfaceType>& types);

} // namespace mirel::firewall
