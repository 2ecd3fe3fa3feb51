/*
 * Decides whether a path lies inside a folder by comparing whole components rather than raw text.
 * The written forms are compared first, which costs no file system access; only when they do not
 * match are the canonical forms tried, to see through links.
 */
#include "emulators/bundle_path.hpp"

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::emulators {
namespace {

namespace fs = std::filesystem;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The components of a path; a leading separator is kept as the component "/"
// so that an absolute path never matches a relative one.
std::vector<std::string_view> components(std::string_view p) {
  // The views point into the caller's text, which must outlive the result.
  std::vector<std::string_view> out;
  if (!p.empty() && is_separator(p.front())) out.emplace_back("/");
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && is_separator(p[i]))
      ++i;
    size_t end = i;
    while (end < p.size() && !is_separator(p[end]))
      ++end;
    // "C:\emu//.\run.exe" yields "C:", "emu" and "run.exe".
    std::string_view part = p.substr(i, end - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = end;
  }
  return out;
}

bool is_drive(std::string_view c) {
  // The cast matters: isalpha is undefined for a negative char, which a non-ASCII byte can be.
  return c.size() == 2 && std::isalpha(static_cast<unsigned char>(c[0])) && c[1] == ':';
}

// Only the first component can be a drive, so "c:" equals "C:" there and nowhere else.
bool same_component(std::string_view a, std::string_view b, bool first) {
  if (first && is_drive(a) && is_drive(b)) {
    return std::tolower(static_cast<unsigned char>(a[0])) ==
           std::tolower(static_cast<unsigned char>(b[0]));
  }
  return a == b;
}

} // namespace

fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  // canonical fails for a path that does not exist, for example; the given form then still takes
  // part in the comparison.
  return ec ? p : c;
}

bool components_inside(const std::string& path, const std::string& folder) {
  const auto p = components(path);
  const auto f = components(folder);
  // Without the empty check, a folder with no components would contain every path, as the loop
  // would find nothing to refuse.
  if (f.empty() || f.size() > p.size()) return false;
  for (size_t i = 0; i < f.size(); ++i) {
    // Whole components must match, so "/a/bundle2/x" is not inside "/a/bundle".
    if (!same_component(p[i], f[i], i == 0)) return false;
  }
  return true;
}

bool path_inside(const fs::path& path, const fs::path& folder) {
  if (components_inside(path.string(), folder.string())) return true;
  return components_inside(canonical_or_same(path).string(), canonical_or_same(folder).string());
}

bool path_inside(const fs::path& path, const fs::path& folder, const fs::path& canonical_folder) {
  if (components_inside(path.string(), folder.string())) return true;
  return components_inside(canonical_or_same(path).string(), canonical_folder.string());
}

} // namespace mirel::emulators
