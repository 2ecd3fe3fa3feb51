/*
 * Trims one launch argument and either keeps it whole as a replay argument or passes it only if
 * its characters are all plain. A rejected argument comes back as the empty string, the same
 * answer as for blank input.
 */
#include "acl/launch_args.hpp"

#include "util/white_space.hpp"

namespace mirel::acl {

namespace {

constexpr std::string_view kReplayPrefixes[] = {"mirel:ReplayFilename=", "-replay-file="};

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == ':' || c == '=' || c == '/' || c == '-';
}

} // namespace

std::string filter_token(std::string_view token) {
  const std::string_view t = util::trim_white_space(token);
  for (char c : t)
    if (!token_char(c)) return {};
  return std::string(t);
}

std::string_view replay_prefix(std::string_view arg) {
  for (std::string_view p : kReplayPrefixes)
    if (arg.substr(0, p.size()) == p) return p;
  return {};
}

std::string filter_launch_arg(std::string_view arg) {
  const std::string_view t = util::trim_white_space(arg);
  const std::string_view prefix = replay_prefix(t);
  if (prefix.empty()) return filter_token(t);
  const std::string_view path = t.substr(prefix.size());
  // The path may hold characters that filter_token refuses: "-replay-file=/a b" is kept despite
  // its space.
  if (path.empty() || path.find('\0') != std::string_view::npos) return {};
  return std::string(t);
}

} // namespace mirel::acl
