/*
 * Makes libcurl easy handles with common settings, after a global set-up that runs once per
 * process. A certificate path shared by all threads under a mutex goes into each handle made after
 * it was set.
 */
#include "util/curl_easy.hpp"

#include <mutex>
#include <string>

namespace mirel::util {
namespace {

std::mutex& ca_mutex() {
  static std::mutex mu;
  return mu;
}

std::string& ca_file() {
  static std::string* path = new std::string(); // read by detached threads until exit
  return *path;
}

} // namespace

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy make_curl_easy() {
  init_curl_once();
  CurlEasy easy(curl_easy_init());
  if (!easy) return easy;
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Held until libcurl has copied the path, so a concurrent change cannot pull the string away.
  std::lock_guard lock(ca_mutex());
  if (!ca_file().empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file().c_str());
  return easy;
}

void set_trusted_certificates_for_tests(const std::filesystem::path& pem_file) {
  std::lock_guard lock(ca_mutex());
  ca_file() = pem_file.string();
}

} // namespace mirel::util
