#include "commands/commands.hpp"

namespace mirel::commands {

Result<bool> verify_windows_firewall_rules() { return not_available("verify_windows_firewall_rules"); }
Status apply_windows_firewall_rules(const AppHandle&) { return not_available("apply_windows_firewall_rules"); }

}  // namespace mirel::commands
