/*
 * Sorts a path into a state first and hands over a handle only when that state is Open, with one
 * build for POSIX and one for Windows. Callers look at the state before they read, then read in
 * pieces until the end. Error numbers from opening and from reading land in the same field, and
 * the object closes its handle when it is destroyed.
 */
#include "util/regular_file.hpp"

#include <cerrno>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <cstdio>
#include <system_error>
#endif

namespace mirel::util {

#ifndef _WIN32

namespace {

RegularFile::State kind_of(mode_t mode) {
  if (S_ISREG(mode)) return RegularFile::State::Open;
  if (S_ISDIR(mode)) return RegularFile::State::Folder;
  return RegularFile::State::NotRegular;
}

} // namespace

RegularFile RegularFile::open(const std::filesystem::path& path) {
  RegularFile f;
  struct stat st {};
  // stat follows links, so a link to a regular file counts as regular. On failure the state needs
  // no change, because a new object starts as Failed.
  if (::stat(path.c_str(), &st) != 0) {
    f.error_ = errno;
    return f;
  }
  if (f.state_ = kind_of(st.st_mode); f.state_ != State::Open) return f;
  // O_NONBLOCK: should the path have become a FIFO since the stat, the open
  // does not wait for a writer, and the check below refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    f.state_ = State::Failed;
    f.error_ = errno;
    return f;
  }
  // Asks the descriptor and not the path, so type and size belong to the file that was really
  // opened. Until fd_ is set below, the destructor closes nothing, so the early returns from here
  // on have to close fd themselves.
  if (::fstat(fd, &st) != 0) {
    f.state_ = State::Failed;
    f.error_ = errno;
    ::close(fd);
    return f;
  }
  if (f.state_ = kind_of(st.st_mode); f.state_ != State::Open) {
    ::close(fd);
    return f;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  f.fd_ = fd;
  f.size_ = static_cast<std::uint64_t>(st.st_size);
  return f;
}

// The source gives up its descriptor, so its destructor does not close the one now held here.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : state_(other.state_), error_(other.error_), size_(other.size_),
      fd_(std::exchange(other.fd_, -1)) {}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::ptrdiff_t RegularFile::read(void* into, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, n);
    // A count below n is a normal result, so a caller that wants the whole file loops until 0.
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error_ = errno;
    return -1;
  }
}

#else

RegularFile RegularFile::open(const std::filesystem::path& path) {
  RegularFile f;
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec) {
    f.error_ = ec.value();
    return f;
  }
  if (std::filesystem::is_directory(st)) {
    f.state_ = State::Folder;
    return f;
  }
  if (!std::filesystem::is_regular_file(st)) {
    f.state_ = State::NotRegular;
    return f;
  }
  std::FILE* file = ::_wfopen(path.c_str(), L"rb");
  if (!file) {
    f.error_ = errno;
    return f;
  }
  f.size_ = std::filesystem::file_size(path, ec);
  f.state_ = State::Open;
  f.file_ = file;
  return f;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : state_(other.state_), error_(other.error_), size_(other.size_),
      file_(std::exchange(other.file_, nullptr)) {}

RegularFile::~RegularFile() {
  if (file_) std::fclose(static_cast<std::FILE*>(file_));
}

std::ptrdiff_t RegularFile::read(void* into, std::size_t n) {
  auto* file = static_cast<std::FILE*>(file_);
  const std::size_t got = std::fread(into, 1, n, file);
  if (got == 0 && std::ferror(file)) {
    // EIO stands in when errno is 0, so a failed read does not leave an error number that means
    // success.
    error_ = errno ? errno : EIO;
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

#endif

} // namespace mirel::util
