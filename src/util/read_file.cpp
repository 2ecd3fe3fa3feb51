#include "util/read_file.hpp"

#include <algorithm>
#include <cerrno>

#include "util/os_error.hpp"
#include "util/regular_file.hpp"
#include "util/unicode.hpp"

namespace mirel::util {
namespace {

using Kind = ReadFailure::Kind;

ReadOutcome failed(Kind kind, std::string text) {
  return ReadOutcome{{}, ReadFailure{kind, std::move(text)}};
}

std::string too_large_text(const std::filesystem::path& path, std::uint64_t size) {
  return "file too large: " + path.string() + " (" + std::to_string(size) + " bytes)";
}

} // namespace

ReadOutcome read_file_checked(const std::filesystem::path& path, std::uint64_t limit) {
  RegularFile file = RegularFile::open(path);
  switch (file.state()) {
  case RegularFile::State::Open: break;
  case RegularFile::State::Failed: return failed(Kind::Open, errno_text(file.os_error()));
  case RegularFile::State::Folder: return failed(Kind::Read, errno_text(EISDIR));
  case RegularFile::State::NotRegular:
    return failed(Kind::NotRegular, "not a regular file: " + path.string());
  }
  if (file.size() > limit) return failed(Kind::TooLarge, too_large_text(path, file.size()));

  // Room for the reported size. Once the buffer is full, a small probe read
  // tells the end from more bytes, so a file of its reported size is read
  // without any copy, and one that reports less (it grows, or a /proc file
  // that reports 0) grows the buffer, never beyond the limit. Every read is
  // a multiple of 8 bytes, as /proc/<pid>/pagemap demands.
  constexpr std::size_t kChunk = 64 * 1024;
  const auto max = static_cast<std::size_t>(limit);
  std::string out;
  out.resize(std::min(max, std::max(static_cast<std::size_t>(file.size()), kChunk)));
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      char probe[64];
      const std::ptrdiff_t n = file.read(probe, sizeof probe);
      if (n < 0) return failed(Kind::Read, errno_text(file.os_error()));
      if (n == 0) break;
      const std::size_t total = used + static_cast<std::size_t>(n);
      if (total > max) return failed(Kind::TooLarge, too_large_text(path, total));
      out.resize(std::min(max, std::max(out.size() * 2, total)));
      std::copy_n(probe, n, out.data() + used);
      used = total;
      continue;
    }
    const std::ptrdiff_t n = file.read(out.data() + used, std::min(kChunk, out.size() - used));
    if (n < 0) return failed(Kind::Read, errno_text(file.os_error()));
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  if (out.capacity() - used > kChunk) out.shrink_to_fit(); // a grown buffer's spare half
  return ReadOutcome{std::move(out), std::nullopt};
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  ReadOutcome r = read_file_checked(path);
  if (r.failure) return err(std::move(r.failure->text));
  return std::move(r.bytes);
}

Result<std::string> read_file_utf8(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (bytes && !is_valid_utf8(*bytes)) return err("stream did not contain valid UTF-8");
  return bytes;
}

} // namespace mirel::util
