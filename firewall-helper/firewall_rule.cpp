/*
 * Turns the portable rule description into the numbers and comma-separated texts that INetFwRule
 * takes. The number functions map each enumerator to a fixed value, while the list functions go
 * through join with a converter for their element type. Addresses reach ipv4_text or ipv6_text
 * through ip_address_text, according to the form the variant holds.
 */
#include "firewall-helper/firewall_rule.hpp"

#include <cstdio>

namespace mirel::firewall {
namespace {

template <class Set, class ToText> std::string join(const Set& set, ToText to_text) {
  std::string out;
  for (const auto& element : set) {
    // The separator depends on out being non-empty, which works because no converter used here
    // gives empty text. Ports 80 and 443 give "80,443".
    if (!out.empty()) out += ',';
    out += to_text(element);
  }
  return out;
}

std::string ipv4_text(const std::array<std::uint8_t, 4>& b, std::string prefix = "") {
  return prefix + std::to_string(b[0]) + '.' + std::to_string(b[1]) + '.' + std::to_string(b[2]) +
         '.' + std::to_string(b[3]);
}

// RFC 5952: lower-case hexadecimal without leading zeros; the longest run of
// two or more zero groups (the first of equal runs) becomes "::"; an
// IPv4-mapped address ends in dotted decimal (section 5).
std::string ipv6_text(const std::array<std::uint8_t, 16>& b) {
  std::array<unsigned, 8> g{};
  for (int i = 0; i < 8; ++i)
    g[i] = (unsigned(b[2 * i]) << 8) | b[2 * i + 1];
  if (g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xFFFF)
    return ipv4_text({b[12], b[13], b[14], b[15]}, "::ffff:");
  // Starting the length at 1 leaves a lone zero group written out, and the strict > below keeps
  // the first of equal runs. In 2001:db8:0:0:1:0:0:1 the runs start at groups 2 and 5, both of
  // length 2, so best stays 2 and the text is 2001:db8::1:0:0:1.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && g[j] == 0)
      ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      // The loop's own ++i steps over the last group of the run.
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", g[i]);
    out += buf;
  }
  return out;
}

} // namespace

// Relies on In and Out being declared in that order, as 0 and 1; reordering them would swap the
// numbers.
std::int32_t direction_number(FirewallDirection d) { return static_cast<std::int32_t>(d) + 1; }

std::int32_t action_number(FirewallAction a) { return a == FirewallAction::Allow ? 1 : 0; }

std::int32_t protocol_number(FirewallProtocol p) {
  switch (p) {
  case FirewallProtocol::Tcp: return 6;
  case FirewallProtocol::Udp: return 17;
  case FirewallProtocol::Icmpv4: return 1;
  case FirewallProtocol::Icmpv6: return 58;
  case FirewallProtocol::Igmp: return 2;
  case FirewallProtocol::Ipv4: return 4;
  case FirewallProtocol::Ipv6: return 41;
  case FirewallProtocol::Gre: return 47;
  case FirewallProtocol::Esp: return 50;
  case FirewallProtocol::Ah: return 51;
  case FirewallProtocol::Sctp: return 132;
  case FirewallProtocol::Any: return 256;
  }
  return 256;
}

// The numbers overlap: Domain and LegacyStandard are both 1, Private and LegacyCurrent both 2, so
// a number can't be turned back into its enumerator.
std::int32_t profile_number(FirewallProfile p) {
  switch (p) {
  case FirewallProfile::Domain: return 1;
  case FirewallProfile::Private: return 2;
  case FirewallProfile::Public: return 4;
  case FirewallProfile::AllProfiles: return 0x7FFFFFFF;
  case FirewallProfile::LegacyDomain: return 0;
  case FirewallProfile::LegacyStandard: return 1;
  case FirewallProfile::LegacyCurrent: return 2;
  case FirewallProfile::LegacyTypeMax: return 3;
  }
  return 0x7FFFFFFF;
}

std::string_view interface_type_name(FirewallInterfaceType t) {
  switch (t) {
  case FirewallInterfaceType::Wireless: return "Wireless";
  case FirewallInterfaceType::Lan: return "Lan";
  case FirewallInterfaceType::RemoteAccess: return "RemoteAccess";
  case FirewallInterfaceType::All: return "All";
  }
  return "All";
}

std::string ip_address_text(const IpAddress& address) {
  if (const auto* v4 = std::get_if<0>(&address.bytes)) return ipv4_text(*v4);
  return ipv6_text(std::get<1>(address.bytes));
}

std::string ports_to_comma_list(const std::set<std::uint16_t>& ports) {
  return join(ports, [](std::uint16_t p) { return std::to_string(p); });
}

// IpAddress compares the variant's index first, so IPv4 addresses come before IPv6 ones in the
// list.
std::string addresses_to_comma_list(const std::set<IpAddress>& addresses) {
  return join(addresses, ip_address_text);
}

std::string interface_types_to_comma_list(const std::set<FirewallInterfaceType>& types) {
  return join(types, [](FirewallInterfaceType t) { return std::string(interface_type_name(t)); });
}

} // namespace mirel::firewall
