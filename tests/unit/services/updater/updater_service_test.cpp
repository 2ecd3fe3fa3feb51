/*
 * Runs the updater against a local HTTP server and a temporary install folder, with real minisign
 * signatures and tar packages. An update takes two commands: check asks the endpoint and answers
 * null or an offer with an id, and download_and_install takes that id, fetches the package and
 * reports its progress as events. The service is built from settings_ at the first call of a test,
 * so a test changes settings before that call. Routes on the server decide what the next command
 * meets, and the tests then look at the answer text, the recorded events and the install folder.
 */
#include "services/updater/updater_service.hpp"

#include <mutex>
#include <numeric>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "support/event_recorder.hpp"
#include "support/service_call.hpp"
#include "unit/services/updater/update_fixture.hpp"

namespace mirel::services::updater {
namespace {

using namespace mirel::testing;
using namespace std::chrono_literals;

// This is the endpoint template from SetUp filled with target linux, arch x86_64 and version
// 0.1.26. The two must change together, or requests miss the route.
constexpr const char* kCheckPath = "/update/mirel-app/mirel-lobby/linux-x86_64/0.1.26";

class UpdaterServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The install folder sits inside the work folder, so keys, signatures and packages made beside
    // it do not appear in a snapshot of install_.
    install_ = work_.path() / "install";
    write_file(install_ / "mirel-lobby", "old program");
    // No test package contains this file, so it shows whether an install keeps files the package
    // does not know.
    write_file(install_ / "emulator" / "flycast-mirel" / "emu.cfg", "[config]\n");
    key_ = make_key_pair(work_.path(), "release");
    settings_.endpoint =
        server_.url("/update/mirel-app/mirel-lobby/{{target}}-{{arch}}/{{current_version}}");
    settings_.pubkey = key_.pubkey;
    settings_.current_version = "0.1.26";
    settings_.target = "linux";
    settings_.arch = "x86_64";
    settings_.check_timeout = 10s;
    settings_.idle_timeout = 10s;
    settings_.install_dir = install_;
    settings_.program_name = "mirel-lobby";
  }

  RecordingResponder::Answer call(std::string_view command, const Json& args = Json::object()) {
    // One service per test, built at its first call with the settings then set.
    if (!service_) service_ = std::make_unique<UpdaterService>(settings_);
    return call_service(*service_, command, args, CallContext{"main", events_.emitter()}, 30s);
  }

  // Serves `package` at /pkg.tar.gz with `signature` and offers it as 0.2.0.
  void offer(const std::string& package_body, const std::string& signature,
             fakes::HttpRoute package_reply = {}) {
    // The signature travels in the check answer and not with the package, so a test can pair any
    // body with any signature.
    Json answer = {{"version", "0.2.0"},
                   {"pub_date", "2026-12-01T10:00:00Z"},
                   {"notes", "Faster lobby"},
                   {"url", server_.url("/pkg.tar.gz")},
                   {"signature", signature}};
    server_.route(kCheckPath, {.body = answer.dump()});
    // The body is set here, so a caller's package_reply only needs to say how the reply
    // misbehaves, such as close_after or hold.
    package_reply.body = package_body;
    server_.route("/pkg.tar.gz", package_reply);
  }

  // Checks, then downloads and installs the offer with channel 7.
  RecordingResponder::Answer check_and_install() {
    auto found = call("check");
    // Without an offer there is no id to install, so the answer of the check itself goes back to
    // the test.
    if (!found.ok || found.text == "null") return found;
    auto id = Json::parse(found.text)["id"];
    return call("download_and_install", {{"id", id}, {"channel", 7}});
  }

  // One file of the package replaces an installed one and the other lands in a folder the install
  // does not have yet.
  fs::path good_package() {
    return make_tar_gz(work_.path(), {{"mirel-lobby", "new program"}, {"share/a.txt", "added"}});
  }

  fakes::HttpServer server_;
  TempFolder work_;
  fs::path install_;
  KeyPair key_;
  UpdateSettings settings_;
  std::unique_ptr<UpdaterService> service_;
  EventRecorder events_;
};

TEST_F(UpdaterServiceTest, NoUpdateAnswersNullAndFillsTheTemplate) {
  // Status 204 means no update. The command still succeeds, with the JSON text null as its value.
  server_.route(kCheckPath, {.status = 204});
  auto a = call("check");
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, kCheckPath);
}

TEST_F(UpdaterServiceTest, OlderOrEqualVersionIsNoUpdate) {
  // By semantic versioning 0.1.26-beta.1 comes before 0.1.26, and the build part of 0.1.26+build.5
  // does not count, so neither is newer than the running version.
  for (const char* v : {"0.1.26", "0.1.25", "0.1.26-beta.1", "0.0.99", "0.1.26+build.5"}) {
    Json answer = {{"version", v}, {"url", "https://example.org/p"}, {"signature", "x"}};
    server_.route(kCheckPath, {.body = answer.dump()});
    auto a = call("check");
    EXPECT_TRUE(a.ok) << v << ": " << a.text;
    EXPECT_EQ(a.text, "null") << v;
  }
}

