/*
 * Hashes a byte string or a file's contents and gives the digest as hex text. Both entry points
 * run the hasher through init, update and finalize and share the final conversion to digits. The
 * file version updates once per chunk read and reports open and read errors as an outcome with the
 * system's message.
 */
#include "util/blake3_file.hpp"

#include <cerrno>
#include <system_error>

#include "blake3.h"
#include "util/regular_file.hpp"

namespace mirel::util {
namespace {

std::string finish_hex(blake3_hasher& h) {
  std::uint8_t out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&h, out, BLAKE3_OUT_LEN);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(2 * BLAKE3_OUT_LEN, '0');
  for (size_t i = 0; i < BLAKE3_OUT_LEN; ++i) {
    // High half of the byte first, so 0x3f becomes "3f".
    hex[2 * i] = kDigits[out[i] >> 4];
    hex[2 * i + 1] = kDigits[out[i] & 0x0F];
  }
  return hex;
}

FileHash failure(FileHash::Outcome outcome, int code) {
  return FileHash{outcome, {}, std::system_category().message(code)};
}

} // namespace

std::string blake3_hex(std::string_view bytes) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, bytes.data(), bytes.size());
  return finish_hex(h);
}

FileHash blake3_file(const std::filesystem::path& path, std::span<std::uint8_t> buffer) {
  RegularFile file = RegularFile::open(path);
  switch (file.state()) {
  case RegularFile::State::Open: break;
  case RegularFile::State::Failed: return failure(FileHash::Outcome::OpenFailed, file.os_error());
  case RegularFile::State::Folder:
  case RegularFile::State::NotRegular: return FileHash{FileHash::Outcome::NotRegular, {}, {}};
  }
  blake3_hasher h;
  blake3_hasher_init(&h);
  for (;;) {
    const std::ptrdiff_t n = file.read(buffer.data(), buffer.size());
    // An empty file ends here at once and gets the digest of zero bytes.
    if (n == 0) break;
    if (n < 0) return failure(FileHash::Outcome::ReadFailed, file.os_error());
    blake3_hasher_update(&h, buffer.data(), static_cast<size_t>(n));
  }
  return FileHash{FileHash::Outcome::Hashed, finish_hex(h), {}};
}

} // namespace mirel::util
