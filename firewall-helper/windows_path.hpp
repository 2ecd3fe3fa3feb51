#pragma once
// Windows path text handled portably, so the helper's path rules run in
// tests on any platform.
#include <optional>
#include <string>
#include <string_view>

namespace mirel::firewall {

// The folder part of a path: everything before its last component, keeping a
// root separator ("C:\x\a.exe" -> "C:\x", "C:\a.exe" -> "C:\"). None when the
// path has no component before it ("C:\", "a.exe", "").
std::optional<std::u16string> windows_parent(std::u16string_view path);

// Appends one component, with "\" before it unless the text already ends
// with "\" or "/".
void windows_push(std::string& path, std::string_view component);

} // namespace mirel::firewall
