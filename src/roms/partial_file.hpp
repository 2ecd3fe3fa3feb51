#pragma once
// A file that is written under a temporary name in the hidden folder
// ".mirel-partial" beside its destination and renamed into place only when it
// is complete, so a failed or killed write never leaves a file at the
// destination (an existing destination counts as installed). The writer holds
// an exclusive lock on its temporary file; a sweep removes only temporary
// files that no writer (of any process) holds.
#include <cstddef>
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace mirel::roms {

inline constexpr const char* kPartialDirName = ".mirel-partial";

class PartialFile {
public:
  // Creates the temporary file for `destination` (whose parent folder must
  // exist). The error text is the file system's message.
  static Result<PartialFile> create(const std::filesystem::path& destination);

  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&&) = delete;
  PartialFile(const PartialFile&) = delete;
  ~PartialFile(); // removes the temporary file unless it was committed

  // Appends all of `size` bytes; the error text is the file system's message.
  Status write(const char* data, size_t size);
  // Closes the file and renames it onto the destination (replacing what is there).
  Status commit();

  const std::filesystem::path& temp_path() const { return temp_; }

private:
  PartialFile(int fd, std::filesystem::path temp, std::filesystem::path destination);
  void discard();

  int fd_ = -1;
  std::filesystem::path temp_;
  std::filesystem::path destination_;
};

// Removes the temporary files of `folder`'s hidden folder that no writer holds
// (left behind by a killed or crashed process). Errors are ignored.
void sweep_stale_partials(const std::filesystem::path& folder);

} // namespace mirel::roms
