#include "acl/launch_args.hpp"

namespace mirel::acl {

namespace {

constexpr std::string_view kReplayPrefixes[] = {"mirel:ReplayFilename=", "-replay-file="};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == ':' || c == '=' || c == '/' || c == '-';
}

}  // namespace

std::string filter_token(std::string_view token) {
  const std::string_view t = trim(token);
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
  const std::string_view t = trim(arg);
  const std::string_view prefix = replay_prefix(t);
  if (prefix.empty()) return filter_token(t);
  const std::string_view path = t.substr(prefix.size());
  if (path.empty() || path.find('\0') != std::string_view::npos) return {};
  return std::string(t);
}

}  // namespace mirel::acl
