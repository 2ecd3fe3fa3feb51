#pragma once
// Absolute paths as text in a target platform's form, split into components
// for containment tests: "/" on Linux and macOS; on Windows "\" and "/" both
// separate, a drive ("c:") or UNC ("//server") leads, and names compare
// case-insensitively. ".." anywhere is refused; "." and empty parts drop out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl/target.hpp"

namespace mirel::acl {

using PathParts = std::vector<std::string>;

std::optional<PathParts> absolute_parts(Target target, std::string_view path);

// `path` equals `root` or lies below it.
bool parts_within(const PathParts& path, const PathParts& root);

// `root` joined with "/"-separated relative components.
std::string join_path(Target target, std::string_view root, std::string_view relative);

} // namespace mirel::acl
