/*
 * Runs one HTTP transfer on a detached thread and passes its head and body to callbacks. start
 * launches run, whose transfer hooks call publish_head for the head and on_body for the bytes;
 * finish then records how it ended. Bytes wait in queued_ until read_body asks for them, and
 * deliver_locked pairs the two whichever comes first. mu_ guards the queue, the stored handlers
 * and the end state; handlers are called with it released, so they can call back into the job.
 */
#include "services/http/fetch_job.hpp"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace mirel::services::http {

namespace {

const std::string kCancelled = "Request cancelled";

// Only http and https, whatever the scope says.
bool scheme_allowed(std::string_view url) {
  auto starts = [&](std::string_view p) {
    return url.size() >= p.size() && curl_strnequal(url.data(), p.data(), p.size()) != 0;
  };
  return starts("http://") || starts("https://");
}

} // namespace

FetchJob::FetchJob(FetchRequest request, UrlCheck check)
    : request_(std::move(request)), check_(std::move(check)) {}

FetchJob::~FetchJob() = default;

void FetchJob::start(HeadHandler on_head) {
  {
    std::lock_guard lock(mu_);
    on_head_ = std::move(on_head);
  }
  // The thread's own shared_ptr keeps the job alive until run returns, even when the registry has
  // dropped it. shared_from_this throws unless a shared_ptr already owns the job.
  std::thread([self = shared_from_this()] { self->run(); }).detach();
}

void FetchJob::run() {
  Status result = err(kCancelled);
  // An exception leaving a thread function ends the process, so it becomes the job's error and
  // finish still runs.
  try {
    result = perform();
  } catch (const std::exception& e) {
    result = err(std::string("http fetch failed: ") + e.what());
  }
  finish(std::move(result));
}

Status FetchJob::perform() {
  using End = util::HttpOutcome::End;
  util::HttpTransfer t;
  t.url = request_.url;
  t.method = request_.method;
  t.headers = request_.headers;
  t.body = request_.body;
  t.is_redirect = util::is_fetch_redirect;
  t.max_redirects = kMaxRedirects;
  t.check_hop = [this](const std::string& url, int) -> Status {
    if (!scheme_allowed(url)) return err("url not allowed on the configured scope: " + url);
    return check_(url);
  };
  t.drop_credentials_on_origin_change = true;
  t.connect_timeout = std::chrono::seconds(kConnectTimeoutSeconds);
  t.stall_bytes_per_second = kLowSpeedBytes;
  t.stall_seconds = kLowSpeedSeconds;
  t.on_head = [this](const util::HttpHead& h) {
    publish_head({h.status, h.status_text, h.url, h.headers});
    return Status{};
  };
  t.on_body = [this](std::string_view bytes) {
    return on_body(bytes) ? Status{} : err(kCancelled);
  };
  t.cancelled = [this] { return cancelled(); };
  const util::HttpOutcome out = util::perform_http(t);
  // A cancel can come just as the transfer ends, so the flag outranks out.end: even End::done is
  // then reported as cancelled.
  if (cancelled()) return err(kCancelled);
  switch (out.end) {
  case End::done: return Status{};
  case End::refused: return err(out.text);
  case End::cancelled: return err(kCancelled);
  case End::no_client: return err("http fetch failed: no curl handle");
  case End::too_many_redirects: return err("too many redirects (more than 10)");
  case End::bad_location: return err("http fetch failed: " + out.text);
  default: return err(std::string("http fetch failed: ") + curl_easy_strerror(out.code));
  }
}

void FetchJob::publish_head(ResponseHead head) {
  HeadHandler handler;
  {
    std::lock_guard lock(mu_);
    if (head_done_) return;
    head_done_ = true;
    handler = take_head_handler();
  }
  handler(std::move(head));
}

// The head is answered once; the handler is let go then, since it holds the
// service's registry, which holds this job while its response is open.
FetchJob::HeadHandler FetchJob::take_head_handler() {
  HeadHandler handler = std::move(on_head_);
  on_head_ = nullptr;
  return handler;
}

bool FetchJob::on_body(std::string_view bytes) {
  if (cancelled()) return false;
  std::unique_lock lock(mu_);
  // The page reads slower than the body comes: hold the transfer.
  cv_.wait(lock, [&] { return queued_.size() < kMaxQueuedBody || cancelled(); });
  if (cancelled()) return false;
  // The limit was tested before this append, so one piece may overshoot it: with 1 byte of room
  // left, a 16 KiB piece still goes in whole.
  queued_.append(bytes);
  deliver_locked(lock);
  return true;
}

void FetchJob::finish(Status result) {
  HeadHandler head_handler;
  {
    std::unique_lock lock(mu_);
    finished_ = true;
    if (!result) error_ = result.error();
    if (!head_done_) head_handler = take_head_handler();
    head_done_ = true;
    if (!head_handler) deliver_locked(lock);
  }
  // A transfer that ended well without publishing a head fails the head handler too.
  if (head_handler)
    head_handler(err(result ? std::string("http fetch failed: no response") : result.error()));
}

// Hands queued bytes (or the end, or the error) to a waiting read. Unlocks.
void FetchJob::deliver_locked(std::unique_lock<std::mutex>& lock) {
  if (!pending_read_) return;
  if (queued_.empty() && !finished_) return;
  auto handler = std::move(pending_read_);
  pending_read_ = nullptr;
  Result<BodyChunk> answer = err("");
  // Queued bytes go out before an error. With 1.5 MiB left when the transfer ends well, one read
  // gets 1 MiB with last false and the next 0.5 MiB with last true; an empty body gives one empty
  // last chunk.
  if (error_ && queued_.empty()) {
    answer = err(*error_);
  } else {
    std::size_t n = std::min(queued_.size(), kMaxChunk);
    BodyChunk chunk{queued_.substr(0, n), false};
    queued_.erase(0, n);
    chunk.last = finished_ && !error_ && queued_.empty();
    answer = std::move(chunk);
  }
  // The read may have made room, so a transfer held in on_body is woken. pending_read_ is already
  // empty, which lets the handler ask for the next chunk at once.
  lock.unlock();
  cv_.notify_all();
  handler(std::move(answer));
  lock.lock();
}

void FetchJob::read_body(ChunkHandler on_chunk) {
  std::unique_lock lock(mu_);
  if (pending_read_) {
    lock.unlock();
    on_chunk(err("a body read is already waiting"));
    return;
  }
  pending_read_ = std::move(on_chunk);
  deliver_locked(lock);
}

void FetchJob::cancel() {
  cancelled_ = true;
  ChunkHandler read;
  HeadHandler head_handler;
  {
    // Taking mu_ between setting cancelled_ and notifying keeps on_body from missing the wake-up:
    // it either still has to test the flag or is already waiting.
    std::lock_guard lock(mu_);
    read = std::move(pending_read_);
    pending_read_ = nullptr;
    error_ = kCancelled;
    queued_.clear();
    if (!head_done_) head_handler = take_head_handler();
    head_done_ = true;
  }
  cv_.notify_all();
  if (read) read(err(kCancelled));
  if (head_handler) head_handler(err(kCancelled));
}

} // namespace mirel::services::http
