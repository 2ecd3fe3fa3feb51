/*
 * Stores the outcome of a bridge request under a mutex, whichever thread delivers it, and wakes a
 * waiting test. Resolving and rejecting both go through set(), which also counts.
 */
#pragma once
// A responder that records its one answer and lets a test wait for it.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/responder.hpp"

namespace mirel::testing {

class RecordingResponder : public bridge::Responder {
public:
  struct Answer {
    bool ok;
    std::string text; // JSON text when ok, the error string otherwise
  };

  // Returns at once if an answer is already there, and an empty optional if the limit passes
  // first.
  std::optional<Answer> wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return answer_.has_value(); });
    return answer_;
  }
  std::optional<Answer> peek() {
    std::lock_guard lock(mu_);
    return answer_;
  }
  int answers() {
    std::lock_guard lock(mu_);
    return count_;
  }

protected:
  void do_resolve(std::string json_text) override { set({true, std::move(json_text)}); }
  void do_reject(std::string error) override { set({false, std::move(error)}); }

private:
  void set(Answer a) {
    {
      std::lock_guard lock(mu_);
      // A second answer would replace the first, but the count then reads 2, so a test can notice
      // it.
      answer_ = std::move(a);
      ++count_;
    }
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
  int count_ = 0;
};

inline std::shared_ptr<RecordingResponder> make_responder() {
  return std::make_shared<RecordingResponder>();
}

} // namespace mirel::testing
