/*
 * Collects writes in a locked temporary file and moves it to the destination in one rename. create
 * sweeps leftovers, then makes and locks a new file; the caller writes and commits, and
 * destruction without a commit discards it. fd_ carries the state: it is -1 once the object has
 * committed, discarded or been moved from, and otherwise the object owns the file and its lock.
 */
#include "roms/partial_file.hpp"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/os_error.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;

// Its length, 5, is passed to mkostemps in create; the two must change together.
constexpr const char* kSuffix = ".part";

// True while `path` still names the file open as `fd`.
bool names_same_file(int fd, const fs::path& path) {
  struct stat a {
  }, b{};
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

} // namespace

Result<PartialFile> PartialFile::create(const fs::path& destination) {
  const fs::path dir = destination.parent_path() / kPartialDirName;
  sweep_stale_partials(destination.parent_path());
  std::error_code ec;
  fs::create_directory(dir, ec);
  if (ec) return err(util::os_error_text(ec));
  // A sweep of another call may take the fresh file between its creation and
  // the lock; then a new one is made.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = (dir / ("XXXXXX" + std::string(kSuffix))).string();
    // Replaces the X characters inside name itself, so name holds the real path afterwards.
    int fd = ::mkostemps(name.data(), 5, O_CLOEXEC);
    if (fd < 0) return err(util::errno_text(errno));
    // The lock may have been waited for while a sweep held it and unlinked the file, so the name
    // is checked again once it is held.
    if (::flock(fd, LOCK_EX) == 0 && names_same_file(fd, name)) {
      return PartialFile(fd, name, destination);
    }
    ::close(fd);
  }
  return err(util::errno_text(EAGAIN));
}

PartialFile::PartialFile(int fd, fs::path temp, fs::path destination)
    : fd_(fd), temp_(std::move(temp)), destination_(std::move(destination)) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(other.fd_), temp_(std::move(other.temp_)), destination_(std::move(other.destination_)) {
  // Otherwise the destructor of other would unlink and close the file that now belongs to this
  // object.
  other.fd_ = -1;
}

PartialFile::~PartialFile() { discard(); }

void PartialFile::discard() {
  if (fd_ < 0) return;
  ::unlink(temp_.c_str());
  ::close(fd_);
  fd_ = -1;
}

Status PartialFile::write(const char* data, size_t size) {
  while (size > 0) {
    // May take fewer bytes than asked: if 4096 of 10000 are written, the loop goes on with the
    // remaining 5904.
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(util::errno_text(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Status PartialFile::commit() {
  // Renamed while the lock is held, so a sweep never takes a finished file.
  if (::rename(temp_.c_str(), destination_.c_str()) != 0) {
    // Saved first, since the unlink and close in discard may overwrite errno.
    int e = errno;
    discard();
    return err(util::errno_text(e));
  }
  ::close(fd_);
  fd_ = -1;
  return {};
}

void sweep_stale_partials(const fs::path& folder) {
  std::error_code ec;
  // A missing hidden folder sets ec, so the loop body does not run.
  for (fs::directory_iterator it(folder / kPartialDirName, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path path = it->path();
    // O_NOFOLLOW makes symbolic links fail to open, and O_NONBLOCK keeps a FIFO from blocking the
    // sweep.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    // LOCK_NB skips a file whose writer is still at work instead of waiting for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && names_same_file(fd, path)) ::unlink(path.c_str());
    ::close(fd);
  }
}

} // namespace mirel::roms
