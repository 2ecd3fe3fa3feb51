/*
 * Runs a transfer as a loop of single exchanges. perform_http makes a new Hop, with its own
 * libcurl handle, for each URL; the hop's callbacks gather the response head and decide at its
 * blank line whether to stop for a redirect, refuse, or let the body through. A callback can only
 * tell libcurl to abort, so it leaves the reason in the hop, and the loop reads that before
 * libcurl's result code. The byte count and progress state live in the loop and are shared by
 * reference with each hop.
 */
#include "util/http_transfer.hpp"

#include <algorithm>
#include <charconv>
#include <memory>

#include "util/curl_easy.hpp"

namespace mirel::util {
namespace {

using Clock = std::chrono::steady_clock;
using End = HttpOutcome::End;

// libcurl's receive buffer. Its default of 16 KiB costs a write callback, a
// file write and a progress check per 16 KiB; the curl tool reads 100 KiB at
// a time, and a larger buffer keeps a gigabyte download level with it.
constexpr long kReceiveBuffer = 512 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  // Line ends are cut only at the back, because libcurl hands over header lines with their
  // terminator.
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

Url new_url() { return Url(curl_url(), curl_url_cleanup); }

// Takes over a string libcurl allocated: copies it, then frees it with curl_free. Null gives an
// empty string.
std::string take_text(char* text) {
  std::string s = text ? text : "";
  curl_free(text);
  return s;
}

// `reference` (a Location value) resolved against the URL `base`.
Result<std::string> resolve_reference(const std::string& base, const std::string& reference) {
  Url u = new_url();
  if (!u) return err("out of memory");
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (!rc) rc = curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME);
  char* out = nullptr;
  if (!rc) rc = curl_url_get(u.get(), CURLUPART_URL, &out, 0);
  if (rc) return err(curl_url_strerror(rc));
  return take_text(out);
}

// "scheme|host|port|" of a URL (the port filled in), empty when it does not parse.
std::string origin_of(const std::string& url) {
  Url u = new_url();
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string out;
  for (auto part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* text = nullptr;
    if (curl_url_get(u.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || !text) return {};
    out += take_text(text);
    out += '|';
  }
  return out;
}

// The page's credentials stay with the origin it sent them to: a hop to
// another scheme, host or port goes on without them (as libcurl's own
// redirect following and the browser's fetch do).
void drop_credentials_on_origin_change(HttpHeaders& headers, const std::string& from,
                                       const std::string& to) {
  auto a = origin_of(from);
  // Two URLs that do not parse would both give an empty origin; the first test keeps them from
  // counting as equal, so the credentials are dropped in doubt.
  if (!a.empty() && a == origin_of(to)) return;
  std::erase_if(headers, [](const auto& h) {
    return curl_strequal(h.first.c_str(), "authorization") != 0 ||
           curl_strequal(h.first.c_str(), "cookie") != 0;
  });
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// One request-response exchange; its callbacks run inside curl_easy_perform.
class Hop {
public:
  // The references point at locals of perform_http, which outlive the hop. The progress state and
  // byte count therefore carry on from one hop to the next.
  Hop(const HttpTransfer& t, const std::string& url, uint64_t& received,
      std::optional<Clock::time_point>& last_progress, bool& progress_pending)
      : t_(t), url_(url), received_(received), last_progress_(last_progress),
        progress_pending_(progress_pending) {}

  CURLcode perform(const std::string& method, const HttpHeaders& headers,
                   const std::optional<std::string>& body, std::optional<long> timeout_ms);

  CURL* easy() const { return easy_.get(); }
  const char* error_buffer() const { return errbuf_; }
  std::optional<HttpOutcome>& stop() { return stop_; }
  const std::optional<std::string>& redirect() const { return redirect_; }
  long status() const { return head_.status; }
  bool head_accepted() const { return head_accepted_; }
  Status accept_head();

private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_write(char* data, size_t size, size_t count, void* self);
  static int on_xfer(void* self, curl_off_t, curl_off_t now, curl_off_t, curl_off_t);
  bool header_line(std::string_view line);
  bool head_complete();
  bool body(std::string_view bytes);
  // Records why a callback is about to abort. perform_http returns this outcome instead of the
  // generic error libcurl reports for an aborted transfer.
  void refuse(End end, std::string text = {}) {
    HttpOutcome o;
    o.end = end;
    o.text = std::move(text);
    stop_ = std::move(o);
  }

  const HttpTransfer& t_;
  const std::string& url_;
  uint64_t& received_;
  std::optional<Clock::time_point>& last_progress_;
  bool& progress_pending_;
  Slist request_headers_; // used by the handle, so it outlives it
  CurlEasy easy_;
  char errbuf_[CURL_ERROR_SIZE] = {};
  HttpHead head_;
  std::optional<std::string> redirect_;
  bool head_accepted_ = false;
  std::optional<HttpOutcome> stop_; // set by a callback that ended the transfer
  // Byte count at the last change seen by on_xfer, and the time of that change; together they
  // measure the idle limit.
  curl_off_t idle_count_ = 0;
  Clock::time_point idle_since_ = Clock::now();
};

size_t Hop::on_header(char* data, size_t size, size_t count, void* self) {
  // libcurl takes a return value other than the number of bytes offered as an order to abort, so 0
  // stops the transfer.
  const size_t n = size * count;
  return static_cast<Hop*>(self)->header_line(std::string_view(data, n)) ? n : 0;
}

bool Hop::header_line(std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    // A new response head ("HTTP/1.1 200 OK"); 1xx heads come before the real one.
    head_.headers.clear();
    auto sp = line.find(' ');
    auto rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
    // Skips the three-digit code and its space: "404 Not Found" leaves "Not Found". A status line
    // without a phrase gives an empty text.
    head_.status_text = rest.size() > 4 ? std::string(trim(rest.substr(4))) : std::string();
    return true;
  }
  // The blank line ends one response head; like curl, a line may end in a bare LF.
  if (trim(line).empty()) return head_complete();
  auto colon = line.find(':');
  // A line without a colon is no header field; it is skipped and does not end the transfer.
  if (colon == std::string_view::npos) return true;
  head_.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                             std::string(trim(line.substr(colon + 1))));
  return true;
}

// At the end of each response head; false stops the transfer before any body
// byte of it is read (a redirect's own body included).
bool Hop::head_complete() {
  curl_easy_getinfo(easy(), CURLINFO_RESPONSE_CODE, &head_.status);
  // An interim head is passed over; the next status line clears its headers, so they do not mix
  // with those of the final response.
  if (head_.status >= 100 && head_.status < 200) return true;
  if (t_.is_redirect && t_.is_redirect(head_.status)) {
    auto location = std::find_if(head_.headers.begin(), head_.headers.end(), [](const auto& h) {
      return curl_strequal(h.first.c_str(), "location") != 0 && !h.second.empty();
    });
    // A redirect status without a usable Location falls through and is handled as the final
    // response, body included.
    if (location != head_.headers.end()) {
      auto next = resolve_reference(url_, location->second);
      if (!next) {
        refuse(End::bad_location, next.error());
        return false;
      }
      // Returning false with redirect_ set makes libcurl report an error, which perform_http does
      // not look at because it tests redirect() first.
      redirect_ = std::move(*next);
      return false;
    }
  }
  if (Status s = accept_head(); !s) {
    refuse(End::refused, s.error());
    return false;
  }
  return true;
}

// Fills in the rest of the head and offers it to on_head. The flag is set before the caller is
// asked, so an outcome refused by on_head also carries head_accepted.
Status Hop::accept_head() {
  head_accepted_ = true;
  curl_easy_getinfo(easy(), CURLINFO_RESPONSE_CODE, &head_.status);
  // libcurl gives -1 for an unknown length; content_length then stays empty, which keeps it apart
  // from a real length of 0.
  curl_off_t length = -1;
  curl_easy_getinfo(easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) head_.content_length = static_cast<uint64_t>(length);
  head_.url = url_;
  return t_.on_head ? t_.on_head(head_) : Status{};
}

size_t Hop::on_write(char* data, size_t size, size_t count, void* self) {
  const size_t n = size * count;
  return static_cast<Hop*>(self)->body(std::string_view(data, n)) ? n : 0;
}

bool Hop::body(std::string_view bytes) {
  // Body bytes are passed on only after a head was accepted; otherwise the transfer is aborted.
  if (!head_accepted_) return false;
  if (t_.on_body) {
    if (Status s = t_.on_body(bytes); !s) {
      refuse(End::refused, s.error());
      return false;
    }
  }
  // Counted only once on_body has taken the chunk. Redirects stop before their body, so the total
  // holds bytes of the final response alone.
  received_ += bytes.size();
  if (!t_.on_progress) return true;
  const auto now = Clock::now();
  // With an interval of 100 ms and chunks at 0, 40 and 120 ms, the first and third are reported
  // and the second only sets the pending flag. If the transfer ended after the second,
  // perform_http would make the missing call. An interval of zero reports each chunk.
  if (last_progress_ && now - *last_progress_ < t_.progress_interval) {
    progress_pending_ = true;
    return true;
  }
  last_progress_ = now;
  progress_pending_ = false;
  t_.on_progress(received_);
  return true;
}

// libcurl calls this while data flows and also about once a second when nothing moves, so
// cancelling and the idle limit work on a silent connection too. A non-zero return aborts the
// transfer.
int Hop::on_xfer(void* self, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto* h = static_cast<Hop*>(self);
  if (h->t_.cancelled && h->t_.cancelled()) {
    h->refuse(End::cancelled);
    return 1;
  }
  if (h->t_.idle_limit.count() > 0) {
    const auto t = Clock::now();
    // Any change in the downloaded byte count restarts the idle clock; only an unbroken stretch
    // longer than the limit ends the transfer.
    if (now != h->idle_count_) {
      h->idle_count_ = now;
      h->idle_since_ = t;
    } else if (t - h->idle_since_ > h->t_.idle_limit) {
      h->refuse(End::idle);
      return 1;
    }
  }
  return 0;
}

CURLcode Hop::perform(const std::string& method, const HttpHeaders& headers,
                      const std::optional<std::string>& body, std::optional<long> timeout_ms) {
  easy_ = make_curl_easy();
  if (!easy_) return CURLE_OUT_OF_MEMORY;
  CURL* c = easy_.get();
  for (const auto& [k, v] : headers)
    request_headers_.reset(curl_slist_append(request_headers_.release(), (k + ": " + v).c_str()));
  curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf_);
  // Limits the handle to these two schemes, whatever a caller's URL or a redirect names.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  if (!t_.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, t_.user_agent.c_str());
  if (t_.connect_timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t_.connect_timeout.count()));
  if (t_.stall_seconds > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, t_.stall_bytes_per_second);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, t_.stall_seconds);
  }
  if (timeout_ms) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, *timeout_ms);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, request_headers_.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Hop::on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Hop::on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  // The callback is installed only when there is something to poll, and libcurl does not call it
  // unless NOPROGRESS is 0.
  if (t_.cancelled || t_.idle_limit.count() > 0) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Hop::on_xfer);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  if (method == "HEAD") {
    // With NOBODY libcurl does not wait for a body after the head; merely renaming the method to
    // HEAD would leave it waiting for one.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || body) {
    // Setting POSTFIELDS turns the request into a POST, so the method name is forced here; that
    // also lets a GET carry a body.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (body) {
      // The explicit size lets the body hold zero bytes. libcurl does not copy POSTFIELDS, so the
      // caller's string must stay unchanged until curl_easy_perform returns.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    }
  }
  // Restarted here so that the time spent on set-up does not count as idle.
  idle_since_ = Clock::now();
  return curl_easy_perform(c);
}

