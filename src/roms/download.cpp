#include "roms/download.hpp"

#include <cctype>
#include <exception>
#include <memory>
#include <optional>

#include <curl/curl.h>

#include "roms/partial_file.hpp"
#include "util/curl_easy.hpp"
#include "util/http_status.hpp"
#include "util/log.hpp"
#include "util/os_error.hpp"
#include "util/unicode.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

using Easy = util::CurlEasy;

// The scheme of an absolute URL in lower case, or the URL parser's message.
Result<std::string> url_scheme(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return err("out of memory");
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> guard(u, curl_url_cleanup);
  if (CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME)) {
    return err(curl_url_strerror(rc));
  }
  char* scheme = nullptr;
  if (CURLUcode rc = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0))
    return err(curl_url_strerror(rc));
  std::string s = scheme;
  curl_free(scheme);
  return s;
}

// `reference` (a Location value) resolved against the URL `base`.
Result<std::string> resolve_reference(const std::string& base, const std::string& reference) {
  CURLU* u = curl_url();
  if (!u) return err("out of memory");
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> guard(u, curl_url_cleanup);
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (!rc) rc = curl_url_set(u, CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME);
  char* out = nullptr;
  if (!rc) rc = curl_url_get(u, CURLUPART_URL, &out, 0);
  if (rc) return err(curl_url_strerror(rc));
  std::string s = out;
  curl_free(out);
  return s;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

// State of one call, shared with libcurl's callbacks on the calling thread.
class Transfer {
public:
  Transfer(const core::AppHandle& app, const std::string& url, const fs::path& dest,
           const std::string& game, const std::string& key)
      : app_(app), url_(url), dest_(dest), game_(game), key_(key) {
    std::string name = dest.filename().string();
    if (util::is_valid_utf8(name)) file_name_ = std::move(name);
  }

  Status run(const DownloadOptions& options);

private:
  enum class Head { none, redirect, bad_status, body };

  static size_t on_header(char* data, size_t size, size_t count, void* self);
  void header_line(std::string_view line);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  bool head_complete();
  bool body_chunk(const char* data, size_t n);
  void emit_progress();
  Status setup(const DownloadOptions& options);
  Err transfer_error(CURLcode rc) const;
  Err transfer_error_text(const std::string& message) const;

  const core::AppHandle& app_;
  const std::string& url_;
  const fs::path& dest_;
  const std::string& game_;
  const std::string& key_;
  std::string file_name_;
  Easy easy_;
  char errbuf_[CURL_ERROR_SIZE] = {};
  Head head_ = Head::none;
  long status_ = 0;
  std::string hop_url_;
  std::string location_; // Location of the current response head, as sent
  std::string redirect_; // the next hop's absolute URL
  std::optional<PartialFile> file_;
  std::string failure_; // set by a callback that stopped the transfer
  uint64_t downloaded_ = 0;
  uint64_t total_ = 0;
  std::chrono::milliseconds progress_interval_{0};
  std::optional<Clock::time_point> last_event_; // when the last event went out
  bool event_pending_ = false;                  // a chunk since then has no event yet
};

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
  const size_t n = size * count;
  auto* t = static_cast<Transfer*>(self);
  // The blank line ends one response head (interim and redirect heads
  // included); like curl, a line may end in a bare LF.
  const bool blank = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
  if (blank) return t->head_complete() ? n : 0;
  t->header_line(std::string_view(data, n));
  return n;
}

void Transfer::header_line(std::string_view line) {
  if (line.rfind("HTTP/", 0) == 0)
    location_.clear();
  else if (starts_with_nocase(line, "location:"))
    location_ = trim(line.substr(9));
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) {
  const size_t n = size * count;
  return static_cast<Transfer*>(self)->body_chunk(data, n) ? n : 0;
}

// Called at the end of each response head; false stops the transfer before
// any body byte is read.
bool Transfer::head_complete() {
  curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status_);
  if (status_ >= 100 && status_ < 200) return true;
  if (status_ >= 300 && status_ < 400 && !location_.empty()) {
    auto next = resolve_reference(hop_url_, location_);
    if (!next) {
      failure_ = "failed to download " + quoted(url_) + ": " + next.error();
      return false;
    }
    redirect_ = std::move(*next);
    head_ = Head::redirect;
    return false;
  }
  if (status_ < 200 || status_ > 299) {
    head_ = Head::bad_status;
    return false;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  total_ = length > 0 ? static_cast<uint64_t>(length) : 0;
  head_ = Head::body;
  auto created = PartialFile::create(dest_);
  if (!created) {
    failure_ = "failed to create " + quoted(dest_.string()) + ": " + created.error();
    return false;
  }
  file_.emplace(std::move(*created));
  return true;
}

bool Transfer::body_chunk(const char* data, size_t n) {
  if (head_ != Head::body || !file_) return false;
  if (Status s = file_->write(data, n); !s) {
    failure_ = "failed to write " + quoted(dest_.string()) + ": " + s.error();
    return false;
  }
  downloaded_ += n;
  const auto now = Clock::now();
  if (last_event_ && now - *last_event_ < progress_interval_) {
    event_pending_ = true;
    return true;
  }
  last_event_ = now;
  emit_progress();
  return true;
}

