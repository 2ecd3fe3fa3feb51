/*
 * Pins the plain values behind a firewall rule and its errors: the numbers and texts written for
 * enum values, ports and addresses, and the wording of error messages. Most cases are tables of
 * input and expected output run through free functions. The recording fake is needed just for the
 * COM error test, where it supplies the error description that take_com_error reads.
 */
#include <gtest/gtest.h>

#include "firewall-helper/firewall_error.hpp"
#include "firewall-helper/firewall_rule.hpp"
#include "support/recording_firewall.hpp"

namespace mirel::firewall {
namespace {

TEST(FirewallRuleModel, NumbersWritten) {
  using P = FirewallProtocol;
  const std::vector<std::pair<P, int>> protocols = {
      {P::Tcp, 6},   {P::Udp, 17}, {P::Icmpv4, 1}, {P::Icmpv6, 58}, {P::Igmp, 2},   {P::Ipv4, 4},
      {P::Ipv6, 41}, {P::Gre, 47}, {P::Esp, 50},   {P::Ah, 51},     {P::Sctp, 132}, {P::Any, 256}};
  for (auto [p, n] : protocols)
    EXPECT_EQ(protocol_number(p), n) << n;
  using F = FirewallProfile;
  // Two sets of names share the small numbers: Private and LegacyCurrent both give 2, Domain and
  // LegacyStandard both give 1. A number therefore cannot be turned back into one profile.
  const std::vector<std::pair<F, int>> profiles = {
      {F::Domain, 1},        {F::Private, 2},
      {F::Public, 4},        {F::AllProfiles, 0x7FFFFFFF},
      {F::LegacyDomain, 0},  {F::LegacyStandard, 1},
      {F::LegacyCurrent, 2}, {F::LegacyTypeMax, 3}};
  for (auto [p, n] : profiles)
    EXPECT_EQ(profile_number(p), n) << n;
  EXPECT_EQ(direction_number(FirewallDirection::In), 1);
  EXPECT_EQ(direction_number(FirewallDirection::Out), 2);
  EXPECT_EQ(action_number(FirewallAction::Block), 0);
  EXPECT_EQ(action_number(FirewallAction::Allow), 1);
  using T = FirewallInterfaceType;
  EXPECT_EQ(interface_types_to_comma_list({T::Wireless, T::Lan, T::RemoteAccess, T::All}),
            "Wireless,Lan,RemoteAccess,All");
  // An empty set gives an empty text, which is still a value that can be written to a rule.
  EXPECT_EQ(ports_to_comma_list({}), "");
  // Ports are sorted as numbers: 7 comes before 65535, although as text "65535" would come first.
  EXPECT_EQ(ports_to_comma_list({0, 65535, 7}), "0,7,65535");
}

TEST(FirewallRuleModel, AddressTexts) {
  // Stores each group high byte first, in network order: 0x2001 at index 0 becomes b[0] = 0x20 and
  // b[1] = 0x01.
  const auto v6 = [](std::array<std::uint16_t, 8> g) {
    std::array<std::uint8_t, 16> b{};
    for (size_t i = 0; i < 8; ++i) {
      b[2 * i] = static_cast<std::uint8_t>(g[i] >> 8);
      b[2 * i + 1] = static_cast<std::uint8_t>(g[i] & 0xFF);
    }
    return IpAddress{b};
  };
  // Groups are printed in lower-case hex without leading zeros, and one run of zero groups becomes
  // "::". The last case keeps a dotted tail after ::ffff: because 0xC000 splits into 192 and 0,
  // and 0x0280 into 2 and 128.
  const std::vector<std::pair<IpAddress, std::string>> cases = {
      {IpAddress{std::array<std::uint8_t, 4>{0, 0, 0, 0}}, "0.0.0.0"},
      {IpAddress{std::array<std::uint8_t, 4>{255, 1, 20, 3}}, "255.1.20.3"},
      {v6({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
      {v6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
      {v6({0x2001, 0xdb8, 0, 0, 0, 0, 0x2, 0x1}), "2001:db8::2:1"},
      {v6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"}, // one zero group stays
      {v6({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},            // the longest run
      {v6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},    // the first of equal runs
      {v6({0xFE80, 0, 0, 0, 0, 0, 0, 0xABCD}), "fe80::abcd"},
      {v6({0, 0, 0, 0, 0, 0xFFFF, 0xC000, 0x0280}), "::ffff:192.0.2.128"},
  };
  for (const auto& [address, text] : cases)
    EXPECT_EQ(ip_address_text(address), text);
}

TEST(FirewallError, DebugTextIsPinned) {
  const std::vector<std::pair<FirewallError, std::string>> cases = {
      {FirewallError::co_initialize_ex_failed("Cannot change thread mode after it is set."),
       R"(CoInitializeExFailed("Cannot change thread mode after it is set."))"},
      {FirewallError::windows_error({static_cast<HResult>(0x80070005), "Access is denied."}),
       R"(WindowsError(Error { code: HRESULT(0x80070005), message: "Access is denied." }))"},
      {FirewallError::windows_error({0, ""}),
       R"(WindowsError(Error { code: HRESULT(0x00000000), message: "" }))"},
      {FirewallError::windows_error({0x0001ABCD, "a \"q\" \\ b\nc\td\x01"}),
       R"(WindowsError(Error { code: HRESULT(0x0001ABCD), message: "a \"q\" \\ b\nc\td\u{1}" }))"},
      {FirewallError::of_kind(FirewallError::Kind::EmptyHashSet), "EmptyHashSet"},
      {FirewallError::of_kind(FirewallError::Kind::InvalidNetFwIpProtocol),
       "InvalidNetFwIpProtocol"},
  };
  for (const auto& [error, text] : cases)
    EXPECT_EQ(error.debug_text(), text);
}

TEST(FirewallError, ComErrorMessageRule) {
  struct Case {
    const char* label;
    // nullopt means that no error information exists, "" that it exists but is empty; both must
    // fall back to the system message.
    std::optional<std::u16string> description;
    std::uint32_t code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"error information first, trailing white space cut", u"Denied by policy.\t\r\n \v\f",
       0x80070005, "Denied by policy."},
      {"empty error information: system message", u"", 0x80070005, "System message 0x80070005"},
      {"no error information: system message", std::nullopt, 0x800706D9,
       "System message 0x800706D9"},
      {"facility bit 0x10000000: ntdll without the bit", std::nullopt, 0xD0000022,
       "Ntdll message 0xC0000022"},
      {"code 0", std::nullopt, 0, "System message 0x00000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::RecordingFirewall fw;
    fw.error_description = c.description;
    const ComError e = take_com_error(fw, static_cast<HResult>(c.code));
    EXPECT_EQ(e.message, c.message);
    // The code is kept as it came in. For 0xD0000022 the bit 0x10000000 is cleared only for the
    // message look-up, which uses 0xC0000022, while e.code still holds 0xD0000022.
    EXPECT_EQ(static_cast<std::uint32_t>(e.code), c.code);
  }
}

} // namespace
} // namespace mirel::firewall
