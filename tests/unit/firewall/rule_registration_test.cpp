/*
 * Exercises the registration of one firewall rule, which looks the name up, builds a rule object
 * if it is absent, writes its properties and adds it to the collection. The fake logs these calls
 * and can make a chosen one fail, so the tests can pin the order of the property writes, the
 * difference between absent and empty values, and the clean-up after a failure at each stage.
 * Expected call lists are put together from shared pieces, because failing paths share the same
 * beginning and end.
 */
#include <gtest/gtest.h>

#include "firewall-helper/rule_registration.hpp"
#include "support/recording_firewall.hpp"

namespace mirel::firewall {
namespace {

using testing::kAccessDenied;
using testing::RecordingFirewall;

IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return IpAddress{std::array<std::uint8_t, 4>{a, b, c, d}};
}

// Writes two bytes per group, high byte first. The array holds 16 bytes, so at most eight groups
// may be passed; with fewer, the remaining bytes stay zero.
IpAddress v6(std::initializer_list<std::uint16_t> groups) {
  std::array<std::uint8_t, 16> bytes{};
  size_t i = 0;
  for (auto g : groups) {
    bytes[i++] = static_cast<std::uint8_t>(g >> 8);
    bytes[i++] = static_cast<std::uint8_t>(g & 0xFF);
  }
  return IpAddress{bytes};
}

// Sets just two texts, the name and the application, so the clean-up lists below have exactly two
// strings to free while the rule is built. Direction Out appears in the log as put_Direction(2).
FirewallRule simple_rule() {
  FirewallRule r;
  r.name = "R";
  r.direction = FirewallDirection::Out;
  r.application_name = "C:\\p.exe";
  return r;
}

// The calls of interest for clean-up: COM calls, releases and frees (the put_
// calls and allocations are checked elsewhere).
std::vector<std::string> skeleton(const RecordingFirewall& fw) {
  return fw.only({"CoInitializeEx", "CoUninitialize", "CoCreateInstance", "get_Rules", "Item",
                  "Add", "Release", "SysFreeString", "VariantClear"});
}

TEST(FirewallRuleRegistration, FullRuleWritesEveryPropertyInOrder) {
  FirewallRule r;
  r.name = "Full";
  r.description = "all fields";
  r.application_name = "C:\\app.exe";
  r.service_name = "svc";
  r.protocol = FirewallProtocol::Tcp;
  r.local_ports = std::set<std::uint16_t>{443, 80};
  // An empty set is not the same as no set: it is written, as put_RemotePorts().
  r.remote_ports = std::set<std::uint16_t>{};
  r.local_addresses = std::set<IpAddress>{v4(10, 0, 0, 1), v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1})};
  r.remote_addresses = std::set<IpAddress>{v4(192, 168, 1, 255)};
  r.icmp_types_and_codes = "8:*";
  r.direction = FirewallDirection::In;
  r.interfaces = std::set<std::string>{"eth0", "wlan0"};
  r.interface_types =
      std::set<FirewallInterfaceType>{FirewallInterfaceType::Lan, FirewallInterfaceType::Wireless};
  r.enabled = false;
  r.grouping = "Mirel";
  // Has the number 0, which must still be written; a test for non-zero would lose it.
  r.profiles = FirewallProfile::LegacyDomain;
  r.edge_traversal = false;
  r.action = FirewallAction::Block;

  RecordingFirewall fw;
  const auto added = add_rule_if_not_exists(fw, r);
  ASSERT_TRUE(added.ok()) << added.error().debug_text();
  EXPECT_TRUE(added.value());
  // Name, direction, enabled and action come first, the optional properties after them. Sets are
  // written in their sorted order, so the ports {443, 80} become 80,443 and Wireless comes before
  // Lan, although it was listed second.
  const std::vector<std::string> expected = {
      "put_Name(Full)",
      "put_Direction(1)",
      "put_Enabled(VARIANT_FALSE)",
      "put_Action(0)",
      "put_Description(all fields)",
      "put_ApplicationName(C:\\app.exe)",
      "put_serviceName(svc)",
      "put_Protocol(6)",
      "put_LocalPorts(80,443)",
      "put_RemotePorts()",
      "put_LocalAddresses(10.0.0.1,2001:db8::1)",
      "put_RemoteAddresses(192.168.1.255)",
      "put_IcmpTypesAndCodes(8:*)",
      "put_EdgeTraversal(VARIANT_FALSE)",
      "put_Grouping(Mirel)",
      "put_Interfaces([eth0,wlan0])",
      "put_InterfaceTypes(Wireless,Lan)",
      "put_Profiles(0)",
  };
  // Has to stop the test on failure, because the next line reads element 0.
  ASSERT_EQ(fw.added.size(), 1u);
  EXPECT_EQ(fw.added[0], expected);
  // The variant that carries the interface names must be cleared once, after its array has been
  // passed on.
  EXPECT_EQ(fw.count("VariantClear(array)"), 1);
  EXPECT_EQ(fw.leaked(), std::vector<std::string>{});
}

