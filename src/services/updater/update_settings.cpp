/*
 * Fills the endpoint template, names the build's platform and processor, and decides which
 * addresses the updater may contact. Target and architecture are fixed at compile time by
 * predefined macros. The address check takes scheme and host from libcurl's own URL parser instead
 * of searching the text.
 */
#include "services/updater/update_settings.hpp"

#include <memory>

#include <curl/curl.h>

namespace mirel::services::updater {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a value that itself contains the placeholder
  // is not expanded again and the loop ends.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

bool is_loopback_host(std::string host) {
  // libcurl returns an IPv6 host with its brackets, so "[::1]" is reduced to "::1" before the
  // comparison.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host == "::1") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string url_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  // libcurl allocates the returned text, so it is copied and then released with curl_free. A part
  // that is absent gives an empty string, which matches no accepted scheme or host.
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

} // namespace

std::string_view current_target() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view current_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv)
  return "riscv64";
#else
  return "unknown";
#endif
}

std::string fill_endpoint(std::string_view templ, std::string_view target, std::string_view arch,
                          std::string_view version) {
  std::string url(templ);
  replace_all(url, "{{target}}", target);
  replace_all(url, "{{arch}}", arch);
  replace_all(url, "{{current_version}}", version);
  return url;
}

Status check_update_url(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  // With no flags set, curl_url_set refuses an address that lacks a scheme instead of guessing
  // one.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return err("invalid update address: " + url);
  std::string scheme = url_part(u.get(), CURLUPART_SCHEME);
  if (scheme == "https") return {};
  if (scheme == "http" && is_loopback_host(url_part(u.get(), CURLUPART_HOST))) return {};
  return err("update address is not https: " + url);
}

} // namespace mirel::services::updater
