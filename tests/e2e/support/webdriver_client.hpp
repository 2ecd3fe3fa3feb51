#pragma once
// A small client of the W3C WebDriver protocol over HTTP (libcurl), enough for
// WebKitWebDriver: session, title, URL, scripts, window close.
#include <string>

#include <nlohmann/json.hpp>

namespace mirel::e2e {

using Json = nlohmann::json;

struct DriverReply {
  long status = 0; // HTTP status; 0 when the driver could not be reached
  Json value;      // the reply's "value"
  bool ok() const { return status == 200; }
};

class WebDriverClient {
public:
  explicit WebDriverClient(std::string base_url) : base_(std::move(base_url)) {}

  DriverReply post(const std::string& path, const Json& body) const;
  DriverReply get(const std::string& path) const;
  DriverReply del(const std::string& path) const;

private:
  DriverReply request(const char* method, const std::string& path, const std::string* body) const;
  std::string base_; // "http://127.0.0.1:<port>"
};

} // namespace mirel::e2e