TEST(FirewallRuleRegistration, AbsentValuesAreNotWrittenEmptyOnesAre) {
  FirewallRule r;
  r.name = "E";
  r.local_ports = std::set<std::uint16_t>{5000}; // ports without a protocol
  // An empty interface set is passed as VT_EMPTY rather than as an array without elements, and
  // that variant is cleared as well.
  r.interfaces = std::set<std::string>{};
  r.edge_traversal = true;
  RecordingFirewall fw;
  ASSERT_TRUE(add_rule_if_not_exists(fw, r).ok());
  // The four leading writes show the defaults of an untouched rule: direction 1 (in), enabled, and
  // action 1 (allow). No description, protocol or profile line may appear, since those fields were
  // never set.
  const std::vector<std::string> expected = {
      "put_Name(E)",
      "put_Direction(1)",
      "put_Enabled(VARIANT_TRUE)",
      "put_Action(1)",
      "put_LocalPorts(5000)",
      "put_EdgeTraversal(VARIANT_TRUE)",
      "put_Interfaces(VT_EMPTY)",
  };
  ASSERT_EQ(fw.added.size(), 1u);
  EXPECT_EQ(fw.added[0], expected);
  EXPECT_EQ(fw.count("VariantClear(VT_EMPTY)"), 1);
}

TEST(FirewallRuleRegistration, CleanUpOnEveryPath) {
  // Shared beginning and end of the calls of one registration.
  const std::vector<std::string> start = {"CoInitializeEx", "CoCreateInstance(NetFwPolicy2)",
                                          "get_Rules", "Item(R)"};
  // The name, the collection and the policy are given back in the reverse order of their creation,
  // with the outer CoUninitialize last, because the COM objects must be released before it.
  const std::vector<std::string> end = {"SysFreeString(R)", "Release(rules1)", "Release(policy1)",
                                        "CoUninitialize"};
  const auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts)
      out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Building the rule opens and closes its own nested COM initialisation. On success there is no
  // Release(rule1) here: the object is handed on, and the caller releases it after Add.
  const std::vector<std::string> build = {"CoInitializeEx", "CoCreateInstance(NetFwRule)",
                                          "SysFreeString(R)", "SysFreeString(C:\\p.exe)",
                                          "CoUninitialize"};
  // InitFailed and WinError are separate error kinds, and the code is compared only for WinError;
  // the other rows carry 0 as a filler.
  enum Outcome { Added, Present, InitFailed, WinError };
  struct Case {
    const char* label;
    std::function<void(RecordingFirewall&)> setup;
    Outcome outcome;
    HResult code;
    std::vector<std::string> calls;
  };
  const auto none = [](RecordingFirewall&) {};
  // Each row shows how far the work got. If the nested initialisation fails, it has no
  // CoUninitialize of its own and only the outer one runs. If a put_ fails, the rule object is
  // released inside the nested block, before that block's CoUninitialize; if Add fails, it is
  // released after Add, as on success. A creation that succeeds but gives no object is an error
  // with code 0.
  const std::vector<Case> cases = {
      {"added", none, Added, 0, join({start, build, {"Add(rule1)", "Release(rule1)"}, end})},
      {"present", [](RecordingFirewall& f) { f.rules = {"R"}; }, Present, 0,
       join({start, {"Release(found1)"}, end})},
      {"refused Item counts as absent",
       [](RecordingFirewall& f) { f.fail("Item", 1, kAccessDenied); }, Added, 0,
       join({start, build, {"Add(rule1)", "Release(rule1)"}, end})},
      {"initialisation fails",
       [](RecordingFirewall& f) { f.fail("CoInitializeEx", 1, static_cast<HResult>(0x80010106)); },
       InitFailed,
       0,
       {"CoInitializeEx"}},
      {"policy fails",
       [](RecordingFirewall& f) { f.fail("CoCreateInstance(NetFwPolicy2)", 1, kAccessDenied); },
       WinError,
       kAccessDenied,
       {"CoInitializeEx", "CoCreateInstance(NetFwPolicy2)", "CoUninitialize"}},
      {"policy without object",
       [](RecordingFirewall& f) { f.no_object("CoCreateInstance(NetFwPolicy2)", 1); },
       WinError,
       0,
       {"CoInitializeEx", "CoCreateInstance(NetFwPolicy2)", "CoUninitialize"}},
      {"get_Rules fails",
       [](RecordingFirewall& f) { f.fail("get_Rules", 1, kAccessDenied); },
       WinError,
       kAccessDenied,
       {"CoInitializeEx", "CoCreateInstance(NetFwPolicy2)", "get_Rules", "Release(policy1)",
        "CoUninitialize"}},
      {"nested initialisation fails",
       [](RecordingFirewall& f) { f.fail("CoInitializeEx", 2, static_cast<HResult>(0x8007000E)); },
       InitFailed, 0, join({start, {"CoInitializeEx"}, end})},
      {"rule object fails",
       [](RecordingFirewall& f) { f.fail("CoCreateInstance(NetFwRule)", 1, kAccessDenied); },
       WinError, kAccessDenied,
       join({start, {"CoInitializeEx", "CoCreateInstance(NetFwRule)", "CoUninitialize"}, end})},
      {"rule object without object",
       [](RecordingFirewall& f) { f.no_object("CoCreateInstance(NetFwRule)", 1); }, WinError, 0,
       join({start, {"CoInitializeEx", "CoCreateInstance(NetFwRule)", "CoUninitialize"}, end})},
      {"a put_ fails",
       [](RecordingFirewall& f) { f.fail("put_ApplicationName", 1, kAccessDenied); }, WinError,
       kAccessDenied,
       join({start,
             {"CoInitializeEx", "CoCreateInstance(NetFwRule)", "SysFreeString(R)",
              "SysFreeString(C:\\p.exe)", "Release(rule1)", "CoUninitialize"},
             end})},
      {"Add fails", [](RecordingFirewall& f) { f.fail("Add", 1, kAccessDenied); }, WinError,
       kAccessDenied, join({start, build, {"Add(rule1)", "Release(rule1)"}, end})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingFirewall fw;
    c.setup(fw);
    const auto result = add_rule_if_not_exists(fw, simple_rule());
    // The value tells whether a rule was added, so a rule that is already present is a success
    // holding false, not an error.
    switch (c.outcome) {
    case Added:
      ASSERT_TRUE(result.ok());
      EXPECT_TRUE(result.value());
      break;
    case Present:
      ASSERT_TRUE(result.ok());
      EXPECT_FALSE(result.value());
      break;
    case InitFailed:
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind(), FirewallError::Kind::CoInitializeExFailed);
      break;
    case WinError:
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind(), FirewallError::Kind::WindowsError);
      EXPECT_EQ(result.error().code(), c.code);
      break;
    }
    EXPECT_EQ(skeleton(fw), c.calls);
    EXPECT_EQ(fw.leaked(), std::vector<std::string>{});
    EXPECT_EQ(fw.com_depth, 0);
    // After success the name is in the collection, whether it was added or found; after a failure
    // it must not be. In the refused Item row it starts out missing and is added.
    EXPECT_EQ(fw.rules.count("R"), c.outcome == Added || c.outcome == Present ? 1u : 0u);
  }
}

