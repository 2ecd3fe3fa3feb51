#pragma once
// libcurl's process-wide set-up, done once whichever thread asks first, and an
// owning handle for an easy transfer with the settings every transfer of the
// program shares.
#include <filesystem>
#include <memory>

#include <curl/curl.h>

namespace mirel::util {

void init_curl_once();

struct CurlEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A new transfer (empty when libcurl has no memory for one) set up as every
// fetch of the program is: no signals (worker threads), and the system's
// proxy honoured with only the origin server's response heads reaching the
// header callback (a proxy's CONNECT reply to an https tunnel is not one).
CurlEasy make_curl_easy();

// Test seam: trust the certificates of `pem_file` instead of the system's
// roots in every transfer made afterwards; an empty path goes back to them.
void set_trusted_certificates_for_tests(const std::filesystem::path& pem_file);

} // namespace mirel::util
