/*
 * Checks whether the firewall rules are in place and starts the elevated helper that adds them.
 * The policy, the path resolver and the runner all come in as parameters, so neither function
 * picks its own backend. The two share no state: applying does not look the rules up afterwards.
 */
#include "commands/firewall_rules.hpp"

#include "firewall-helper/rule_lookup.hpp"
#include "firewall-helper/rule_names.hpp"
#include "util/log.hpp"

namespace mirel::commands {

Result<bool> verify_firewall_rules(firewall::FirewallPolicy& policy) {
  bool all_present = true;
  for (const std::string_view name : firewall::kMirelRuleNames) {
    const auto present = firewall::firewall_rule_exists(policy, name);
    if (!present.ok()) return err(present.error().display_text());
    all_present = all_present && present.value();
  }
  return all_present;
}

Result<std::filesystem::path> firewall_helper_path(const core::AppHandle& app) {
  auto resource = core::resource_folder(app);
  if (!resource) return err(resource.error());
  return *resource / kFirewallHelperFile;
}

Status apply_firewall_rules(std::string_view platform_name, const HelperPathResolver& resolve,
                            platform::ElevatedRunner& runner) {
  // Leaves before the resolver is called, so an unknown resource folder cannot make the command
  // fail on other platforms.
  if (platform_name != "windows") return {};
  const auto helper = resolve();
  if (!helper) return err("failed to find apply_mirel_firewall_rules: " + helper.error());
  const int exit_code = runner.run_elevated_and_wait(*helper, {}, false);
  // The page learns whether the rules are in place from its next check only;
  // the log keeps a failed run visible.
  if (exit_code != 0)
    log::warn("apply_mirel_firewall_rules failed with exit code " + std::to_string(exit_code));
  return {};
}

} // namespace mirel::commands
