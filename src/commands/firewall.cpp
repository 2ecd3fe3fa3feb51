// The firewall commands: the check of the six rules and the elevated start of
// the helper that adds them. Both run synchronously on the command thread.
#include "commands/commands.hpp"

#if defined(_WIN32)
#include "commands/firewall_rules.hpp"
#include "firewall-helper/windows/com_firewall_policy.hpp"
#endif

namespace mirel::commands {

#if defined(_WIN32)

Result<bool> verify_windows_firewall_rules() {
  firewall::ComFirewallPolicy policy;
  return verify_firewall_rules(policy);
}

Status apply_windows_firewall_rules(const AppHandle& app) {
  const HelperPathResolver resolve = [&app] { return firewall_helper_path(app); };
  platform::ShellElevatedRunner runner;
  return apply_firewall_rules(*get_platform(), resolve, runner);
}

#else

// The page calls neither command outside Windows.
Result<bool> verify_windows_firewall_rules() {
  return err("Windows Firewall is not available on this platform");
}

Status apply_windows_firewall_rules(const AppHandle&) { return {}; }

#endif

} // namespace mirel::commands
