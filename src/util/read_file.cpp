#include "util/read_file.hpp"

#include <cerrno>
#include <system_error>

#include "util/unicode.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <fstream>
#include <sstream>
#endif

namespace mirel::util {
namespace {

Err os_error(int code) { return err(std::system_category().message(code)); }

} // namespace

#ifndef _WIN32

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return code == EISDIR ? os_error(code) : err("not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return os_error(code);
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

#else

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return os_error(errno);
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return os_error(errno);
  return s.str();
}

#endif

Result<std::string> read_file_utf8(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (bytes && !is_valid_utf8(*bytes)) return err("stream did not contain valid UTF-8");
  return bytes;
}

} // namespace mirel::util