HttpOutcome libcurl_end(End end, CURLcode rc, const char* errbuf) {
  HttpOutcome o;
  o.end = end;
  o.code = rc;
  // The error buffer has the detailed message but can be empty; the fixed text for the code then
  // takes its place.
  o.text = errbuf && errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
  return o;
}

} // namespace

bool is_fetch_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_any_redirect(long status) { return status >= 300 && status < 400; }

Result<std::string> url_scheme(const std::string& url) {
  Url u = new_url();
  if (!u) return err("out of memory");
  // The flag accepts schemes libcurl cannot fetch, so a caller can learn the scheme of such a URL
  // too and does not get a parser error.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME))
    return err(curl_url_strerror(rc));
  char* scheme = nullptr;
  if (CURLUcode rc = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0))
    return err(curl_url_strerror(rc));
  return take_text(scheme);
}

// Each pass of the loop sends one request and then returns an outcome or, for a redirect, changes
// url, method, body and headers for the next pass. These are copies, so the caller's transfer
// stays as it was.
HttpOutcome perform_http(const HttpTransfer& t) {
  const auto start = Clock::now();
  const auto deadline = start + t.time_limit;
  std::string url = t.url, method = t.method;
  HttpHeaders headers = t.headers;
  std::optional<std::string> body = t.body;
  uint64_t received = 0;
  std::optional<Clock::time_point> last_progress;
  bool progress_pending = false;
  for (int index = 0;; ++index) {
    if (t.cancelled && t.cancelled()) return HttpOutcome{End::cancelled};
    if (t.check_hop) {
      if (Status s = t.check_hop(url, index); !s) return HttpOutcome{End::refused, s.error()};
    }
    std::optional<long> timeout_ms;
    if (t.time_limit.count() > 0) {
      // Each hop gets only what is left of the whole limit: of 10 s, a first hop that took 3 s
      // leaves 7000 ms for the second.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // libcurl reads a time-out of 0 as no limit, so a used-up limit has to end the transfer
      // here.
      if (left.count() <= 0) return libcurl_end(End::time_limit, CURLE_OPERATION_TIMEDOUT, nullptr);
      timeout_ms = static_cast<long>(left.count());
    }
    Hop hop(t, url, received, last_progress, progress_pending);
    const CURLcode rc = hop.perform(method, headers, body, timeout_ms);
    if (!hop.easy()) return HttpOutcome{End::no_client};
    // The order of these tests matters: a refusal and a redirect both make libcurl return an error
    // code, so each must be handled before rc is judged.
    if (hop.stop()) {
      HttpOutcome o = std::move(*hop.stop());
      o.head_accepted = hop.head_accepted();
      return o;
    }
    if (hop.redirect()) {
      // With max_redirects at 2, hops 0, 1 and 2 are requested and a redirect from hop 2 ends the
      // transfer; with 0, the first redirect does.
      if (index == t.max_redirects) return HttpOutcome{End::too_many_redirects};
      // 303, and 301/302 after a POST, go on as GET without a body.
      const long status = hop.status();
      if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
        method = "GET";
        body.reset();
      }
      if (t.drop_credentials_on_origin_change)
        drop_credentials_on_origin_change(headers, url, *hop.redirect());
      url = *hop.redirect();
      continue;
    }
    if (rc != CURLE_OK) {
      End end = End::failed;
      if (rc == CURLE_OPERATION_TIMEDOUT) {
        // libcurl's time-out code stands for every limit; the whole
        // transfer's is the one that ends at the deadline (within a second:
        // libcurl checks the stall limit about once a second).
        const bool other_limits = t.stall_seconds > 0 || t.connect_timeout.count() > 0;
        const bool at_deadline = timeout_ms && Clock::now() + std::chrono::seconds(1) >= deadline;
        // With a 30 s limit and a stall limit set, a time-out at 29.2 s counts as time_limit and
        // one at 12 s as stalled. Without a stall or connect limit, a time-out under a time limit
        // is put down to that limit.
        end = timeout_ms && (at_deadline || !other_limits) ? End::time_limit : End::stalled;
      }
      HttpOutcome o = libcurl_end(end, rc, hop.error_buffer());
      o.head_accepted = hop.head_accepted();
      return o;
    }
    // The transfer succeeded but no head was accepted in a callback; on_head still gets its one
    // call, and can still refuse.
    if (!hop.head_accepted()) {
      if (Status s = hop.accept_head(); !s) return HttpOutcome{End::refused, s.error(), {}, true};
    }
    // Reports the last chunks when the interval held them back, so the final call carries the full
    // count.
    if (progress_pending && t.on_progress) t.on_progress(received);
    HttpOutcome o;
    o.head_accepted = true;
    return o;
  }
}

} // namespace mirel::util
