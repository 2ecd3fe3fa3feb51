/*
 * Runs the presence check for the six lobby rules, and the single look-up beneath it, against a
 * recording fake in place of the system's firewall. A test fills the fake's rule set or arms a
 * failure at the n-th call of a named function, runs the code, then reads the call log. The
 * check's tests judge the answer and the look-ups made; the look-up tests compare whole call
 * sequences and the COM depth, so an added, dropped or reordered COM call shows up here.
 */
#include <gtest/gtest.h>

#include "commands/firewall_rules.hpp"
#include "firewall-helper/rule_lookup.hpp"
#include "firewall-helper/rule_names.hpp"
#include "support/recording_firewall.hpp"

namespace mirel::firewall {
namespace {

using testing::kAccessDenied;
using testing::RecordingFirewall;

std::set<std::string> all_names() { return {kMirelRuleNames.begin(), kMirelRuleNames.end()}; }

// The name must match an entry of kMirelRuleNames exactly: erase ignores an unknown key, and a
// misspelt case would then run with the full set.
std::set<std::string> all_but(std::string_view name) {
  auto names = all_names();
  names.erase(std::string(name));
  return names;
}

TEST(FirewallRuleCheck, SixNamesInOrder) {
  // This order is not alphabetical, so it cannot come from the sorted set in fw.rules; it has to
  // come from the code under test.
  const std::vector<std::string> expected = {
      "Mirel Lobby In",          "Mirel Lobby Out",           "Mirel Lobby Flycast In",
      "Mirel Lobby Flycast Out", "Mirel Lobby Supermodel In", "Mirel Lobby Supermodel Out"};
  RecordingFirewall fw;
  fw.rules = all_names();
  ASSERT_TRUE(commands::verify_firewall_rules(fw).ok());
  std::vector<std::string> looked_up;
  // Cuts the five characters of "Item(" and the closing bracket: "Item(R)" has 7 characters, so
  // substr(5, 1) gives "R".
  for (const auto& c : fw.only({"Item("}))
    looked_up.push_back(c.substr(5, c.size() - 6));
  EXPECT_EQ(looked_up, expected);
}

TEST(FirewallRuleCheck, VerificationTable) {
  struct Case {
    const char* label;
    std::set<std::string> present;
    std::function<void(RecordingFirewall&)> setup;
    std::optional<bool> answer; // nullopt: rejects with `error`
    std::string error;
    int look_ups;
  };
  const auto none = [](RecordingFirewall&) {};
  // A missing rule does not end the check early: without the first name, six look-ups are still
  // made. Each look-up creates its own policy object, so a failure at the third creation leaves 2
  // finished Item calls. A refused Item still gives an answer, false, while a failure before Item
  // rejects the whole check. A failed initialisation reports the message alone, without the
  // HRESULT prefix.
  const std::vector<Case> cases = {
      {"all six present", all_names(), none, true, "", 6},
      {"supermodel out absent", all_but("Mirel Lobby Supermodel Out"), none, false, "", 6},
      {"lobby in absent", all_but("Mirel Lobby In"), none, false, "", 6},
      {"a refused Item counts as absent", all_names(),
       [](RecordingFirewall& f) { f.fail("Item", 2, kAccessDenied); }, false, "", 6},
      {"policy not created at the third look-up", all_names(),
       [](RecordingFirewall& f) { f.fail("CoCreateInstance(NetFwPolicy2)", 3, kAccessDenied); },
       std::nullopt, "HRESULT 0x80070005: System message 0x80070005", 2},
      {"policy created without an object", all_names(),
       [](RecordingFirewall& f) { f.no_object("CoCreateInstance(NetFwPolicy2)", 1); }, std::nullopt,
       "HRESULT 0x00000000: System message 0x00000000", 0},
      {"rule collection not readable", all_names(),
       [](RecordingFirewall& f) { f.fail("get_Rules", 1, static_cast<HResult>(0x800706D9)); },
       std::nullopt, "HRESULT 0x800706D9: System message 0x800706D9", 0},
      {"COM initialisation fails", all_names(),
       [](RecordingFirewall& f) { f.fail("CoInitializeEx", 1, static_cast<HResult>(0x80010106)); },
       std::nullopt, "System message 0x80010106", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingFirewall fw;
    fw.rules = c.present;
    c.setup(fw);
    const auto answer = commands::verify_firewall_rules(fw);
    // Tests whether an answer is expected, not its value: an expected false also takes this
    // branch.
    if (c.answer) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(*answer, *c.answer);
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_EQ(fw.count("Item("), c.look_ups);
    // Checked for failing cases too, since an early return must still release what it took and
    // close COM.
    EXPECT_EQ(fw.leaked(), std::vector<std::string>{});
    EXPECT_EQ(fw.com_depth, 0);
    EXPECT_TRUE(fw.added.empty());
  }
}

// What one look-up takes, it hands back in the order: found rule at once,
// then the name, the collection, the policy, and the uninitialisation.
TEST(FirewallRuleCheck, LookUpCleanUpOrder) {
  struct Case {
    const char* label;
    std::function<void(RecordingFirewall&)> setup;
    std::vector<std::string> calls;
  };
  // Each list ends with the clean-up for just the steps that succeeded. When get_Rules fails, the
  // name has not been allocated yet, so there is no SysFreeString; when CoInitializeEx itself
  // fails, no CoUninitialize may follow.
  const std::vector<Case> cases = {
      {"present",
       [](RecordingFirewall& f) { f.rules = {"R"}; },
       {"CoInitializeEx", "CoCreateInstance(NetFwPolicy2)", "get_Rules", "SysAllocString(R)",
        "Item(R)", "Release(found1)", "SysFreeString(R)", "Release(rules1)", "Release(policy1)",
        "CoUninitialize"}},
      {"absent",
       [](RecordingFirewall&) {},
       {"CoInitializeEx", "CoCreateInstance(NetFwPolicy2)", "get_Rules", "SysAllocString(R)",
        "Item(R)", "SysFreeString(R)", "Release(rules1)", "Release(policy1)", "CoUninitialize"}},
      {"get_Rules fails",
       [](RecordingFirewall& f) { f.fail("get_Rules", 1, kAccessDenied); },
       {"CoInitializeEx", "CoCreateInstance(NetFwPolicy2)", "get_Rules", "Release(policy1)",
        "CoUninitialize"}},
      {"policy fails",
       [](RecordingFirewall& f) { f.fail("CoCreateInstance(NetFwPolicy2)", 1, kAccessDenied); },
       {"CoInitializeEx", "CoCreateInstance(NetFwPolicy2)", "CoUninitialize"}},
      {"initialisation fails",
       [](RecordingFirewall& f) { f.fail("CoInitializeEx", 1, static_cast<HResult>(0x80010106)); },
       {"CoInitializeEx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingFirewall fw;
    c.setup(fw);
    (void)firewall_rule_exists(fw, "R");
    // Compares the unfiltered log, so an extra call anywhere in the look-up fails the case.
    EXPECT_EQ(fw.calls, c.calls);
    EXPECT_EQ(fw.leaked(), std::vector<std::string>{});
  }
}

TEST(FirewallRuleCheck, AlreadyInitialisedThreadKeepsItsState) {
  RecordingFirewall fw;
  fw.com_depth = 1; // the thread is in a single-threaded apartment already
  fw.rules = {"R"};
  const auto present = firewall_rule_exists(fw, "R");
  ASSERT_TRUE(present.ok());
  EXPECT_TRUE(present.value());
  EXPECT_EQ(fw.count("CoInitializeEx"), 1);
  EXPECT_EQ(fw.count("CoUninitialize"), 1);
  // The look-up undoes its own initialisation and no more: the depth returns to the 1 it started
  // with, not to 0, and the caller's apartment stays open.
  EXPECT_EQ(fw.com_depth, 1);
}

} // namespace
} // namespace mirel::firewall
