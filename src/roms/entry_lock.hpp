#pragma once
// One process-wide lock per catalogue entry key. An install holds its key's
// lock while it checks what is on disk and writes, so two `download_rom` tasks
// that reach the same entry (a BIOS two games need) never write it at once:
// the second waits and then finds the files in place.
#include <string>

namespace mirel::roms {

class EntryLock {
public:
  // Blocks the calling thread until no other holder of `key` is left.
  explicit EntryLock(const std::string& key);
  ~EntryLock();
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;

private:
  std::string key_;
};

} // namespace mirel::roms