void Transfer::emit_progress() {
  event_pending_ = false;
  nlohmann::ordered_json payload;
  payload["game"] = game_;
  payload["key"] = key_;
  payload["file"] = file_name_;
  payload["downloaded"] = downloaded_;
  payload["total"] = total_;
  try {
    app_.emit("download-progress", payload);
  } catch (const std::exception&) {
    // An event the page cannot receive does not stop the download.
  }
}

Status Transfer::setup(const DownloadOptions& options) {
  easy_ = util::make_curl_easy();
  if (!easy_) return err("failed to create HTTP client: curl_easy_init failed");
  CURL* c = easy_.get();
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(c, opt, value);
  };
  set(CURLOPT_USERAGENT, kUserAgent);
  set(CURLOPT_ERRORBUFFER, errbuf_);
  // Redirects are followed here, hop by hop, so each hop's scheme is checked.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  set(CURLOPT_WRITEDATA, this);
  // A server that stops sending (before its head or within the body) must not
  // hold the download, and the entry lock with it, for the whole time limit.
  set(CURLOPT_LOW_SPEED_LIMIT, options.stall_bytes_per_second);
  set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_time.count()));
  progress_interval_ = options.progress_interval;
  if (rc != CURLE_OK)
    return err(std::string("failed to create HTTP client: ") + curl_easy_strerror(rc));
  return {};
}

Err Transfer::transfer_error(CURLcode rc) const {
  return transfer_error_text(errbuf_[0] ? std::string(errbuf_) : curl_easy_strerror(rc));
}

Err Transfer::transfer_error_text(const std::string& message) const {
  if (head_ == Head::body) return err("failed to read chunk from " + quoted(url_) + ": " + message);
  return err("failed to download " + quoted(url_) + ": " + message);
}

Status Transfer::run(const DownloadOptions& options) {
  if (Status s = setup(options); !s) return s;
  const auto deadline = Clock::now() + options.time_limit;
  std::string& hop_url = hop_url_;
  hop_url = url_;
  bool after_https = false;
  for (int redirects = 0;; ++redirects) {
    if (Status s = check_url_hop(hop_url, after_https); !s) {
      return err("failed to download " + quoted(url_) + ": " + s.error());
    }
    after_https = after_https || url_scheme(hop_url).value() == "https";
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return transfer_error(CURLE_OPERATION_TIMEDOUT);
    curl_easy_setopt(easy_.get(), CURLOPT_URL, hop_url.c_str());
    curl_easy_setopt(easy_.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    head_ = Head::none;
    errbuf_[0] = '\0';
    CURLcode rc = curl_easy_perform(easy_.get());
    if (!failure_.empty()) return err(failure_);
    if (head_ == Head::redirect) {
      if (redirects + 1 > kMaxRedirects) {
        return err("failed to download " + quoted(url_) + ": too many redirects");
      }
      hop_url = redirect_;
      continue;
    }
    if (head_ == Head::bad_status) {
      return err("download failed for " + quoted(url_) + ": HTTP " +
                 util::http_status_text(status_));
    }
    // libcurl's time-out code stands for both limits; the whole request's
    // limit is the one that ends at the deadline (to the millisecond that the
    // hop's limit was rounded to).
    if (rc == CURLE_OPERATION_TIMEDOUT && Clock::now() + std::chrono::seconds(1) < deadline)
      return transfer_error_text("stalled for " + std::to_string(options.stall_time.count()) + " s");
    if (rc != CURLE_OK) return transfer_error(rc);
    if (head_ != Head::body) return err("failed to download " + quoted(url_) + ": no response");
    if (event_pending_) emit_progress();
    if (Status s = file_->commit(); !s) {
      return err("failed to create " + quoted(dest_.string()) + ": " + s.error());
    }
    return {};
  }
}

} // namespace

Status check_url_hop(const std::string& url, bool after_https) {
  auto scheme = url_scheme(url);
  if (!scheme) return err(scheme.error());
  if (*scheme != "http" && *scheme != "https") return err("unsupported URL scheme");
  if (after_https && *scheme == "http") return err("redirect from https to http refused");
  return {};
}

Status download_to_file(const core::AppHandle& app, const std::string& url,
                        const fs::path& destination, const std::string& game,
                        const std::string& key, const DownloadOptions& options) {
  std::error_code ec;
  if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found && !ec) {
    log::info("skipping " + quoted(key) + " — already exists at " + quoted(destination.string()));
    return {};
  }
  if (destination.has_parent_path()) {
    fs::create_directories(destination.parent_path(), ec);
    if (ec) {
      return err("failed to create directory " + quoted(destination.parent_path().string()) + ": " +
                 util::os_error_text(ec));
    }
  }
  Transfer transfer(app, url, destination, game, key);
  return transfer.run(options);
}

} // namespace mirel::roms
