#pragma once
// The updater's two HTTP requests over libcurl: the small check answer and
// the streamed package download. Blocking; run on a worker thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace mirel::services::updater {

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// GET with a limit on the whole request (connect, wait and body).
Result<HttpAnswer> http_get(const std::string& url, std::chrono::milliseconds limit,
                            size_t max_body);

struct DownloadEvents {
  // Once, before the first chunk: the announced length, when the server gave one.
  std::function<void(std::optional<uint64_t> content_length)> started;
  std::function<void(size_t chunk_length)> chunk;
};

// Streams a 200 answer into `file` (created or truncated). Fails when no byte
// arrives for `idle_limit`, on any status but 200 and on a short body.
Status http_download(const std::string& url, const std::filesystem::path& file,
                     std::chrono::milliseconds idle_limit, const DownloadEvents& events);

} // namespace mirel::services::updater
