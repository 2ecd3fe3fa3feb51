/*
 * Sends one HTTP request per call to a WebDriver server and turns the answer into a DriverReply.
 * The public methods differ only in the verb and body they hand to request, which creates, runs
 * and frees its own curl handle, so no connection is kept between calls. A failed transfer leaves
 * status 0.
 */
#include "webdriver_client.hpp"

#include <curl/curl.h>

namespace mirel::e2e {

namespace {

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

} // namespace

DriverReply WebDriverClient::post(const std::string& path, const Json& body) const {
  const std::string text = body.dump();
  return request("POST", path, &text);
}

DriverReply WebDriverClient::get(const std::string& path) const {
  return request("GET", path, nullptr);
}

DriverReply WebDriverClient::del(const std::string& path) const {
  return request("DELETE", path, nullptr);
}

DriverReply WebDriverClient::request(const char* method, const std::string& path,
                                     const std::string* body) const {
  CURL* curl = curl_easy_init();
  std::string received;
  const std::string url = base_ + path;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // The star bypasses any proxy named in the environment.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L); // a hung driver fails the test, not CI
  if (body) {
    // libcurl does not copy this text, so it must outlive the transfer; post holds it in a local.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  DriverReply reply;
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // Without exceptions, malformed text parses to a discarded value, which is no object, so value
    // stays null.
    Json j = Json::parse(received, nullptr, false);
    if (j.is_object() && j.contains("value")) reply.value = j["value"];
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

} // namespace mirel::e2e
