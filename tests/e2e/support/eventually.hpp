#pragma once
// Polling for what the real window or a fake does in its own time: `done` is
// asked every 100 ms until it holds or `ms` milliseconds have passed (30 s by
// default, which a loaded machine may need), then once more, so a condition
// met just at the deadline still counts.
//
//   ASSERT_TRUE(eventually([&] { return fs::exists(dir / "argv.json"); }));
#include <chrono>
#include <functional>
#include <thread>

namespace mirel::e2e {

inline bool eventually(const std::function<bool()>& done, int ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

} // namespace mirel::e2e
