#pragma once
// Names of page-service calls: "plugin:<namespace>|<command>".
#include <optional>
#include <string_view>

namespace mirel::shell {

struct PluginKey {
  std::string_view name_space;
  std::string_view command;
};

inline constexpr std::string_view kPluginPrefix = "plugin:";

constexpr bool is_plugin_call(std::string_view name) {
  return name.substr(0, kPluginPrefix.size()) == kPluginPrefix;
}

// None unless the name has the prefix, a non-empty namespace, one "|" and a
// non-empty command.
std::optional<PluginKey> parse_plugin_key(std::string_view name);

} // namespace mirel::shell
