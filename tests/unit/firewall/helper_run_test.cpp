/*
 * Runs the helper's whole procedure against a recording firewall and checks the exit code, the
 * error text and the calls that reach the firewall. Each test goes through run(), which hands over
 * the fake, the helper's own path and a string stream, and returns code and text together. The
 * tests rely on a fixed order of six rules, lobby, flycast and supermodel, each in before out,
 * because failures are injected by counting calls. The fake also keeps track of leaks and of COM
 * depth, so clean-up can be checked along with the results.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "firewall-helper/helper_run.hpp"
#include "firewall-helper/windows_path.hpp"
#include "support/recording_firewall.hpp"

namespace mirel::firewall {
namespace {

using testing::kAccessDenied;
using testing::RecordingFirewall;

const std::u16string kOwnPath = u"D:\\Games\\Mirel\\apply_mirel_firewall_rules.exe";

// The property writes expected for one rule, in order. The tests read this order by position: the
// name comes first and the program path fifth, so a changed order also affects added_names and the
// ProgramFolder test.
std::vector<std::string> put_calls(const std::string& name, const std::string& direction,
                                   const std::string& program) {
  return {
      "put_Name(" + name + ")", "put_Direction(" + direction + ")",     "put_Enabled(VARIANT_TRUE)",
      "put_Action(1)",          "put_ApplicationName(" + program + ")", "put_Protocol(17)"};
}

struct HelperOutcome {
  int exit_code;
  std::string err;
};

HelperOutcome run(RecordingFirewall& fw, OwnPath own) {
  std::ostringstream err;
  const int code = run_firewall_helper(fw, own, err);
  return {code, err.str()};
}

std::vector<std::string> added_names(const RecordingFirewall& fw) {
  std::vector<std::string> names;
  // Cuts the name out of the first recorded call: "put_Name(" is 9 characters and the closing
  // bracket one more. "put_Name(Mirel Lobby In)" has 24, so 14 are taken from position 9.
  for (const auto& puts : fw.added)
    names.push_back(puts.at(0).substr(9, puts[0].size() - 10));
  return names;
}

TEST(FirewallHelper, EmptyPolicyGetsSixRulesInOrder) {
  RecordingFirewall fw;
  const HelperOutcome r = run(fw, {kOwnPath, {}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const std::string lobby = "D:\\Games\\Mirel\\mirel-lobby.exe";
  const std::string flycast = "D:\\Games\\Mirel\\emulator\\flycast-mirel\\flycast.exe";
  const std::string supermodel = "D:\\Games\\Mirel\\emulator\\supermodel-mirel\\supermodel.exe";
  const std::vector<std::vector<std::string>> expected = {
      put_calls("Mirel Lobby In", "1", lobby),
      put_calls("Mirel Lobby Out", "2", lobby),
      put_calls("Mirel Lobby Flycast In", "1", flycast),
      put_calls("Mirel Lobby Flycast Out", "2", flycast),
      put_calls("Mirel Lobby Supermodel In", "1", supermodel),
      put_calls("Mirel Lobby Supermodel Out", "2", supermodel),
  };
  // Compares the rules, their order and the order of the writes inside each of them at once.
  EXPECT_EQ(fw.added, expected);
  EXPECT_EQ(fw.count("Add("), 6);
  EXPECT_EQ(fw.leaked(), std::vector<std::string>{});
  // Each COM initialisation must have been balanced by the end of the run.
  EXPECT_EQ(fw.com_depth, 0);
}

TEST(FirewallHelper, PartialPolicyGetsOnlyTheMissingRules) {
  RecordingFirewall fw;
  // Only names are given, with no program or direction: a rule counts as present by its name
  // alone.
  fw.rules = {"Mirel Lobby Out", "Mirel Lobby Flycast In", "Mirel Lobby Supermodel Out"};
  const HelperOutcome r = run(fw, {kOwnPath, {}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(added_names(fw), (std::vector<std::string>{"Mirel Lobby In", "Mirel Lobby Flycast Out",
                                                       "Mirel Lobby Supermodel In"}));
  // A second run right after changes nothing.
  fw.added.clear();
  EXPECT_EQ(run(fw, {kOwnPath, {}}).exit_code, 0);
  EXPECT_TRUE(fw.added.empty());
}

TEST(FirewallHelper, FailureAtRuleThreeStopsTheRun) {
  RecordingFirewall fw;
  // The policy is empty, so each rule needs one Add, and the third belongs to the flycast in rule.
  fw.fail("Add", 3, kAccessDenied);
  const HelperOutcome r = run(fw, {kOwnPath, {}});
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err, "Failed to add flycast in rule if not exists: WindowsError(Error { code: "
                   "HRESULT(0x80070005), message: \"System message 0x80070005\" })\n");
  // The two rules added before the failure stay; the run stops without taking them back.
  EXPECT_EQ(added_names(fw), (std::vector<std::string>{"Mirel Lobby In", "Mirel Lobby Out"}));
  EXPECT_EQ(fw.count("Item("), 3); // rules 4 to 6 are not tried
  EXPECT_EQ(fw.leaked(), std::vector<std::string>{});
}

TEST(FirewallHelper, FailureTexts) {
  const std::vector<std::string> texts = {"Failed to add lobby in rule if not exists",
                                          "Failed to add lobby out rule if not exists",
                                          "Failed to add flycast in rule if not exists",
                                          "Failed to add flycast out rule if not exists",
                                          "Failed to add supermodel in rule if not exists",
                                          "Failed to add supermodel out rule if not exists"};
  for (int i = 0; i < 6; ++i) {
    RecordingFirewall fw;
    // Each rule initialises COM twice, so call 2 * i + 1 is the first one of rule i. For i = 2
    // that is the fifth call, after two for each of the two finished rules.
    fw.fail("CoInitializeEx", 2 * i + 1, static_cast<HResult>(0x80010106));
    const HelperOutcome r = run(fw, {kOwnPath, {}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, texts[i] + ": CoInitializeExFailed(\"System message 0x80010106\")\n");
  }
}

TEST(FirewallHelper, ProgramFolder) {
  struct Case {
    std::u16string own;
    std::string lobby; // "" = no parent
    std::string flycast;
  };
  // The folder is split off by Windows rules whatever system the test runs on. A bare drive root
  // and a plain file name have no parent, which ends the run with an error.
  const std::vector<Case> cases = {
      {u"C:\\apply_mirel_firewall_rules.exe", "C:\\mirel-lobby.exe",
       "C:\\emulator\\flycast-mirel\\flycast.exe"},
      {u"C:\\Program Files\\Mirel Lobby\\apply_mirel_firewall_rules.exe",
       "C:\\Program Files\\Mirel Lobby\\mirel-lobby.exe",
       "C:\\Program Files\\Mirel Lobby\\emulator\\flycast-mirel\\flycast.exe"},
      {u"\\\\?\\C:\\apply.exe", "\\\\?\\C:\\mirel-lobby.exe",
       "\\\\?\\C:\\emulator\\flycast-mirel\\flycast.exe"},
      {u"\\\\server\\share\\apply.exe", "\\\\server\\share\\mirel-lobby.exe",
       "\\\\server\\share\\emulator\\flycast-mirel\\flycast.exe"},
      // A character without a Unicode form (an unpaired surrogate) becomes U+FFFD.
      {std::u16string(u"C:\\a") + char16_t(0xD800) + u"b\\apply.exe",
       "C:\\a\xEF\xBF\xBD"
       "b\\mirel-lobby.exe",
       "C:\\a\xEF\xBF\xBD"
       "b\\emulator\\flycast-mirel\\flycast.exe"},
      {u"C:\\", "", ""},
      {u"apply.exe", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lobby);
    RecordingFirewall fw;
    const HelperOutcome r = run(fw, {c.own, {}});
    if (c.lobby.empty()) {
      EXPECT_EQ(r.exit_code, 101);
      EXPECT_EQ(r.err, "unable to find parent\n");
      // The folder is worked out before the firewall is touched, so a missing parent leaves no
      // recorded call.
      EXPECT_TRUE(fw.calls.empty());
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(fw.added.size(), 6u);
    // Rule 0 is lobby in and rule 2 is flycast in; entry 4 of each is its program path.
    EXPECT_EQ(fw.added[0][4], "put_ApplicationName(" + c.lobby + ")");
    EXPECT_EQ(fw.added[2][4], "put_ApplicationName(" + c.flycast + ")");
  }
}

TEST(FirewallHelper, OwnPathNotAvailable) {
  RecordingFirewall fw;
  // The path is empty and the second member holds the reason, which must show up in the error
  // text, not the message about a missing parent.
  const HelperOutcome r = run(fw, {{}, "The parameter is incorrect. (os error 87)"});
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_EQ(r.err, "unable to determine the helper's own path: The parameter is incorrect. (os "
                   "error 87)\n");
  EXPECT_TRUE(fw.calls.empty());
}

} // namespace
} // namespace mirel::firewall
