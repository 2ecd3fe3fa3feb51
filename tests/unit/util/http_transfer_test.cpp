/*
 * Runs one transfer against a local server that redirects twice, recording what the callbacks
 * receive and what the server saw, then compares the two records. The same transfer object is run
 * a second time with a hop check that turns down the last URL. The server's counters span both
 * runs, so the second run is judged by what it did not add.
 */
#include "util/http_transfer.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"

namespace mirel::util {
namespace {

using fakes::HttpRoute;
using fakes::HttpServer;

// A POST redirected with 303 goes on as a GET without its body, every hop's
// URL reaches the check before it is requested, and the head and body handed
// on are the final response's.
TEST(HttpTransfer, EveryHopIsCheckedAndA303GoesOnAsGet) {
  HttpServer server;
  // The two redirects differ on purpose: 303 turns the POST into a GET, while 307 repeats whatever
  // method it was reached with, here already GET.
  server.route("/form", HttpRoute{.status = 303, .body = "see other", .location = "/moved"});
  server.route("/moved", HttpRoute{.status = 307, .location = "/final"});
  server.route("/final", HttpRoute{.body = "done", .headers = {{"X-Final", "1"}}});
  std::vector<std::pair<std::string, int>> hops;
  std::string body;
  std::optional<HttpHead> head;
  HttpTransfer t;
  t.url = server.url("/form");
  t.method = "POST";
  t.body = "a=1";
  t.is_redirect = is_fetch_redirect;
  t.check_hop = [&](const std::string& url, int hop) {
    hops.emplace_back(url, hop);
    return Status{};
  };
  t.on_head = [&](const HttpHead& h) {
    head = h;
    return Status{};
  };
  t.on_body = [&](std::string_view bytes) {
    body.append(bytes);
    return Status{};
  };
  const HttpOutcome out = perform_http(t);
  ASSERT_TRUE(out.ok()) << out.text;
  EXPECT_EQ(hops,
            (std::vector<std::pair<std::string, int>>{
                {server.url("/form"), 0}, {server.url("/moved"), 1}, {server.url("/final"), 2}}));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->url, server.url("/final"));
  EXPECT_EQ(head->content_length, 4u);
  EXPECT_EQ(body, "done");
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "a=1");
  // Index 0 is the original POST; 1 and 2 are the requests after the 303 and the 307, both without
  // a body.
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(seen[i].method, "GET") << seen[i].path;
    EXPECT_EQ(seen[i].body, "") << seen[i].path;
  }

  t.check_hop = [&](const std::string& url, int) {
    return url == server.url("/final") ? err("refused here") : Status{};
  };
  const HttpOutcome refused = perform_http(t);
  EXPECT_EQ(refused.end, HttpOutcome::End::refused);
  EXPECT_EQ(refused.text, "refused here");
  // The one request dates from the first run: the refused hop ended the transfer before the URL
  // was asked for.
  EXPECT_EQ(server.requests("/final"), 1);
}

} // namespace
} // namespace mirel::util
