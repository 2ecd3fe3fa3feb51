#pragma once
// Opening a path for reading only when it names a regular file: the one open
// sequence of every reader of page-given and local paths. A FIFO, socket or
// device is refused before it is opened (opening a FIFO without a writer
// would block, a device may act on being opened), and the opened file is
// checked again, so a path swapped between the two steps is refused too.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace mirel::util {

class RegularFile {
public:
  enum class State {
    Open,
    Failed,     // os_error() holds the errno of stat or open
    Folder,     // the path names a folder (links followed)
    NotRegular, // a FIFO, socket, device or other special file
  };

  static RegularFile open(const std::filesystem::path& path);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&&) = delete;
  RegularFile(const RegularFile&) = delete;
  ~RegularFile();

  State state() const { return state_; }
  bool is_open() const { return state_ == State::Open; }
  int os_error() const { return error_; }
  // The size the file system reported at opening (0 for many /proc files,
  // which are longer than that).
  std::uint64_t size() const { return size_; }

  // Up to `n` bytes into `into`: the count read, 0 at the end of the file,
  // -1 on failure with os_error() set. Interrupted reads are retried.
  std::ptrdiff_t read(void* into, std::size_t n);

private:
  RegularFile() = default;
  State state_ = State::Failed;
  int error_ = 0;
  std::uint64_t size_ = 0;
#ifdef _WIN32
  void* file_ = nullptr; // std::FILE*
#else
  int fd_ = -1;
#endif
};

} // namespace mirel::util
