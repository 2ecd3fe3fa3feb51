#pragma once
// Reading a whole regular file into memory.
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace mirel::util {

// The file's bytes, or the OS error text. Anything but a regular file (a
// folder, a FIFO, a device) is refused without blocking.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// As read_file_bytes, and the bytes must be valid UTF-8.
Result<std::string> read_file_utf8(const std::filesystem::path& path);

} // namespace mirel::util
