#pragma once
// Reads a .tar.gz update package into memory: gzip through zlib, then the
// tar blocks (ustar, with GNU long names and pax paths). Only regular files
// and folders are accepted. Any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace mirel::services::updater {

struct TarEntry {
  std::string path; // as stored, "/"-separated
  bool is_dir = false;
  uint32_t mode = 0; // permission bits
  std::string data;
};

// `max_bytes` bounds the unpacked size (a package cannot fill the memory).
Result<std::string> gunzip_file(const std::filesystem::path& file, size_t max_bytes);
Result<std::vector<TarEntry>> parse_tar(std::string_view tar);
Result<std::vector<TarEntry>> read_tar_gz(const std::filesystem::path& file, size_t max_bytes);

} // namespace mirel::services::updater
