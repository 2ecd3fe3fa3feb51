#pragma once
// The logic of the two firewall commands over their seams, so it runs in
// tests on any platform: the rule check over the COM-like firewall policy,
// the helper start over the elevated runner.
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/app_handle.hpp"
#include "firewall-helper/firewall_policy.hpp"
#include "platform/elevated_runner.hpp"
#include "util/result.hpp"

namespace mirel::commands {

inline constexpr std::string_view kFirewallHelperFile = "apply_mirel_firewall_rules.exe";

// Looks the six rule names up in order, all six even after an absent one;
// the first failed look-up rejects with its text and ends the check.
Result<bool> verify_firewall_rules(firewall::FirewallPolicy& policy);

// The helper's path in the resource folder, or the path service's error text.
using HelperPathResolver = std::function<Result<std::filesystem::path>()>;

// The program's own resolver: apply_mirel_firewall_rules.exe in the resource
// folder, or the text of why that folder is unknown. The path is not checked
// for a file: a missing helper only fails to start.
Result<std::filesystem::path> firewall_helper_path(const core::AppHandle& app);

// Starts the helper elevated on "windows" and waits for it; answers null
// whatever its exit code (a failure is logged as a Warn line). Rejects only
// when the helper's path cannot be resolved.
Status apply_firewall_rules(std::string_view platform_name, const HelperPathResolver& resolve,
                            platform::ElevatedRunner& runner);

} // namespace mirel::commands
