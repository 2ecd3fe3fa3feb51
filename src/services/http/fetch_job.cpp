#include "services/http/fetch_job.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <thread>

#include "util/curl_easy.hpp"
#include "util/log.hpp"

namespace mirel::services::http {

namespace {

const std::string kCancelled = "Request cancelled";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Only http and https, whatever the scope says.
bool scheme_allowed(std::string_view url) {
  auto starts = [&](std::string_view p) {
    return url.size() >= p.size() && curl_strnequal(url.data(), p.data(), p.size()) != 0;
  };
  return starts("http://") || starts("https://");
}

// "scheme://host:port" of a URL (the port filled in), empty when it does not parse.
std::string origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string out;
  for (auto part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* text = nullptr;
    if (curl_url_get(u.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || !text) return {};
    out += text;
    out += '|';
    curl_free(text);
  }
  return out;
}

// The page's credentials stay with the origin it sent them to: a hop to
// another scheme, host or port goes on without them (as libcurl's own
// redirect following and the browser's fetch do).
void drop_credentials_on_origin_change(Headers& headers, const std::string& from,
                                       const std::string& to) {
  auto a = origin_of(from);
  if (!a.empty() && a == origin_of(to)) return;
  std::erase_if(headers, [](const auto& h) {
    return curl_strequal(h.first.c_str(), "authorization") != 0 ||
           curl_strequal(h.first.c_str(), "cookie") != 0;
  });
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t header_cb(char* data, size_t size, size_t n, void* self) {
  static_cast<FetchJob*>(self)->on_header_line(std::string_view(data, size * n));
  return size * n;
}

size_t write_cb(char* data, size_t size, size_t n, void* self) {
  return static_cast<FetchJob*>(self)->on_body(std::string_view(data, size * n)) ? size * n : 0;
}

int progress_cb(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<FetchJob*>(self)->cancelled() ? 1 : 0;
}

} // namespace

// What one request-response exchange gave (transfer thread only).
struct FetchJob::Hop {
  long status = 0;
  std::string status_text;
  Headers headers;
  bool redirect = false; // decided at the end of the head
  std::string url;
};

FetchJob::FetchJob(FetchRequest request, UrlCheck check)
    : request_(std::move(request)), check_(std::move(check)) {}

FetchJob::~FetchJob() = default;

void FetchJob::start(HeadHandler on_head) {
  on_head_ = std::move(on_head);
  std::thread([self = shared_from_this()] { self->run(); }).detach();
}

void FetchJob::run() {
  Status result = err(kCancelled);
  try {
    result = perform_hops();
  } catch (const std::exception& e) {
    result = err(std::string("http fetch failed: ") + e.what());
  }
  finish(std::move(result));
}

Status FetchJob::perform_hops() {
  std::string url = request_.url, method = request_.method;
  Headers headers = request_.headers;
  std::optional<std::string> body = request_.body;
  for (int hop = 0;; ++hop) {
    if (cancelled()) return err(kCancelled);
    if (!scheme_allowed(url)) return err("url not allowed on the configured scope: " + url);
    if (auto s = check_(url); !s) return s;
    Hop h;
    h.url = url;
    if (auto s = perform_one(url, method, headers, body, h); !s) return s;
    if (!h.redirect) return Status{};
    if (hop == kMaxRedirects) return err("too many redirects (more than 10)");
    // 303, and 301/302 after a POST, go on as GET without a body.
    if (h.status == 303 || ((h.status == 301 || h.status == 302) && method == "POST")) {
      method = "GET";
      body.reset();
    }
    drop_credentials_on_origin_change(headers, url, h.url);
    url = h.url;
  }
}

Status FetchJob::perform_one(const std::string& url, const std::string& method,
                             const Headers& headers, const std::optional<std::string>& body,
                             Hop& hop) {
  util::CurlEasy easy = util::make_curl_easy();
  if (!easy) return err("http fetch failed: no curl handle");
  CURL* c = easy.get();
  curl_slist* list = nullptr;
  for (const auto& [k, v] : headers)
    list = curl_slist_append(list, (k + ": " + v).c_str());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress_cb);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || body) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    }
  }
  hop_ = &hop;
  CURLcode rc = curl_easy_perform(c);
  hop_ = nullptr;
  if (rc == CURLE_OK && hop.redirect) {
    char* next = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
    if (next)
      hop.url = next;
    else
      hop.redirect = false;
  }
  easy.reset();
  curl_slist_free_all(list);
  if (cancelled()) return err(kCancelled);
  if (rc != CURLE_OK) return err(std::string("http fetch failed: ") + curl_easy_strerror(rc));
  if (!hop.redirect) publish_head({hop.status, hop.status_text, url, hop.headers});
  return Status{};
}

