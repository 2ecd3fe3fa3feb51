/*
 * Runs the HTTP service against a local fake server and compares what the page is told with what
 * the server saw. A request takes several calls: "fetch" answers an id, "fetch_send" trades it for
 * the response head, and "fetch_read_body" is repeated with the head's own id until the last
 * chunk. The fixture wraps these steps and supplies a scope that the tests can widen by one more
 * origin. The cases cover redirects, refusals, cancelling and the release of open responses.
 */
#include "services/http/http_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "fakes/http_server.hpp"
#include "support/service_call.hpp"
#include "util/base64.hpp"

namespace mirel::services::http {
namespace {

using Answer = testing::RecordingResponder::Answer;

class HttpServiceTest : public ::testing::Test {
protected:
  // The scope of these tests: everything below /allowed/ of the fake server.
  Status in_scope(std::string_view url) {
    // A match at position 0 is a prefix test, so the address must start with the allowed folder.
    if (url.rfind(server_.url("/allowed/"), 0) == 0) return {};
    // The empty check matters: an empty prefix would match each address and open the scope
    // completely.
    if (!also_allowed_.empty() && url.rfind(also_allowed_, 0) == 0) return {};
    return err("url not allowed on the configured scope: " + std::string(url));
  }
  // Without a context of its own a call comes from the window "main"; passing another one plays a
  // foreign window.
  Answer call(const char* command, const Json& args, const CallContext* ctx = nullptr) {
    return testing::call_service(service_, command, args, ctx ? *ctx : ctx_);
  }
  // A failed answer is reported but does not end the test. Its text is an error message and not
  // JSON, so a null value is returned instead of parsing it.
  Json ok(const Answer& a) {
    EXPECT_TRUE(a.ok) << a.text;
    return a.ok ? Json::parse(a.text) : Json();
  }
  // fetch + fetch_send of a GET.
  Answer get(const std::string& url) {
    auto id = call("fetch", {{"method", "GET"}, {"url", url}});
    // A refusal at the first step is handed back unchanged, so the caller sees one failed answer
    // whichever step refused.
    if (!id.ok) return id;
    return call("fetch_send", {{"rid", Json::parse(id.text)}});
  }
  std::string read_all(const Json& rid, int* chunks = nullptr) {
    std::string out;
    for (int n = 1;; ++n) {
      auto c = ok(call("fetch_read_body", {{"rid", rid}}));
      // Null ends the body without a further chunk, and then the count is left unset. A failed
      // read also ends here, because ok() turns it into null.
      if (c.is_null()) return out;
      // Added before the flag is looked at, since the last chunk can carry data too.
      out += *util::base64_decode(c["data"].get<std::string>());
      if (c["last"].get<bool>()) {
        if (chunks) *chunks = n;
        return out;
      }
    }
  }

