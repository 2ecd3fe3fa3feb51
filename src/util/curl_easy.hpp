#pragma once
// libcurl's process-wide set-up, done once whichever thread asks first, and an
// owning handle for an easy transfer.
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace mirel::util {

inline void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

} // namespace mirel::util
