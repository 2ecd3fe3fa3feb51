#pragma once
// Takes one file out of a downloaded ZIP archive for the catalogue entry
// installer. Synchronous file work on the thread of the calling task.
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace mirel::roms {

// Finds the archive entry for `src`: the entry named exactly so; else, when
// `src` holds a backslash, the same name with "/" separators; else the one
// file (at any depth) below `src`'s folder. The content is written to
// `destination`, or beside it under the found entry's own file name when that
// differs from `src`'s and is a plain file name. The file appears at its place
// only when it is complete. Entry names never become paths of their own.
Status extract_zip_entry(const std::filesystem::path& zip_path, const std::string& src,
                         const std::filesystem::path& destination);

} // namespace mirel::roms
