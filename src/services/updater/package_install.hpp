#pragma once
// Installs the files of an unpacked update package over the program's own
// files (Linux form). Each file is staged beside its target and then renamed
// over it, the program file last; a failure before the first rename removes
// what was staged and leaves the install as it was. Worker thread.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "services/updater/tar_gz.hpp"
#include "util/result.hpp"

namespace mirel::services::updater {

// The entry's path relative to the install folder ("" for the archive's own
// "./" folder), or an error for a path that leaves the folder or names what
// an update never replaces: the emulator folders, configuration files,
// saves, replays and settings.
Result<std::string> package_relative_path(std::string_view stored);

Status install_package_files(const std::vector<TarEntry>& entries,
                             const std::filesystem::path& install_dir,
                             const std::string& program_name);

} // namespace mirel::services::updater
