/*
 * Turns path text into components, so that containment is decided part by part and not on raw
 * strings. absolute_parts takes off the leading slash, drive or server and leaves the remainder to
 * split_rest; parts_within compares two such lists. Nothing here touches the file system, so
 * symlinks must be resolved by the caller.
 */
#include "acl/target_path.hpp"

namespace mirel::acl {

namespace {

// Folds ASCII letters only, so names differing in the case of an accented letter stay different.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::optional<PathParts> split_rest(std::string_view rest, bool fold_case, PathParts parts) {
  size_t start = 0;
  while (start <= rest.size()) {
    size_t sep = rest.find('/', start);
    if (sep == std::string_view::npos) sep = rest.size();
    std::string part(rest.substr(start, sep - start));
    start = sep + 1;
    if (part.empty() || part == ".") continue;
    // After a symlink, ".." leads elsewhere than the text suggests, so it is refused, not
    // collapsed. A NUL would end the path early in C file calls.
    if (part == ".." || part.find('\0') != std::string::npos) return std::nullopt;
    parts.push_back(fold_case ? lower(part) : part);
  }
  return parts;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

std::optional<PathParts> absolute_parts(Target target, std::string_view path) {
  if (target != Target::Windows) {
    if (path.empty() || path[0] != '/') return std::nullopt;
    return split_rest(path.substr(1), false, {});
  }
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  std::string_view v = p;
  // Device and verbatim forms ("//?/", "//./") are not plain folders.
  if (v.substr(0, 4) == "//?/" || v.substr(0, 4) == "//./") return std::nullopt;
  // "C:\Games\ROM" gives "c:", "games", "rom". "C:rom" depends on the drive's current folder and
  // ends as nullopt.
  if (v.size() >= 3 && is_letter(v[0]) && v[1] == ':' && v[2] == '/')
    return split_rest(v.substr(3), true, {lower(std::string(v.substr(0, 2)))});
  if (v.substr(0, 2) == "//" && v.size() > 2 && v[2] != '/') {
    const size_t end = v.find('/', 2);
    const std::string server =
        lower(std::string(v.substr(2, end == std::string_view::npos ? v.npos : end - 2)));
    if (end == std::string_view::npos) return PathParts{"//" + server};
    return split_rest(v.substr(end + 1), true, {"//" + server});
  }
  return std::nullopt;
}

// Whole parts are compared: "/roms2/a" is not within "/roms". An empty root, as "/" gives,
// contains every path.
bool parts_within(const PathParts& path, const PathParts& root) {
  if (root.size() > path.size()) return false;
  for (size_t i = 0; i < root.size(); ++i)
    if (path[i] != root[i]) return false;
  return true;
}

// Trailing separators of `root` go first, so "/opt/app/" and "emulator" give "/opt/app/emulator".
std::string join_path(Target target, std::string_view root, std::string_view relative) {
  const char sep = target == Target::Windows ? '\\' : '/';
  std::string out(root);
  while (!out.empty() && (out.back() == '/' || out.back() == '\\'))
    out.pop_back();
  if (!relative.empty()) out.push_back(sep);
  for (char c : relative)
    out.push_back(c == '/' ? sep : c);
  return out;
}

} // namespace mirel::acl
