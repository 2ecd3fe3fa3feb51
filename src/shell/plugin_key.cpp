/*
 * Splits a call name at its bar; the returned views point into the caller's text, which must
 * outlive them.
 */
#include "shell/plugin_key.hpp"

namespace mirel::shell {

std::optional<PluginKey> parse_plugin_key(std::string_view name) {
  if (!is_plugin_call(name)) return std::nullopt;
  const std::string_view rest = name.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  // For "plugin:a|b" the rest is "a|b" and bar is 1.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  const std::string_view command = rest.substr(bar + 1);
  if (command.find('|') != std::string_view::npos) return std::nullopt;
  return PluginKey{rest.substr(0, bar), command};
}

} // namespace mirel::shell
