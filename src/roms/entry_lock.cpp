#include "roms/entry_lock.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

namespace mirel::roms {
namespace {

struct Slot {
  int users = 0; // the holder and the threads waiting for the key
  bool held = false;
};

// A key's slot lives only while someone holds or waits for it.
struct Table {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, Slot> slots;
};

Table& table() {
  static Table* t = new Table; // never destroyed: tasks may still run at exit
  return *t;
}

} // namespace

EntryLock::EntryLock(const std::string& key) : key_(key) {
  Table& t = table();
  std::unique_lock lock(t.mu);
  Slot& slot = t.slots[key_]; // map nodes stay put while others are added
  ++slot.users;
  t.cv.wait(lock, [&] { return !slot.held; });
  slot.held = true;
}

EntryLock::~EntryLock() {
  Table& t = table();
  {
    std::lock_guard lock(t.mu);
    auto it = t.slots.find(key_);
    it->second.held = false;
    if (--it->second.users == 0) t.slots.erase(it);
  }
  t.cv.notify_all();
}

} // namespace mirel::roms
