#pragma once
// Replacing a file so that a reader (or a crash) sees either the old content or
// the new one, never a part: the bytes go to a hidden temporary file in the
// same folder, are flushed to disk, and the temporary file is renamed over the
// target. The folder must exist.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace mirel::util {

// Error text: "{path}: {OS error text}". An existing target keeps its
// permission bits; a new one gets 0666 minus the umask.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// Copies `source` (read through read_file_bytes: a regular file within its
// limit) to `target` through write_file_atomic.
Status copy_file_atomic(const std::filesystem::path& source, const std::filesystem::path& target);

} // namespace mirel::util
