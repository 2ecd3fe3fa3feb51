#pragma once
// Fetches one URL into one file for the catalogue entry installer and reports
// its progress to the page as `download-progress` events. Blocking: runs on
// the thread of its `download_rom` task.
#include <chrono>
#include <filesystem>
#include <string>

#include "core/app_handle.hpp"
#include "util/result.hpp"

namespace mirel::roms {

struct DownloadOptions {
  // Bounds the whole transfer, from sending the request to the last body byte
  // (redirect hops included).
  std::chrono::milliseconds time_limit = std::chrono::seconds(3600);
  // A transfer that stays under `stall_bytes_per_second` for `stall_time`
  // ends, whether it waits for the response head or for the body.
  long stall_bytes_per_second = 1024;
  std::chrono::seconds stall_time{60};
  // `download-progress` at most this often per transfer; the last chunk's
  // event is always sent, so the page sees the final figure.
  std::chrono::milliseconds progress_interval{100};
};

inline constexpr const char* kUserAgent = "MirelLobby/1.0";
inline constexpr int kMaxRedirects = 10;

// Whether one request (the first or a redirect hop) may go to `url`; the
// error is the reason alone ("unsupported URL scheme", ...). `after_https`
// tells that an earlier hop of the same download was https.
Status check_url_hop(const std::string& url, bool after_https);

// Succeeds without any network access when something exists at `destination`.
// Only http and https URLs are fetched (also on every redirect hop), never
// https followed by http. The body goes to a temporary file that replaces the
// destination only when the body is complete.
Status download_to_file(const core::AppHandle& app, const std::string& url,
                        const std::filesystem::path& destination, const std::string& game,
                        const std::string& key, const DownloadOptions& options = {});

} // namespace mirel::roms
