#pragma once
// Whole-file writes that never leave a half-written file behind: the data go
// to a temporary file in the same folder, are flushed to disk, and the
// temporary file is renamed over the target.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace mirel::util {

// Creates missing parent folders. On failure the target keeps its old content
// and no temporary file is left. The error text is the OS message with its code.
Status write_file_atomically(const std::filesystem::path& target, std::string_view data);

}  // namespace mirel::util
