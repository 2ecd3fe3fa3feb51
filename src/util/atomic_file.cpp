#include "util/atomic_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mirel::util {
namespace fs = std::filesystem;
namespace {

Err os_error(const std::string& what, int code) {
  return err(what + ": " + std::strerror(code) + " (os error " + std::to_string(code) + ")");
}

}  // namespace

Status write_file_atomically(const fs::path& target, std::string_view data) {
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  fs::path tmp_pattern = target;
  tmp_pattern += ".tmp-XXXXXX";
  std::string tmp = tmp_pattern.string();
  int fd = mkstemp(tmp.data());
  if (fd < 0) return os_error("failed to create " + tmp, errno);
  // Keep the target's permission bits when it exists (mkstemp makes 0600).
  struct stat st{};
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  fchmod(fd, mode);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return os_error("failed to write " + target.string(), e);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return os_error("failed to write " + target.string(), e);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return os_error("failed to replace " + target.string(), e);
  }
  return {};
}

}  // namespace mirel::util
