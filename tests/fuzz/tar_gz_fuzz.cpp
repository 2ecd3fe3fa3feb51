// libFuzzer entry for the update package reader: any bytes as a tar archive,
// and gzip input (the first two bytes 1f 8b) through the file reader as an
// update package arrives. A crash, a sanitizer report or a hang is a fault.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/updater/tar_gz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirel::services::updater;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)parse_tar(bytes);
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
    // An in-memory file: no disk writes per input.
    const int fd = memfd_create("package", 0);
    if (fd < 0) return 0;
    if (write(fd, data, size) == static_cast<ssize_t>(size))
      (void)read_tar_gz("/proc/self/fd/" + std::to_string(fd), 16u << 20);
    close(fd);
  }
  return 0;
}