TEST_F(UpdaterServiceTest, ValidUpdateIsInstalledWithProgressEvents) {
  auto pkg = good_package();
  std::string body = read_file(pkg);
  offer(body, sign(key_, pkg));
  auto found = call("check");
  ASSERT_TRUE(found.ok) << found.text;
  auto offer_json = Json::parse(found.text);
  EXPECT_EQ(offer_json["version"], "0.2.0");
  EXPECT_EQ(offer_json["currentVersion"], "0.1.26");
  EXPECT_EQ(offer_json["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(offer_json["notes"], "Faster lobby");

  // The id must come from the check answer, because it ties the install to that offer.
  auto done = call("download_and_install", {{"id", offer_json["id"]}, {"channel", 7}});
  ASSERT_TRUE(done.ok) << done.text;
  EXPECT_EQ(read_file(install_ / "mirel-lobby"), "new program");
  EXPECT_EQ(read_file(install_ / "share" / "a.txt"), "added");
  EXPECT_EQ(read_file(install_ / "emulator" / "flycast-mirel" / "emu.cfg"), "[config]\n");

  const auto events = events_.events();
  // The least possible sequence is Started, one Progress and Finished.
  ASSERT_GE(events.size(), 3u);
  size_t received = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const auto& [name, p] = events[i];
    EXPECT_EQ(name, "plugin://updater");
    EXPECT_EQ(p["channel"], 7);
    // The place in the list decides the expected name: with five events, index 0 is Started, 1 to
    // 3 are Progress and 4 is Finished.
    std::string expected = i == 0 ? "Started" : i + 1 == events.size() ? "Finished" : "Progress";
    EXPECT_EQ(p["event"], expected) << i;
    // chunkLength is the size of one piece and not a running total, so the pieces must add up to
    // the whole body.
    if (expected == "Progress") received += p["data"]["chunkLength"].get<size_t>();
  }
  EXPECT_EQ(events[0].payload["data"]["contentLength"], body.size());
  EXPECT_EQ(received, body.size());
}

TEST_F(UpdaterServiceTest, FailedDownloadsLeaveTheInstallUntouched) {
  auto pkg = good_package();
  std::string body = read_file(pkg);
  std::string good_sig = sign(key_, pkg);
  KeyPair other = make_key_pair(work_.path(), "other");
  std::string other_sig = sign(other, pkg);
  std::string tampered = body;
  // Flipping one bit in the middle keeps the length the same, so the size cannot give the change
  // away and the signature has to.
  tampered[tampered.size() / 2] ^= 0x01;
  fakes::HttpRoute truncated{.close_after = body.size() / 2};
  fakes::HttpRoute stalled{.hold = true};

  struct Case {
    const char* name;
    std::string body, sig;
    fakes::HttpRoute reply;
    const char* error_part;
  };
  // The signature of the first case is valid for this very package but made with a key other than
  // settings_.pubkey, so its error differs from that of changed data.
  const Case cases[] = {
      {"other key", body, other_sig, {}, "signed with another key"},
      {"tampered", tampered, good_sig, {}, "signature does not verify"},
      {"truncated", body, good_sig, truncated, "update download failed"},
      {"stalled", body, good_sig, stalled, "stalled: no data for 300 ms"},
      {"missing signature", body, "", {}, "update signature"},
  };
  // This has to be set before the loop, whose first call builds the service. The stalled case
  // expects the same 300 ms in its error text.
  settings_.idle_timeout = 300ms;
  auto before = snapshot(install_);
  // The cases share one service, so each also shows that a failed install does not keep the next
  // check from offering an update.
  for (const auto& c : cases) {
    offer(c.body, c.sig, c.reply);
    auto a = check_and_install();
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_NE(a.text.find(c.error_part), std::string::npos) << c.name << ": " << a.text;
    EXPECT_EQ(snapshot(install_), before) << c.name;
  }
}

TEST_F(UpdaterServiceTest, CheckFailuresAreErrors) {
  settings_.check_timeout = 200ms;
  server_.route(kCheckPath, {.hold = true});
  auto a = call("check");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "the update server did not answer within 200 ms");

  server_.route(kCheckPath, {.status = 500, .body = "oops"});
  a = call("check");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "the update server answered status 500");

  server_.route(kCheckPath, {.body = "{not json"});
  EXPECT_FALSE(call("check").ok);

  // The check refuses the offer because of its package address, before any download starts.
  Json plain_http = {{"version", "0.2.0"}, {"url", "http://example.org/p"}, {"signature", "x"}};
  server_.route(kCheckPath, {.body = plain_http.dump()});
  a = call("check");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "update address is not https: http://example.org/p");
}

// The test server is plain http on loopback, which the first request may
// use; a redirect goes on only to https.
TEST_F(UpdaterServiceTest, ARedirectToPlainHttpIsNotFollowed) {
  // The target is on the same loopback server, whose address would be accepted for a first
  // request, so only the redirect rule can stop it. The request count of 0 shows that it was never
  // contacted.
  server_.route(kCheckPath, {.status = 302, .location = server_.url("/plain")});
  server_.route("/plain", {.status = 204});
  auto a = call("check");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "update request failed: Unsupported protocol");
  EXPECT_EQ(server_.requests("/plain"), 0);
}

TEST_F(UpdaterServiceTest, DownloadAndInstallAreNotOffered) {
  for (const char* c : {"download", "install"}) {
    auto a = call(c);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text,
              std::string("command plugin:updater|") + c + " is not supported by this shell");
  }
  // No check has run in this test, so no offer with id 99 was handed out.
  EXPECT_FALSE(call("download_and_install", {{"id", 99}}).ok);
}

TEST(UpdateUrl, HttpsOrLoopbackHttpOnly) {
  for (const char* ok : {"https://updates.example.org/x", "http://127.0.0.1:8080/x",
                         "http://localhost/x", "http://[::1]:9/x"})
    EXPECT_TRUE(check_update_url(ok)) << ok;
  // The second address only begins like a loopback one, so the host has to be compared as a whole.
  // The ftp address shows that loopback loosens the rule for http alone.
  for (const char* bad : {"http://example.org/x", "http://127.0.0.1.example.org/x",
                          "ftp://127.0.0.1/x", "file:///etc/passwd", "not a url"})
    EXPECT_FALSE(check_update_url(bad)) << bad;
}

} // namespace
} // namespace mirel::services::updater
