/*
 * Derives three program paths from the helper's own location and ensures an inbound and an
 * outbound UDP allow rule for each. run_firewall_helper checks the path, takes its parent folder
 * and passes the rules from helper_rules one by one to add_rule_if_not_exists. Each failure it
 * detects writes one report to err and ends the run with kHelperFailure.
 */
#include "firewall-helper/helper_run.hpp"

#include <initializer_list>

#include "firewall-helper/rule_names.hpp"
#include "firewall-helper/rule_registration.hpp"
#include "firewall-helper/text16.hpp"
#include "firewall-helper/windows_path.hpp"

namespace mirel::firewall {
namespace {

std::string program_path(const std::string& folder, std::initializer_list<const char*> parts) {
  std::string path = folder;
  for (const char* part : parts)
    windows_push(path, part);
  return path;
}

HelperRule make_rule(std::string_view name, FirewallDirection direction, const std::string& program,
                     const char* failure_text) {
  // The optional fields not set below, such as ports, addresses and profiles, stay absent, so they
  // are not written to the rule object.
  FirewallRule rule;
  rule.name = std::string(name);
  rule.direction = direction;
  rule.enabled = true;
  rule.action = FirewallAction::Allow;
  rule.protocol = FirewallProtocol::Udp;
  rule.application_name = program;
  return HelperRule{std::move(rule), failure_text};
}

} // namespace

std::vector<HelperRule> helper_rules(const std::string& program_folder) {
  const std::string lobby = program_path(program_folder, {"mirel-lobby.exe"});
  const std::string flycast =
      program_path(program_folder, {"emulator", "flycast-mirel", "flycast.exe"});
  const std::string supermodel =
      program_path(program_folder, {"emulator", "supermodel-mirel", "supermodel.exe"});
  // The index ties a name to its program and direction: even entries are In, odd ones Out. A
  // reordering of kMirelRuleNames must be matched here.
  const auto& n = kMirelRuleNames;
  using D = FirewallDirection;
  return {
      make_rule(n[0], D::In, lobby, "Failed to add lobby in rule if not exists"),
      make_rule(n[1], D::Out, lobby, "Failed to add lobby out rule if not exists"),
      make_rule(n[2], D::In, flycast, "Failed to add flycast in rule if not exists"),
      make_rule(n[3], D::Out, flycast, "Failed to add flycast out rule if not exists"),
      make_rule(n[4], D::In, supermodel, "Failed to add supermodel in rule if not exists"),
      make_rule(n[5], D::Out, supermodel, "Failed to add supermodel out rule if not exists"),
  };
}

int run_firewall_helper(FirewallPolicy& api, const OwnPath& own_path, std::ostream& err) {
  // This test comes before the parent folder is taken, because a non-empty os_error means there is
  // no path to work on.
  if (!own_path.os_error.empty()) {
    err << "unable to determine the helper's own path: " << own_path.os_error << '\n';
    return kHelperFailure;
  }
  const auto folder = windows_parent(own_path.path);
  if (!folder) {
    err << "unable to find parent\n";
    return kHelperFailure;
  }
  // Characters without a Unicode form become U+FFFD in the rules' paths.
  for (const HelperRule& r : helper_rules(to_utf8_lossy(*folder))) {
    const auto added = add_rule_if_not_exists(api, r.rule);
    if (!added.ok()) {
      err << r.failure_text << ": " << added.error().debug_text() << '\n';
      // Nothing is rolled back: a failure at the third rule leaves the first two as they are and
      // the last three untried.
      return kHelperFailure;
    }
  }
  return kHelperSuccess;
}

} // namespace mirel::firewall
