/*
 * Replaces a file by filling a temporary one in the same folder and renaming it over the target.
 * On POSIX the order is write, fsync, mode, close, rename, folder sync; a failure up to the rename
 * removes the temporary file and leaves the target as it was. Copying reads the whole source
 * first, then takes the same path.
 */
#include "util/atomic_file.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "util/read_file.hpp"

namespace mirel::util {
namespace fs = std::filesystem;

namespace {

Err os_error(const fs::path& p, int code) {
  return err(p.string() + ": " + std::system_category().message(code));
}

#ifndef _WIN32

mode_t new_file_mode(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  // The mask can only be read by setting it, so the second call puts it back; a mask of 022 gives
  // mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

Status write_all(int fd, std::string_view bytes, const fs::path& tmp) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(tmp, errno);
    }
    // A write may take fewer bytes than asked; the loop goes on with the remainder.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0) return os_error(tmp, errno);
  return {};
}

void sync_folder(const fs::path& folder) {
  // Makes the rename itself durable; a folder that cannot be opened for this
  // changes nothing about the result.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

#endif

} // namespace

#ifndef _WIN32

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  const fs::path folder = target.parent_path();
  std::string tmpl = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  // mkostemp replaces the X's in tmpl itself, so tmp is copied from it afterwards.
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return os_error(target, errno);
  const fs::path tmp = tmpl;
  Status st = write_all(fd, bytes, tmp);
  // mkostemp creates the file as 0600, so the final mode has to be set before the rename exposes
  // it.
  if (st && ::fchmod(fd, new_file_mode(target)) != 0) st = os_error(tmp, errno);
  // The descriptor is closed even after a failure, but an earlier error is the one kept.
  if (::close(fd) != 0 && st) st = os_error(tmp, errno);
  if (st && ::rename(tmp.c_str(), target.c_str()) != 0) st = os_error(target, errno);
  if (!st) {
    ::unlink(tmp.c_str());
    return st;
  }
  sync_folder(folder);
  return {};
}

#else

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
  fs::path tmp = target;
  tmp.replace_filename("." + target.filename().string() + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return os_error(tmp, errno);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      fs::remove(tmp, ignored);
      return os_error(tmp, errno);
    }
  }
  std::error_code ec;
  fs::rename(tmp, target, ec); // MoveFileExW with MOVEFILE_REPLACE_EXISTING
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return err(target.string() + ": " + ec.message());
  }
  return {};
}

#endif

Status copy_file_atomic(const fs::path& source, const fs::path& target) {
  auto content = read_file_bytes(source);
  if (!content) return err(source.string() + ": " + content.error());
  // Only the bytes are copied; the mode follows the target's rules, not the source's.
  return write_file_atomic(target, *content);
}

} // namespace mirel::util