TEST(FirewallRuleRegistration, FailedWriteStopsLaterWrites) {
  RecordingFirewall fw;
  fw.fail("put_Enabled", 1, kAccessDenied);
  ASSERT_FALSE(add_rule_if_not_exists(fw, simple_rule()).ok());
  // The refused call is itself in the log, as the third entry. Action and application name would
  // come next and must be missing.
  EXPECT_EQ(fw.only({"put_"}), (std::vector<std::string>{"put_Name(R)", "put_Direction(2)",
                                                         "put_Enabled(VARIANT_TRUE)"}));
}

TEST(FirewallRuleRegistration, InterfaceArrayFailures) {
  struct Case {
    const char* label;
    std::function<void(RecordingFirewall&)> setup;
    HResult code;
  };
  // The array call reports failure by giving no array, so the code comes from the thread's last
  // error: 8 becomes 0x80070008. With a last error of 0 the result is still an error, with code 0.
  const std::vector<Case> cases = {
      {"array not created, last error 8",
       [](RecordingFirewall& f) {
         f.fail("SafeArrayCreateVector", 1, 0);
         f.last_error = 8;
       },
       static_cast<HResult>(0x80070008)},
      {"array not created, no last error",
       [](RecordingFirewall& f) { f.fail("SafeArrayCreateVector", 1, 0); }, 0},
      {"second element not stored",
       [](RecordingFirewall& f) { f.fail("SafeArrayPutElement", 2, kAccessDenied); },
       kAccessDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingFirewall fw;
    c.setup(fw);
    FirewallRule r = simple_rule();
    // Three names put the failure at the second element in the middle of the filling, with one
    // element already stored.
    r.interfaces = std::set<std::string>{"a", "b", "c"};
    // Profiles are written after the interfaces, so a missing put_Profiles proves that the writing
    // stopped there.
    r.profiles = FirewallProfile::Public;
    const auto result = add_rule_if_not_exists(fw, r);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), FirewallError::Kind::WindowsError);
    EXPECT_EQ(result.error().code(), c.code);
    EXPECT_EQ(fw.count("put_Interfaces"), 0);
    EXPECT_EQ(fw.count("put_Profiles"), 0);
    EXPECT_EQ(fw.leaked(), std::vector<std::string>{});
    EXPECT_TRUE(fw.added.empty());
  }
}

} // namespace
} // namespace mirel::firewall
