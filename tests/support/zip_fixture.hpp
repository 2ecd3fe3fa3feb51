#pragma once
// Builds small ZIP archives for tests with libzip: named entries with their
// contents (a name ending in "/" is a folder entry), deflate-compressed.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

namespace mirel::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

inline void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
  std::filesystem::create_directories(path.parent_path());
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!z) std::abort();
  for (const auto& [name, content] : entries) {
    if (name.ends_with('/')) {
      if (zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) std::abort();
      continue;
    }
    // libzip reads the buffer at zip_close; it owns a copy.
    void* copy = std::malloc(content.size() + 1);
    std::copy(content.begin(), content.end(), static_cast<char*>(copy));
    zip_source_t* src = zip_source_buffer(z, copy, content.size(), 1);
    if (!src) std::abort();
    const zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) std::abort();
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(z) != 0) std::abort();
}

// The bytes of such an archive, for serving it over HTTP.
inline std::string zip_bytes(const std::filesystem::path& scratch, const ZipEntries& entries) {
  write_zip(scratch, entries);
  std::ifstream in(scratch, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(scratch);
  return bytes;
}

} // namespace mirel::testing
