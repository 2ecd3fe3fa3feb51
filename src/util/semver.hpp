#pragma once
// Semantic versions (semver.org 2.0.0): parsing and precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::util {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;   // dot-separated pre-release identifiers
  std::vector<std::string> build; // build metadata; ignored for precedence

  std::string to_string() const;
};

// Strict parse: no leading "v", no leading zeros in numeric parts.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence order; build metadata does not count.
std::strong_ordering compare(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }
inline bool same_precedence(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }

} // namespace mirel::util
