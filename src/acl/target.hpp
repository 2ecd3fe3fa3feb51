#pragma once
// Target platform of a permission expansion and of the spawn forms.
#include <optional>
#include <string_view>

namespace mirel::acl {

enum class Target { Linux, Windows, Macos };

// The platform this program is built for.
constexpr Target build_target() {
#if defined(_WIN32)
  return Target::Windows;
#elif defined(__APPLE__)
  return Target::Macos;
#else
  return Target::Linux;
#endif
}

// "linux", "windows", "macos" (the catalogue's platform words).
std::optional<Target> parse_target(std::string_view word);

} // namespace mirel::acl
