// HTTPS through the system's HTTP proxy: every libcurl user of the program
// (ROM downloads, the page's fetch, the update check) tunnels through
// CONNECT and reads the origin server's response, not the proxy's reply to
// the tunnel. `curl` through the same proxy is the reference.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "fakes/connect_proxy.hpp"
#include "fakes/http_server.hpp"
#include "roms/download.hpp"
#include "services/http/http_service.hpp"
#include "services/updater/update_check.hpp"
#include "support/recording_responder.hpp"
#include "support/temp_folder.hpp"
#include "util/base64.hpp"
#include "util/curl_easy.hpp"

namespace mirel {
namespace {

using fakes::HttpRoute;
using Json = nlohmann::json;

// Sets environment variables for the life of the object, then puts back
// what was there.
class ScopedEnv {
public:
  // A nullopt value means the variable is to be unset, both in the argument and in saved_, which
  // tells an unset variable from one set to an empty string.
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [k, v] : values) {
      // The old value is copied into saved_ before setenv runs, because the pointer from getenv
      // may no longer be valid after the environment changes.
      const char* old = std::getenv(k.c_str());
      saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
      v ? ::setenv(k.c_str(), v->c_str(), 1) : ::unsetenv(k.c_str());
    }
  }
  ~ScopedEnv() {
    for (const auto& [k, v] : saved_)
      v ? ::setenv(k.c_str(), v->c_str(), 1) : ::unsetenv(k.c_str());
  }

private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Fixture with a TLS origin server, a CONNECT proxy and an environment that points at that proxy.
// Member order matters: env_ reads proxy_.url() while it is constructed, so proxy_ must be
// declared first, and on destruction the environment is restored before the proxy goes away.
class HttpsProxyTest : public ::testing::Test {
protected:
  // Runs after all members are constructed, so body_ is filled although it is declared below
  // server_. The 201 with its own reason and header lets a test tell the origin's reply from the
  // proxy's.
  void SetUp() override {
    util::set_trusted_certificates_for_tests(server_.certificate_file());
    server_.route("/game.zip", HttpRoute{.status = 200, .body = body_});
    server_.route("/page", HttpRoute{.status = 201,
                                     .body = "from the origin",
                                     .headers = {{"X-Origin", "yes"}},
                                     .reason = "Created"});
  }
  // The certificate setting lives outside the fixture, so it is reset here rather than left
  // pointing at this test's server.
  void TearDown() override { util::set_trusted_certificates_for_tests({}); }

  // What curl prints for `url` through the proxy: the body, then the status.
  std::string curl(const std::string& url) {
    // The child process inherits the environment set by env_, which is how curl finds the proxy.
    // -sS hides the progress meter but keeps errors, and the -w format puts a space before the
    // status.
    const std::string command = "curl -sS --cacert '" + server_.certificate_file().string() +
                                "' -w ' %{http_code}' '" + url + "'";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buf[4096];
      // Appends by count, not as a C string, so zero bytes in the body survive. A read of 0 ends
      // the loop; if popen fails the result is an empty string.
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }

  // The host and port a client names in its CONNECT request for the origin, in the form the proxy
  // records them.
  std::string tunnel() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  fakes::HttpServer server_{fakes::HttpServerOptions{.tls = true}};
  fakes::ConnectProxy proxy_;
  ScopedEnv env_{{{"https_proxy", proxy_.url()},
                  {"HTTPS_PROXY", std::nullopt},
                  {"no_proxy", std::nullopt},
                  {"NO_PROXY", std::nullopt}}};
  std::string body_ = fakes::HttpServer::pattern(300000);
  testing::TempFolder tmp_;
};

TEST_F(HttpsProxyTest, CurlReachesTheOriginThroughTheTunnel) {
  EXPECT_EQ(curl(server_.url("/page")), "from the origin 201");
  EXPECT_EQ(proxy_.tunnels(), std::vector<std::string>{tunnel()});
}

TEST_F(HttpsProxyTest, ARomDownloadWritesTheOriginsBody) {
  core::AppHandle app;
  app.emit = [](const std::string&, const nlohmann::ordered_json&) {};
  const auto dest = tmp_ / "game.zip";
  auto done = roms::download_to_file(app, server_.url("/game.zip"), dest, "Game", "game");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(testing::read_file(dest), body_);
  EXPECT_EQ(curl(server_.url("/game.zip")), body_ + " 200");
  // One tunnel from the download and one from the curl run above; a direct connection by either
  // would leave the list short.
  EXPECT_EQ(proxy_.tunnels(), std::vector<std::string>(2, tunnel()));
}

TEST_F(HttpsProxyTest, APageFetchAnswersTheOriginsHead) {
  services::http::HttpService service([](std::string_view) { return Status{}; });
  services::CallContext ctx{"main", [](const std::string&, const Json&) {}};
  // Sends one command and waits for its answer. When none arrives, a failed answer stands in, so
  // the ASSERT on ok reports "no answer" instead of reading an empty optional.
  auto call = [&](const char* command, const Json& args) {
    auto r = testing::make_responder();
    service.call(command, args, ctx, r);
    return r->wait().value_or(testing::RecordingResponder::Answer{false, "no answer"});
  };
  // The steps are chained by resource ids: fetch returns the id that fetch_send takes, and the
  // head from fetch_send carries another "rid" used to read the body.
  auto id = call("fetch", {{"method", "GET"}, {"url", server_.url("/page")}});
  ASSERT_TRUE(id.ok) << id.text;
  auto sent = call("fetch_send", {{"rid", Json::parse(id.text)}});
  ASSERT_TRUE(sent.ok) << sent.text;
  auto head = Json::parse(sent.text);
  EXPECT_EQ(head["status"], 201);
  EXPECT_EQ(head["statusText"], "Created");
  // Searching the dumped JSON finds the name and value pair wherever it stands among the other
  // headers.
  EXPECT_NE(head["headers"].dump().find(R"(["X-Origin","yes"])"), std::string::npos);
  auto chunk = call("fetch_read_body", {{"rid", head["rid"]}});
  ASSERT_TRUE(chunk.ok) << chunk.text;
  EXPECT_EQ(*util::base64_decode(Json::parse(chunk.text)["data"].get<std::string>()),
            "from the origin");
  EXPECT_EQ(proxy_.tunnels(), std::vector<std::string>{tunnel()});
}

TEST_F(HttpsProxyTest, AnUpdateCheckReadsTheOffer) {
  const Json offer = {
      {"version", "0.2.0"}, {"url", server_.url("/pkg.tar.gz")}, {"signature", "x"}};
  server_.route("/update/linux", HttpRoute{.body = offer.dump()});
  services::updater::UpdateSettings settings;
  // The check replaces {{target}} with settings.target, which leads to the /update/linux route
  // above.
  settings.endpoint = server_.url("/update/{{target}}");
  settings.target = "linux";
  settings.current_version = "0.1.26";
  auto found = services::updater::check_for_update(settings);
  ASSERT_TRUE(found.ok()) << found.error();
  // Two layers: ok() says the check itself worked, has_value() that it found an offer, here 0.2.0
  // against the current 0.1.26.
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.2.0");
  // Rebuilds the expanded address by hand: everything before the first brace, then "linux".
  EXPECT_EQ(curl(settings.endpoint.substr(0, settings.endpoint.find('{')) + "linux"),
            offer.dump() + " 200");
  EXPECT_EQ(proxy_.tunnels(), std::vector<std::string>(2, tunnel()));
}

} // namespace
} // namespace mirel