  fakes::HttpServer server_;
  std::string also_allowed_; // a second origin inside the scope
  CallContext ctx_{"main", [](const std::string&, const Json&) {}};
  // Declared last, so it is destroyed first, while the server and the scope text its callback uses
  // still exist. The callback reads also_allowed_ at each check, so a test may set it after
  // construction.
  HttpService service_{[this](std::string_view url) { return in_scope(url); }};
};

TEST_F(HttpServiceTest, SendsTheRequestAndStreamsTheBody) {
  // 3145735 bytes: large enough to need several chunks, and not a round size, so the last one has
  // an odd length.
  std::string body(3 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(i * 31 % 256);
  server_.route(
      "/allowed/blob",
      {.status = 201, .body = body, .headers = {{"X-Reply", "yes"}}, .reason = "Created"});
  // The body has a zero in the middle and is given with its length, to show that it is not cut
  // there.
  auto id = call("fetch", {{"method", "POST"},
                           {"url", server_.url("/allowed/blob")},
                           {"headers", Json::array({Json::array({"X-Test", "1"})})},
                           {"body", util::base64_encode(std::string("a\0b", 3))}});
  auto head = ok(call("fetch_send", {{"rid", Json::parse(id.text)}}));
  EXPECT_EQ(head["status"], 201);
  EXPECT_EQ(head["statusText"], "Created");
  EXPECT_NE(head["headers"].dump().find(R"(["X-Reply","yes"])"), std::string::npos);
  int chunks = 0;
  EXPECT_EQ(read_all(head["rid"], &chunks), body);
  // The body must arrive in pieces and not as one answer.
  EXPECT_GT(chunks, 1);
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, std::string("a\0b", 3));
  EXPECT_NE(std::find(seen[0].headers.begin(), seen[0].headers.end(),
                      std::pair<std::string, std::string>("X-Test", "1")),
            seen[0].headers.end());
}

TEST_F(HttpServiceTest, AnswersTheStatusTextOfTheResponse) {
  const std::pair<int, const char*> cases[] = {{404, "Not Found"},
                                               {500, "Internal Server Error"},
                                               {418, "I'm a teapot"},
                                               {204, "No Content"}};
  for (auto [status, reason] : cases) {
    // The same path is given a new answer in each round.
    server_.route("/allowed/s", {.status = status, .reason = reason});
    auto head = ok(get(server_.url("/allowed/s")));
    EXPECT_EQ(head["status"], status);
    EXPECT_EQ(head["statusText"], reason);
    // None of these routes has a body, so reading must end cleanly with nothing collected.
    EXPECT_EQ(read_all(head["rid"]), "");
  }
}

TEST_F(HttpServiceTest, FollowsARedirectInsideTheScope) {
  server_.route("/allowed/old", {.status = 302, .body = "moved", .location = "/allowed/new"});
  server_.route("/allowed/new", {.body = "here"});
  auto head = ok(get(server_.url("/allowed/old")));
  EXPECT_EQ(head["status"], 200);
  // The head names the address that finally answered, not the one asked for.
  EXPECT_EQ(head["url"], server_.url("/allowed/new"));
  EXPECT_EQ(read_all(head["rid"]), "here");
}

TEST_F(HttpServiceTest, RefusesARedirectOutOfTheScopeBeforeConnecting) {
  server_.route("/allowed/away", {.status = 301, .location = "/secret"});
  server_.route("/secret", {.body = "secret"});
  auto a = get(server_.url("/allowed/away"));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "url not allowed on the configured scope: " + server_.url("/secret"));
  // The refusal text alone would not show that no request went out; the server's own list does.
  for (const auto& s : server_.seen())
    EXPECT_NE(s.path, "/secret");
}

TEST_F(HttpServiceTest, CredentialsDoNotFollowARedirectToAnotherOrigin) {
  fakes::HttpServer other;
  // Without this the second hop would be refused by the scope and the header check never reached.
  also_allowed_ = other.url("/");
  // The first hop stays on the same server and the second leaves it, so one request shows both
  // keeping and dropping of credentials.
  server_.route("/allowed/here", {.status = 302, .location = "/allowed/next"});
  server_.route("/allowed/next", {.status = 307, .location = other.url("/there")});
  other.route("/there", {.body = "done"});
  auto id = call("fetch", {{"url", server_.url("/allowed/here")},
                           {"headers", Json::array({Json::array({"Authorization", "Bearer t0k"}),
                                                    Json::array({"cookie", "s=1"}),
                                                    Json::array({"X-Keep", "1"})})}});
  auto head = ok(call("fetch_send", {{"rid", Json::parse(id.text)}}));
  EXPECT_EQ(read_all(head["rid"]), "done");
  // The set compares names by exact case, so the lookups below use the spelling that was sent.
  auto names = [](const fakes::HttpServer::Seen& s) {
    std::set<std::string> out;
    for (const auto& h : s.headers)
      out.insert(h.first);
    return out;
  };
  auto here = server_.seen();
  // One request for each of the two paths on this server.
  ASSERT_EQ(here.size(), 2u);
  for (const auto& s : here) {
    EXPECT_TRUE(names(s).count("Authorization")) << s.path;
    EXPECT_TRUE(names(s).count("cookie")) << s.path;
  }
  auto there = other.seen();
  ASSERT_EQ(there.size(), 1u);
  EXPECT_FALSE(names(there[0]).count("Authorization"));
  EXPECT_FALSE(names(there[0]).count("cookie"));
  // Only the credentials are dropped; an ordinary header still crosses over.
  EXPECT_TRUE(names(there[0]).count("X-Keep"));
}

TEST_F(HttpServiceTest, EndlessRedirectsStopAfterTen) {
  server_.route("/allowed/loop", {.status = 307, .location = "/allowed/loop"});
  EXPECT_FALSE(get(server_.url("/allowed/loop")).ok);
  // The first request and ten followed redirects make 11; the redirect answered to the eleventh is
  // not followed.
  EXPECT_EQ(server_.seen().size(), 11u);
}

TEST_F(HttpServiceTest, RefusesUrlsOutsideTheScopeAndOtherSchemes) {
  // This scope admits everything, so the refusals below can only come from the service's own check
  // of the scheme.
  HttpService open_scope{[](std::string_view) { return Status{}; }};
  for (std::string url : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/x")}) {
    auto id = testing::call_service(open_scope, "fetch", {{"url", url}}, ctx_);
    // The id is still given out; the scheme is refused when the request is sent.
    ASSERT_TRUE(id.ok);
    auto a = testing::call_service(open_scope, "fetch_send", {{"rid", Json::parse(id.text)}}, ctx_);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "url not allowed on the configured scope: " + url);
  }
  // Here the fixture's scope already refuses at "fetch", before there is an id.
  auto a = call("fetch", {{"url", server_.url("/elsewhere")}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "url not allowed on the configured scope: " + server_.url("/elsewhere"));
}

TEST_F(HttpServiceTest, CancelMidBodyDropsTheConnection) {
  server_.route("/allowed/slow", {.body = std::string(200000, 'x'), .stall_after = 1000});
  auto head = ok(get(server_.url("/allowed/slow")));
  auto first = ok(call("fetch_read_body", {{"rid", head["rid"]}}));
  // The server holds back after 1000 of 200000 bytes, so the transfer is still running when it is
  // cancelled.
  EXPECT_FALSE(first["last"].get<bool>());
  EXPECT_TRUE(call("fetch_cancel_body", {{"rid", head["rid"]}}).ok);
  EXPECT_TRUE(server_.wait_client_gone(1));
  // Cancelling also ends the id, so a later read fails.
  EXPECT_FALSE(call("fetch_read_body", {{"rid", head["rid"]}}).ok);
}

// A response the page never reads to its end stays open until the service
// goes; then nothing of the call may stay behind (its responder, the job and
// the service's ids).
TEST_F(HttpServiceTest, AnOpenResponseIsFreedWithTheService) {
  server_.route("/allowed/page", {.body = std::string(100, 'x')});
  // A weak pointer watches the responder without keeping it alive.
  std::weak_ptr<testing::RecordingResponder> sent;
  {
    HttpService service([this](std::string_view url) { return in_scope(url); });
    auto id =
        testing::call_service(service, "fetch", {{"url", server_.url("/allowed/page")}}, ctx_);
    // Made by hand, because the test needs the pointer itself.
    auto r = testing::make_responder();
    service.call("fetch_send", {{"rid", Json::parse(id.text)}}, ctx_, r);
    auto head = r->wait();
    ASSERT_TRUE(head && head->ok);
    // At the end of this block the test's own pointer goes first and then the service, with the
    // body still unread.
    sent = r;
  }
  // The transfer thread lets go of its job once the body has come.
  for (int i = 0; i < 1000 && !sent.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above waits up to 1000 times 10 ms, about ten seconds, as the release happens on
  // another thread.
  EXPECT_TRUE(sent.expired());
}

TEST_F(HttpServiceTest, CancelBeforeSendAndForeignWindowIdsFail) {
  server_.route("/allowed/x", {.body = "x"});
  auto id = Json::parse(call("fetch", {{"url", server_.url("/allowed/x")}}).text);
  CallContext other{"other", ctx_.emit};
  EXPECT_FALSE(call("fetch_send", {{"rid", id}}, &other).ok);
  // The foreign window's attempt must not have used up the id, so its owner can still cancel it.
  EXPECT_TRUE(call("fetch_cancel", {{"rid", id}}).ok);
  EXPECT_FALSE(call("fetch_send", {{"rid", id}}).ok);
  // Neither failed send reached the network.
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(HttpServiceTest, RefusesHeaderLinesSmuggledIntoAValue) {
  auto a = call("fetch", {{"url", server_.url("/allowed/x")},
                          {"headers", Json::array({Json::array({"X", "a\r\nEvil: 1"})})}});
  // The line break is refused when the request is created, before anything is sent.
  EXPECT_FALSE(a.ok);
}

// The permission set's scope admits only the lobby server and the replay
// service, never a loopback test server.
TEST_F(HttpServiceTest, TheDefaultScopeIsThePermissionSets) {
  HttpService real;
  auto a = testing::call_service(real, "fetch", {{"url", server_.url("/allowed/x")}}, ctx_);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "url not allowed on the configured scope: " + server_.url("/allowed/x"));
}

} // namespace
} // namespace mirel::services::http
