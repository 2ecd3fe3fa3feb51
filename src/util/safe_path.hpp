#pragma once
// Confinement of the relative destinations that a ROM catalogue names
// (`copy_to`, an extract item's `dst`, a ZIP entry's or download's file name):
// whatever the catalogue or a server says, a file lands inside its base
// folder.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace mirel::util {

// Which catalogue field a destination comes from; the two strip their
// `../data/` and `../Data/` prefixes in opposite order.
enum class DestinationField { CopyTo, ExtractDst };

// The refusal text of a destination that would leave its base folder.
Err unsafe_destination(std::string_view path);

// Refuses ("unsafe destination path '{}'" naming the path) an empty path, an absolute
// path, a drive form ("C:..."), a UNC form, any backslash or NUL, and any
// ".." component. "." and empty components are allowed ("a//./b" is "a/b").
Status check_relative_path(std::string_view relative);

// A single file name: not empty, not "." or "..", no "/", "\" or NUL, no drive
// form.
bool is_plain_file_name(std::string_view name);

// Resolves a catalogue destination: repeated leading `../data/` / `../Data/`
// (a path of at least 8 bytes) and then repeated `../` (at least 3 bytes) are
// removed and the rest joined onto `data_dir`; any other path is joined onto
// `rom_dir`. The rest must pass check_relative_path.
Result<std::filesystem::path> resolve_destination(std::string_view destination,
                                                  DestinationField field,
                                                  const std::filesystem::path& data_dir,
                                                  const std::filesystem::path& rom_dir);

} // namespace mirel::util
