#pragma once
// One HTTP request over libcurl, from its first URL to the end of its body,
// for every fetch the program makes. Redirects are followed here hop by hop
// (never by libcurl), so each hop's URL passes the caller's check before it is
// connected to. Blocking: the callbacks run on the calling thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "util/result.hpp"

namespace mirel::util {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpHead {
  long status = 0;
  std::string status_text; // as the server sent it
  std::string url;         // of the hop that answered
  HttpHeaders headers;     // in the order received
  std::optional<uint64_t> content_length;
};

struct HttpTransfer {
  std::string url;
  std::string method = "GET";
  HttpHeaders headers;
  std::optional<std::string> body; // raw bytes
  std::string user_agent;          // empty: none sent

  // Which statuses (with a Location) are followed; the others are final.
  std::function<bool(long status)> is_redirect;
  int max_redirects = 10;
  // Called before each request (`hop` 0 is the first URL); an error ends the
  // transfer with its text.
  std::function<Status(const std::string& url, int hop)> check_hop;
  // Authorization and Cookie stay with the origin they were sent to.
  bool drop_credentials_on_origin_change = false;

  // Zero turns a limit off. `time_limit` bounds the whole transfer, all hops
  // included. Under `stall_bytes_per_second` for `stall_seconds` ends it, as
  // does no body byte for `idle_limit`.
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds time_limit{0};
  long stall_bytes_per_second = 0;
  long stall_seconds = 0;
  std::chrono::milliseconds idle_limit{0};

  // The final response's head, once, before its body; an error stops the
  // transfer before any body byte is read.
  std::function<Status(const HttpHead&)> on_head;
  // Each body chunk as it arrives; an error stops the transfer.
  std::function<Status(std::string_view bytes)> on_body;
  // Body bytes so far, at most every `progress_interval` and once more at
  // the end when chunks came since the last call.
  std::function<void(uint64_t received)> on_progress;
  std::chrono::milliseconds progress_interval{0};
  // Polled while the transfer runs; true aborts it.
  std::function<bool()> cancelled;
};

struct HttpOutcome {
  enum class End {
    done,
    no_client,          // libcurl gave no handle
    refused,            // a check or callback said no: `text` is its error
    too_many_redirects, // more than `max_redirects`
    bad_location,       // a Location that does not resolve: `text` is the URL parser's
    time_limit,         // `time_limit` ran out
    stalled,            // libcurl's stall or connect limit, before the time limit
    idle,               // `idle_limit` without a body byte
    cancelled,
    failed, // any other libcurl failure
  };
  End end = End::done;
  std::string text; // for libcurl's ends: its detailed message
  CURLcode code = CURLE_OK;
  bool head_accepted = false; // `on_head` took the final head (the body was under way)

  bool ok() const { return end == End::done; }
};

HttpOutcome perform_http(const HttpTransfer& transfer);

// 301, 302, 303, 307 and 308: the redirects a browser's fetch follows.
bool is_fetch_redirect(long status);
// Any 3xx: what libcurl's own following takes as a redirect.
bool is_any_redirect(long status);

// The scheme of an absolute URL in lower case, or the URL parser's message.
Result<std::string> url_scheme(const std::string& url);

} // namespace mirel::util
