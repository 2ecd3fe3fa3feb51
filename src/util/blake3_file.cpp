#include "util/blake3_file.hpp"

#include <cerrno>
#include <system_error>

#include "blake3.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <cstdio>
#endif

namespace mirel::util {
namespace {

std::string finish_hex(blake3_hasher& h) {
  std::uint8_t out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&h, out, BLAKE3_OUT_LEN);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(2 * BLAKE3_OUT_LEN, '0');
  for (size_t i = 0; i < BLAKE3_OUT_LEN; ++i) {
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

#ifndef _WIN32

FileHash blake3_file(const std::filesystem::path& path, std::span<std::uint8_t> buffer) {
  // O_NONBLOCK: opening a FIFO that no writer holds would otherwise wait for
  // ever; the type check below then refuses it before any read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failure(FileHash::Outcome::OpenFailed, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileHash{FileHash::Outcome::NotRegular, {}, {}};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  blake3_hasher h;
  blake3_hasher_init(&h);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return failure(FileHash::Outcome::ReadFailed, code);
    }
    blake3_hasher_update(&h, buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return FileHash{FileHash::Outcome::Hashed, finish_hex(h), {}};
}

#else

FileHash blake3_file(const std::filesystem::path& path, std::span<std::uint8_t> buffer) {
  std::FILE* f = ::_wfopen(path.c_str(), L"rb");
  if (!f) return failure(FileHash::Outcome::OpenFailed, errno);
  blake3_hasher h;
  blake3_hasher_init(&h);
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    if (n > 0) blake3_hasher_update(&h, buffer.data(), n);
    if (n < buffer.size()) {
      if (std::ferror(f)) {
        const int code = errno;
        std::fclose(f);
        return failure(FileHash::Outcome::ReadFailed, code);
      }
      break;
    }
  }
  std::fclose(f);
  return FileHash{FileHash::Outcome::Hashed, finish_hex(h), {}};
}

#endif

} // namespace mirel::util
