#include "firewall-helper/windows_path.hpp"

namespace mirel::firewall {
namespace {

bool is_sep(char16_t c) { return c == u'\\' || c == u'/'; }

bool is_drive(std::u16string_view p, size_t at) {
  if (p.size() < at + 2 || p[at + 1] != u':') return false;
  const char16_t c = p[at];
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// End of "\\server\share" after `at`: past the server and the share names.
size_t after_server_share(std::u16string_view p, size_t at) {
  size_t i = at;
  for (int part = 0; part < 2; ++part) {
    while (i < p.size() && !is_sep(p[i]))
      ++i;
    if (part == 0 && i < p.size()) ++i;
  }
  return i;
}

// Length of the prefix: a drive ("C:"), a verbatim form ("\\?\C:",
// "\\?\UNC\server\share") or a UNC share ("\\server\share").
size_t prefix_length(std::u16string_view p) {
  if (p.substr(0, 4) == u"\\\\?\\") {
    if (is_drive(p, 4)) return 6;
    if (p.substr(4, 4) == u"UNC\\") return after_server_share(p, 8);
    size_t i = 4; // another verbatim prefix: its first component
    while (i < p.size() && !is_sep(p[i]))
      ++i;
    return i;
  }
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) return after_server_share(p, 2);
  if (is_drive(p, 0)) return 2;
  return 0;
}

} // namespace

std::optional<std::u16string> windows_parent(std::u16string_view path) {
  const size_t prefix = prefix_length(path);
  size_t root_end = prefix;
  while (root_end < path.size() && is_sep(path[root_end]))
    ++root_end;
  size_t end = path.size();
  while (end > root_end && is_sep(path[end - 1]))
    --end;                                  // trailing separators
  if (end == root_end) return std::nullopt; // no component at all
  size_t start = end;
  while (start > root_end && !is_sep(path[start - 1]))
    --start;                                                   // last component
  if (start == root_end && root_end == 0) return std::nullopt; // a bare name
  size_t cut = start;
  while (cut > root_end && is_sep(path[cut - 1]))
    --cut;
  return std::u16string(path.substr(0, cut));
}

void windows_push(std::string& path, std::string_view component) {
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  path += component;
}

} // namespace mirel::firewall
