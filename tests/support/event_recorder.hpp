#pragma once
// Records the events a service emits (from any thread) and lets a test wait
// for a number of them.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"

namespace mirel::testing {

class EventRecorder {
public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };

  core::EventEmitter emitter() {
    return [this](const std::string& name, const nlohmann::ordered_json& payload) {
      {
        std::lock_guard lock(mu_);
        events_.push_back({name, payload});
      }
      cv_.notify_all();
    };
  }
  // Waits until at least `n` events arrived; answers all of them.
  std::vector<Event> wait_for(std::size_t n,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return events_.size() >= n; });
    return events_;
  }
  std::vector<Event> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

} // namespace mirel::testing
