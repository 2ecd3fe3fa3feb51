#pragma once
// One HTTP request of the page, from its first URL to the end of its body.
// The transfer runs on a thread of its own; every redirect hop's URL passes
// the scope check before it is connected to. The body is streamed: the page
// reads it chunk by chunk while it arrives.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/http_transfer.hpp"
#include "util/result.hpp"

namespace mirel::services::http {

using Headers = util::HttpHeaders;

struct FetchRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body; // raw bytes
};

struct ResponseHead {
  long status = 0;
  std::string status_text;
  std::string url; // after redirects
  Headers headers;
};

struct BodyChunk {
  std::string data; // raw bytes, possibly empty
  bool last = false;
};

// Refuses a URL with its error text; called for the first URL and every hop.
using UrlCheck = std::function<Status(std::string_view url)>;

inline constexpr int kMaxRedirects = 10;
inline constexpr long kConnectTimeoutSeconds = 15;
// Under 1 byte/s for 30 s aborts; there is no total limit, so large bodies
// still download.
inline constexpr long kLowSpeedBytes = 1;
inline constexpr long kLowSpeedSeconds = 30;
// Body bytes held for the page before the transfer waits for it to read.
inline constexpr std::size_t kMaxQueuedBody = 16 * 1024 * 1024;
// Largest chunk one read answers.
inline constexpr std::size_t kMaxChunk = 1024 * 1024;

class FetchJob : public std::enable_shared_from_this<FetchJob> {
public:
  using HeadHandler = std::function<void(Result<ResponseHead>)>;
  using ChunkHandler = std::function<void(Result<BodyChunk>)>;

  FetchJob(FetchRequest request, UrlCheck check);
  ~FetchJob();

  // Starts the transfer thread. `on_head` runs once, on that thread (or on the
  // canceller's), with the final response's head or the failure.
  void start(HeadHandler on_head);
  // Answers the next body chunk: at once when bytes are queued or the body has
  // ended, else from the transfer thread when they come. One read at a time.
  void read_body(ChunkHandler on_chunk);
  // Aborts the transfer; a waiting head or read is answered with an error.
  void cancel();

  bool cancelled() const { return cancelled_.load(); }

private:
  void run();
  Status perform();
  bool on_body(std::string_view bytes); // transfer thread
  void publish_head(ResponseHead head);
  HeadHandler take_head_handler(); // under mu_
  void finish(Status result);
  void deliver_locked(std::unique_lock<std::mutex>& lock);

  FetchRequest request_;
  UrlCheck check_;
  HeadHandler on_head_;
  std::atomic<bool> cancelled_{false};

  std::mutex mu_;
  std::condition_variable cv_;
  bool head_done_ = false;
  std::string queued_;
  bool finished_ = false;
  std::optional<std::string> error_;
  ChunkHandler pending_read_;
};

} // namespace mirel::services::http
