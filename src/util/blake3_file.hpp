#pragma once
// BLAKE3 digests (default hash mode, 32 bytes) as 64 lower-case hex digits.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace mirel::util {

std::string blake3_hex(std::string_view bytes);

struct FileHash {
  enum class Outcome {
    Hashed,
    OpenFailed, // error holds the OS error text
    ReadFailed, // error holds the OS error text; the digest begun is dropped
    NotRegular, // a folder, FIFO, socket or device: never read (a FIFO would block)
  };
  Outcome outcome = Outcome::Hashed;
  std::string hex; // only for Hashed
  std::string error;
};

// Streams the file through `buffer` (the caller reuses one buffer for many
// files), feeding exactly the bytes of each read into the hasher. Opens
// without blocking and checks that the opened file is a regular one before
// reading.
FileHash blake3_file(const std::filesystem::path& path, std::span<std::uint8_t> buffer);

} // namespace mirel::util
