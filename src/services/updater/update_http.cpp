/*
 * Performs the updater's two kinds of request: a small answer kept in memory and a package
 * streamed to a file. Both start from the same transfer settings, add their own time limit and
 * hooks, and run it with perform_http. A hook that returns an error carries the message for a bad
 * status, an oversized body or a failed write. Afterwards each function words its own timeouts and
 * leaves other failures to failure_text.
 */
#include "services/updater/update_http.hpp"

#include <fstream>

#include "util/http_transfer.hpp"

namespace mirel::services::updater {
namespace {

using End = util::HttpOutcome::End;

std::string curl_text(CURLcode rc) { return curl_easy_strerror(rc); }

// What both requests share: libcurl's own redirect rules, at most 10 hops,
// and a redirect never leaves https. `failed` starts the texts of failures
// that have none of their own.
util::HttpTransfer update_transfer(const std::string& url, const std::string& failed) {
  util::HttpTransfer t;
  t.url = url;
  t.user_agent = "mirel-lobby-updater";
  t.is_redirect = util::is_any_redirect;
  t.max_redirects = 10;
  // Hop 0 is the URL the caller asked for and passes here unchecked; check_for_update tests its
  // own beforehand. `failed` is captured by value so the hook does not depend on the argument's
  // lifetime.
  t.check_hop = [failed](const std::string& hop_url, int hop) -> Status {
    if (hop == 0) return {};
    auto scheme = util::url_scheme(hop_url);
    if (!scheme || *scheme != "https") return err(failed + curl_text(CURLE_UNSUPPORTED_PROTOCOL));
    return {};
  };
  return t;
}

// Refusals bring a complete text, so they get no prefix. Callers handle a missing client and their
// own time limit before coming here.
std::string failure_text(const util::HttpOutcome& out, const std::string& failed) {
  switch (out.end) {
  case End::refused: return out.text;
  case End::too_many_redirects: return failed + curl_text(CURLE_TOO_MANY_REDIRECTS);
  case End::bad_location: return failed + curl_text(CURLE_URL_MALFORMAT);
  default: return failed + curl_text(out.code);
  }
}

const std::string kRequestFailed = "update request failed: ";
const std::string kDownloadFailed = "update download failed: ";

} // namespace

Result<HttpAnswer> http_get(const std::string& url, std::chrono::milliseconds limit,
                            size_t max_body) {
  util::HttpTransfer t = update_transfer(url, kRequestFailed);
  HttpAnswer answer;
  // Bounds the whole request, while the download limits only the silence between data, so a large
  // package may take as long as it needs.
  t.time_limit = limit;
  t.on_head = [&](const util::HttpHead& head) {
    // Any status is passed on as a success; parse_update_answer tells 204, 200 and the rest apart.
    answer.status = head.status;
    return Status{};
  };
  t.on_body = [&](std::string_view bytes) -> Status {
    // Tested before appending, so the body never grows past `max_body`. With 1,048,000 bytes held
    // and a limit of 1,048,576, a piece of 600 is refused.
    if (answer.body.size() + bytes.size() > max_body)
      return err("the update server's answer is too large");
    answer.body.append(bytes);
    return {};
  };
  const util::HttpOutcome out = util::perform_http(t);
  if (out.end == End::no_client) return err("could not start an HTTP request");
  if (out.end == End::time_limit)
    return err("the update server did not answer within " + std::to_string(limit.count()) + " ms");
  if (!out.ok()) return err(failure_text(out, kRequestFailed));
  return answer;
}

Status http_download(const std::string& url, const std::filesystem::path& file,
                     std::chrono::milliseconds idle_limit, const DownloadEvents& events) {
  // Opened before the request, so an existing file is emptied even if the server cannot be
  // reached. Later failures leave whatever was written in place.
  std::ofstream out_file(file, std::ios::binary | std::ios::trunc);
  if (!out_file) return err("cannot create the download file");
  util::HttpTransfer t = update_transfer(url, kDownloadFailed);
  t.idle_limit = idle_limit;
  t.on_head = [&](const util::HttpHead& head) -> Status {
    if (head.status != 200)
      return err("the update download answered status " + std::to_string(head.status));
    if (events.started) events.started(head.content_length);
    return {};
  };
  t.on_body = [&](std::string_view bytes) -> Status {
    out_file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_file) return err("cannot write the download file");
    // Reports the size of this piece, not a running total, and only after the write was accepted.
    if (events.chunk) events.chunk(bytes.size());
    return {};
  };
  const util::HttpOutcome out = util::perform_http(t);
  if (out.end == End::no_client) return err("could not start an HTTP request");
  if (out.end == End::idle)
    return err("the update download stalled: no data for " + std::to_string(idle_limit.count()) +
               " ms");
  if (!out.ok()) return err(failure_text(out, kDownloadFailed));
  // Closing flushes the last buffered bytes; a full disk may show only here, so success waits for
  // this test.
  out_file.close();
  if (!out_file) return err("cannot write the download file");
  return {};
}

} // namespace mirel::services::updater