void FetchJob::on_header_line(std::string_view line) {
  Hop& h = *hop_;
  if (line.substr(0, 5) == "HTTP/") {
    // A new response head ("HTTP/1.1 200 OK"); 1xx heads come before the real one.
    h.headers.clear();
    auto sp = line.find(' ');
    auto rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
    long code = 0;
    std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(3, rest.size()), code);
    h.status = code;
    h.status_text = rest.size() > 4 ? std::string(trim(rest.substr(4))) : std::string();
    return;
  }
  if (trim(line).empty()) {
    if (h.status / 100 == 1) return;
    bool has_location = false;
    for (const auto& [k, v] : h.headers)
      has_location |= curl_strequal(k.c_str(), "location") != 0;
    h.redirect = is_redirect(h.status) && has_location;
    if (!h.redirect) publish_head({h.status, h.status_text, h.url, h.headers});
    return;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  h.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                         std::string(trim(line.substr(colon + 1))));
}

void FetchJob::publish_head(ResponseHead head) {
  {
    std::lock_guard lock(mu_);
    if (head_done_) return;
    head_done_ = true;
  }
  on_head_(std::move(head));
}

bool FetchJob::on_body(std::string_view bytes) {
  if (cancelled()) return false;
  if (hop_ && hop_->redirect) return true; // a redirect's own body is dropped
  std::unique_lock lock(mu_);
  // The page reads slower than the body comes: hold the transfer.
  cv_.wait(lock, [&] { return queued_.size() < kMaxQueuedBody || cancelled(); });
  if (cancelled()) return false;
  queued_.append(bytes);
  deliver_locked(lock);
  return true;
}

void FetchJob::finish(Status result) {
  bool answer_head = false;
  {
    std::unique_lock lock(mu_);
    finished_ = true;
    if (!result) error_ = result.error();
    answer_head = !head_done_;
    head_done_ = true;
    if (!answer_head) deliver_locked(lock);
  }
  if (answer_head)
    on_head_(err(result ? std::string("http fetch failed: no response") : result.error()));
}

// Hands queued bytes (or the end, or the error) to a waiting read. Unlocks.
void FetchJob::deliver_locked(std::unique_lock<std::mutex>& lock) {
  if (!pending_read_) return;
  if (queued_.empty() && !finished_) return;
  auto handler = std::move(pending_read_);
  pending_read_ = nullptr;
  Result<BodyChunk> answer = err("");
  if (error_ && queued_.empty()) {
    answer = err(*error_);
  } else {
    std::size_t n = std::min(queued_.size(), kMaxChunk);
    BodyChunk chunk{queued_.substr(0, n), false};
    queued_.erase(0, n);
    chunk.last = finished_ && !error_ && queued_.empty();
    answer = std::move(chunk);
  }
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
  bool answer_head = false;
  {
    std::lock_guard lock(mu_);
    read = std::move(pending_read_);
    pending_read_ = nullptr;
    error_ = kCancelled;
    queued_.clear();
    answer_head = !head_done_ && on_head_;
    head_done_ = true;
  }
  cv_.notify_all();
  if (read) read(err(kCancelled));
  if (answer_head) on_head_(err(kCancelled));
}

} // namespace mirel::services::http
