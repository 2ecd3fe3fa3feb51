/*
 * Downloads one URL to a destination path through a partial file, reporting progress to the page.
 * download_to_file skips an existing destination and creates the folder, then a Transfer wires its
 * callbacks into a single HTTP call. The accepted head creates the partial file, body chunks are
 * appended to it, and the commit comes last, after the transfer has ended as done. Every earlier
 * failure returns an error text without committing.
 */
#include "roms/download.hpp"

#include <exception>
#include <optional>

#include "roms/in_quotes.hpp"
#include "roms/partial_file.hpp"
#include "util/http_status.hpp"
#include "util/http_transfer.hpp"
#include "util/log.hpp"
#include "util/os_error.hpp"
#include "util/unicode.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;
using End = util::HttpOutcome::End;

// The body's sink and the page's progress for one call (calling thread).
class Transfer {
public:
  // Keeps references to its arguments, so they must outlive the object; download_to_file uses it
  // up before returning.
  Transfer(const core::AppHandle& app, const std::string& url, const fs::path& dest,
           const std::string& game, const std::string& key)
      : app_(app), url_(url), dest_(dest), game_(game), key_(key) {
    std::string name = dest.filename().string();
    // A name that isn't valid UTF-8 can't go into the JSON payload, so the page gets an empty
    // `file` instead.
    if (util::is_valid_utf8(name)) file_name_ = std::move(name);
  }

  Status run(const DownloadOptions& options);

private:
  Status head(const util::HttpHead& head);
  void emit_progress(uint64_t downloaded);
  Err failed(bool in_body, const std::string& message) const;

  const core::AppHandle& app_;
  const std::string& url_;
  const fs::path& dest_;
  const std::string& game_;
  const std::string& key_;
  std::string file_name_;
  // Empty until head() accepts a response; the body callback dereferences it without a test and so
  // relies on that order.
  std::optional<PartialFile> file_;
  uint64_t total_ = 0;
};

// The final response's head: a status outside 2xx or a destination that
// cannot be created stops the transfer before any body byte is read.
Status Transfer::head(const util::HttpHead& head) {
  if (head.status < 200 || head.status > 299)
    return err("download failed for " + in_quotes(url_) + ": HTTP " +
               util::http_status_text(head.status));
  // A response without a stated length leaves the total at 0, which the page must read as unknown,
  // not as an empty file.
  total_ = head.content_length.value_or(0);
  auto created = PartialFile::create(dest_);
  if (!created)
    return err("failed to create " + in_quotes(dest_.string()) + ": " + created.error());
  file_.emplace(std::move(*created));
  return {};
}

void Transfer::emit_progress(uint64_t downloaded) {
  nlohmann::ordered_json payload;
  payload["game"] = game_;
  payload["key"] = key_;
  payload["file"] = file_name_;
  payload["downloaded"] = downloaded;
  payload["total"] = total_;
  try {
    app_.emit("download-progress", payload);
  } catch (const std::exception&) {
    // An event the page cannot receive does not stop the download.
  }
}

// `in_body` picks the wording: a failure after the head was accepted is reported as a chunk read,
// an earlier one as a failed download.
Err Transfer::failed(bool in_body, const std::string& message) const {
  if (in_body) return err("failed to read chunk from " + in_quotes(url_) + ": " + message);
  return err("failed to download " + in_quotes(url_) + ": " + message);
}

Status Transfer::run(const DownloadOptions& options) {
  // Shared by all hops of this call through the reference capture below. Once set it stays set, so
  // http to https to http is refused while http to http passes.
  bool after_https = false;
  util::HttpTransfer t;
  t.url = url_;
  t.user_agent = kUserAgent;
  t.is_redirect = util::is_any_redirect;
  t.max_redirects = kMaxRedirects;
  t.check_hop = [&](const std::string& url, int) -> Status {
    if (Status s = check_url_hop(url, after_https); !s)
      return err("failed to download " + in_quotes(url_) + ": " + s.error());
    // value() can't fail here, since check_url_hop has just parsed the same URL successfully. The
    // flag is updated after the check, so a hop is judged only by those before it.
    after_https = after_https || util::url_scheme(url).value() == "https";
    return {};
  };
  t.time_limit = options.time_limit;
  // A server that stops sending (before its head or within the body) must not
  // hold the download, and the entry lock with it, for the whole time limit.
  t.stall_bytes_per_second = options.stall_bytes_per_second;
  t.stall_seconds = static_cast<long>(options.stall_time.count());
  t.on_head = [this](const util::HttpHead& h) { return head(h); };
  t.on_body = [this](std::string_view bytes) -> Status {
    if (Status s = file_->write(bytes.data(), bytes.size()); !s)
      return err("failed to write " + in_quotes(dest_.string()) + ": " + s.error());
    return {};
  };
  t.on_progress = [this](uint64_t downloaded) { emit_progress(downloaded); };
  t.progress_interval = options.progress_interval;
  const util::HttpOutcome out = util::perform_http(t);
  switch (out.end) {
  case End::done: break;
  case End::no_client: return err("failed to create HTTP client: curl_easy_init failed");
  // Passed on unwrapped: the callbacks above build complete messages that already name the URL or
  // the path, and failed() would prefix them twice.
  case End::refused: return err(out.text);
  case End::bad_location: return failed(false, out.text);
  case End::too_many_redirects: return failed(false, "too many redirects");
  case End::stalled:
    return failed(out.head_accepted,
                  "stalled for " + std::to_string(options.stall_time.count()) + " s");
  default: return failed(out.head_accepted, out.text);
  }
  // Guards the commit below against a transfer that ended as done without an accepted head, which
  // would leave no file to commit.
  if (!file_) return failed(false, "no response");
  if (Status s = file_->commit(); !s)
    return err("failed to create " + in_quotes(dest_.string()) + ": " + s.error());
  return {};
}

} // namespace

Status check_url_hop(const std::string& url, bool after_https) {
  auto scheme = util::url_scheme(url);
  if (!scheme) return err(scheme.error());
  if (*scheme != "http" && *scheme != "https") return err("unsupported URL scheme");
  if (after_https && *scheme == "http") return err("redirect from https to http refused");
  return {};
}

Status download_to_file(const core::AppHandle& app, const std::string& url,
                        const fs::path& destination, const std::string& game,
                        const std::string& key, const DownloadOptions& options) {
  std::error_code ec;
  // symlink_status doesn't follow links, so even a dangling link counts as existing and is left
  // alone. Presence alone decides; size and content aren't compared. When the status can't be
  // read, the download goes ahead.
  if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found && !ec) {
    log::info("skipping " + in_quotes(key) + " — already exists at " +
              in_quotes(destination.string()));
    return {};
  }
  // A bare file name has an empty parent path, which create_directories must not be given.
  if (destination.has_parent_path()) {
    fs::create_directories(destination.parent_path(), ec);
    if (ec) {
      return err("failed to create directory " + in_quotes(destination.parent_path().string()) +
                 ": " + util::os_error_text(ec));
    }
  }
  Transfer transfer(app, url, destination, game, key);
  return transfer.run(options);
}

} // namespace mirel::roms
