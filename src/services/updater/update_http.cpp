#include "services/updater/update_http.hpp"

#include <fstream>
#include <memory>

#include <curl/curl.h>

#include "util/curl_easy.hpp"

namespace mirel::services::updater {
namespace {

using Clock = std::chrono::steady_clock;

using Easy = util::CurlEasy;

Easy new_easy(const std::string& url) {
  Easy c = util::make_curl_easy();
  if (!c) return c;
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never leaves https.
  curl_easy_setopt(c.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c.get(), CURLOPT_USERAGENT, "mirel-lobby-updater");
  return c;
}

long response_code(CURL* c) {
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

struct GetState {
  std::string body;
  size_t max_body;
};

size_t on_get_body(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<GetState*>(user);
  if (st->body.size() + size * n > st->max_body) return 0;
  st->body.append(data, size * n);
  return size * n;
}

struct DownloadState {
  CURL* curl;
  std::ofstream out;
  const DownloadEvents* events;
  bool started = false;
  long bad_status = 0;
  bool write_failed = false;
  std::chrono::milliseconds idle_limit;
  Clock::time_point last_byte = Clock::now();
  curl_off_t last_count = 0;
  bool stalled = false;
};

void announce_start(DownloadState& st) {
  if (st.started) return;
  st.started = true;
  curl_off_t len = -1;
  curl_easy_getinfo(st.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  if (st.events->started)
    st.events->started(len >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(len))
                                : std::nullopt);
}

size_t on_download_body(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<DownloadState*>(user);
  long code = response_code(st->curl);
  if (code != 200) {
    st->bad_status = code;
    return 0;
  }
  announce_start(*st);
  st->out.write(data, static_cast<std::streamsize>(size * n));
  if (!st->out) {
    st->write_failed = true;
    return 0;
  }
  if (st->events->chunk) st->events->chunk(size * n);
  return size * n;
}

int on_download_progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto* st = static_cast<DownloadState*>(user);
  auto t = Clock::now();
  if (now != st->last_count) {
    st->last_count = now;
    st->last_byte = t;
    return 0;
  }
  if (t - st->last_byte > st->idle_limit) {
    st->stalled = true;
    return 1;
  }
  return 0;
}

} // namespace

Result<HttpAnswer> http_get(const std::string& url, std::chrono::milliseconds limit,
                            size_t max_body) {
  Easy c = new_easy(url);
  if (!c) return err("could not start an HTTP request");
  GetState st{{}, max_body};
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, on_get_body);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &st);
  CURLcode rc = curl_easy_perform(c.get());
  if (rc == CURLE_OPERATION_TIMEDOUT)
    return err("the update server did not answer within " + std::to_string(limit.count()) + " ms");
  if (rc == CURLE_WRITE_ERROR) return err("the update server's answer is too large");
  if (rc != CURLE_OK) return err(std::string("update request failed: ") + curl_easy_strerror(rc));
  return HttpAnswer{response_code(c.get()), std::move(st.body)};
}

Status http_download(const std::string& url, const std::filesystem::path& file,
                     std::chrono::milliseconds idle_limit, const DownloadEvents& events) {
  Easy c = new_easy(url);
  if (!c) return err("could not start an HTTP request");
  DownloadState st{c.get(), std::ofstream(file, std::ios::binary | std::ios::trunc), &events};
  if (!st.out) return err("cannot create the download file");
  st.idle_limit = idle_limit;
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, on_download_body);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(c.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c.get(), CURLOPT_XFERINFOFUNCTION, on_download_progress);
  curl_easy_setopt(c.get(), CURLOPT_XFERINFODATA, &st);
  CURLcode rc = curl_easy_perform(c.get());
  if (st.stalled)
    return err("the update download stalled: no data for " + std::to_string(idle_limit.count()) +
               " ms");
  if (st.bad_status)
    return err("the update download answered status " + std::to_string(st.bad_status));
  if (st.write_failed) return err("cannot write the download file");
  if (rc != CURLE_OK) return err(std::string("update download failed: ") + curl_easy_strerror(rc));
  long code = response_code(c.get());
  if (code != 200) return err("the update download answered status " + std::to_string(code));
  announce_start(st); // an empty body still starts and finishes
  st.out.close();
  if (!st.out) return err("cannot write the download file");
  return {};
}

} // namespace mirel::services::updater
