#pragma once
// Reading a whole regular file into memory, bounded: the one reader of files
// whose path comes from the page or from the user's folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace mirel::util {

// No file is read into memory beyond this size (bytes).
inline constexpr std::uint64_t kMaxReadBytes = 256ull << 20;

struct ReadFailure {
  enum class Kind {
    Open,       // the path could not be opened
    Read,       // it opened, a read failed (a folder: EISDIR, as reading one reports)
    NotRegular, // a FIFO, socket or device: refused without blocking
    TooLarge,   // over the limit, by its size or while reading it
  };
  Kind kind = Kind::Open;
  std::string text; // "No such file or directory (os error 2)", "not a regular file: {path}",
                    // "file too large: {path} ({size} bytes)"
};

struct ReadOutcome {
  std::string bytes;
  std::optional<ReadFailure> failure;
};

// The file's bytes, or why not. A file whose reported size is over `limit` is
// refused before any read; one that reports less (it grows, or a /proc file
// that reports 0) is refused as soon as a read passes the limit, with the
// count read so far as its size.
ReadOutcome read_file_checked(const std::filesystem::path& path,
                              std::uint64_t limit = kMaxReadBytes);

// As read_file_checked, with the failure's text as the error.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// As read_file_bytes, and the bytes must be valid UTF-8.
Result<std::string> read_file_utf8(const std::filesystem::path& path);

} // namespace mirel::util
