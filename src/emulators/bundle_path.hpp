#pragma once
// Whether an executable lies inside an emulator bundle folder.
#include <filesystem>

namespace mirel::emulators {

// True when the components of `folder` lead the components of `path` ("\" and
// "/" both separate, repeated separators and "." are ignored, a drive letter
// is compared without case, every other component exactly); `folder` itself
// counts as inside. When that fails, both are compared again in their
// canonical forms (links resolved); a path without one is used as it is.
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder);
// The same with the folder's canonical form already made (`canonical_folder`),
// for a scan that tests many paths against one folder.
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder,
                 const std::filesystem::path& canonical_folder);

// The canonical form of `p` (links resolved), or `p` itself when it has none.
std::filesystem::path canonical_or_same(const std::filesystem::path& p);

// The first step alone, without touching the file system.
bool components_inside(const std::string& path, const std::string& folder);

} // namespace mirel::emulators
