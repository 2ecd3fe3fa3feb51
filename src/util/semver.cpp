/*
 * Reads version text into numbers and identifier lists, ranks two such values and writes them back
 * as text. Parsing peels the text from the right, first build metadata, then pre-release, then the
 * three numbers, and one bad piece rejects the whole. The ranking leans on what parsing
 * guarantees, above all that numeric identifiers carry no leading zeros.
 */
#include "util/semver.hpp"

#include <charconv>

namespace mirel::util {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool parse_number(std::string_view s, uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // from_chars reports an error above 18446744073709551615, so an oversized number is refused and
  // does not wrap.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool valid_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and the callers' checks can refuse the
// empty one.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    out.push_back(
        s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return out;
}

} // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The "+" has to be cut first, since build metadata may contain "-": "1.0.0+a-b" has no
  // pre-release part.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    for (auto id : split(core.substr(plus + 1), '.')) {
      if (!valid_identifier(id)) return std::nullopt;
      v.build.emplace_back(id);
    }
    core = core.substr(0, plus);
  }
  // Only the first "-" separates; later ones belong to the identifiers, so "1.0.0-x-y" has the
  // single identifier "x-y".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    for (auto id : split(core.substr(dash + 1), '.')) {
      if (!valid_identifier(id)) return std::nullopt;
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre.emplace_back(id);
    }
    core = core.substr(0, dash);
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  if (!parse_number(parts[0], v.major) || !parse_number(parts[1], v.minor) ||
      !parse_number(parts[2], v.patch))
    return std::nullopt;
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without pre-release identifiers ranks above one with them.
  if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
  if (a.pre.empty()) return std::strong_ordering::greater;
  if (b.pre.empty()) return std::strong_ordering::less;
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Without leading zeros the longer digit string is the larger number, and equal lengths
      // compare as text. So "9" ranks below "10", and identifiers too long for 64 bits still
      // compare correctly.
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier ranks below one with letters or hyphens: "1.0.0-1" comes before
      // "1.0.0-a".
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // All shared identifiers tie here, so the longer list ranks higher: "1.0.0-alpha" comes before
  // "1.0.0-alpha.1".
  return a.pre.size() <=> b.pre.size();
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre.size(); ++i)
    s += (i ? "." : "-") + pre[i];
  for (size_t i = 0; i < build.size(); ++i)
    s += (i ? "." : "+") + build[i];
  return s;
}

} // namespace mirel::util
