// The latency probe against fake relays on 127.0.0.x, with short timeouts and
// a scripted monotonic clock where the times matter.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

#include "fakes/probe_relay.hpp"
#include "relays/relay_probe.hpp"
#include "util/log.hpp"

namespace mirel::relays {
namespace {

using testing::FakeProbeRelay;
using Clock = std::chrono::steady_clock;

FakeProbeRelay::Reply answer(std::string text) {
  return [text](const std::string&) { return std::optional<std::string>(text); };
}
FakeProbeRelay::Reply silence() {
  return [](const std::string&) { return std::optional<std::string>(); };
}

// Every reading of the clock is `step_ms` after the one before, so every
// answered probe has the same round trip.
ProbeClock stepping_clock(int step_ms) {
  auto t = std::make_shared<Clock::time_point>();
  return [t, step_ms] { return *t += std::chrono::milliseconds(step_ms); };
}

class RelayProbe : public ::testing::Test {
protected:
  // The first fake takes a free port; the others share it on their own address.
  FakeProbeRelay& relay(const std::string& address, FakeProbeRelay::Reply reply,
                        const std::string& reply_from = "") {
    relays_.push_back(
        std::make_unique<FakeProbeRelay>(address, port_, std::move(reply), reply_from));
    port_ = relays_.back()->port();
    return *relays_.back();
  }

  std::string probe(std::vector<std::string> hosts, ProbeClock clock = stepping_clock(5)) {
    RelayProbeOptions options;
    options.hosts = std::move(hosts);
    options.port = port_;
    options.timeout = std::chrono::milliseconds(200);
    options.draw_probe_id = [this] { return ++drawn_; };
    options.now = std::move(clock);
    return probe_relays(options);
  }

  std::vector<std::unique_ptr<FakeProbeRelay>> relays_;
  uint16_t port_ = 0;
  std::atomic<uint32_t> drawn_{0};
  log::Capture log_;
};

TEST_F(RelayProbe, CountsOnlyProperAnswersAndLogsTheFailures) {
  relay("127.0.0.2", answer("RPONG 999")); // the id is not compared
  relay("127.0.0.3", answer("RPONG"));
  relay("127.0.0.4", answer("rpong 1"));
  relay("127.0.0.5", silence());
  relay("127.0.0.6", answer("\xff"
                            "RPONG 1"));
  relay("127.0.0.7", answer("RPONG\xc2\xa0\xff"));    // U+00A0 splits; U+FFFD is a word
  relay("127.0.0.8", answer("RPONG 1"), "127.0.0.9"); // answered from another address
  const std::string text = probe({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6",
                                  "127.0.0.7", "127.0.0.8", "::1"});
  // Equal round trips: the relay probed later holds the member.
  EXPECT_EQ(text, R"({"5":"127.0.0.7"})");
  EXPECT_EQ(log_.messages(), (std::vector<std::string>{"relay ping timeout for 127.0.0.5",
                                                       "relay ping timeout for 127.0.0.8",
                                                       "no relay address found for ::1"}));
  for (const auto& line : log_.lines())
    EXPECT_EQ(line.level, log::Level::Warn);
}

TEST_F(RelayProbe, DrawsEveryIdBeforeTheFirstProbeAndSendsThemInOrder) {
  std::atomic<uint32_t> drawn_at_first_request{0};
  relay("127.0.0.2", [&](const std::string&) {
    if (drawn_at_first_request == 0) drawn_at_first_request = drawn_.load();
    return std::optional<std::string>("RPONG x");
  });
  auto& second = relay("127.0.0.3", answer("RPONG x"));
  probe({"127.0.0.2", "127.0.0.3", "127.0.0.4"});
  EXPECT_EQ(drawn_at_first_request, 3u);
  EXPECT_EQ(relays_[0]->requests(), std::vector<std::string>{"RPING 1"});
  EXPECT_EQ(second.requests(), std::vector<std::string>{"RPING 2"});
}

TEST_F(RelayProbe, OrdersKeysAsTextAndAnswersEmptyWhenNoneAnswers) {
  relay("127.0.0.2", answer("RPONG a"));
  relay("127.0.0.3", answer("RPONG b"));
  // send/receive readings: 0 then 999 ms, 2000 then 3000 ms.
  auto readings = std::make_shared<std::vector<int>>(std::vector<int>{3000, 2000, 999, 0});
  ProbeClock scripted = [readings] {
    const int ms = readings->back();
    readings->pop_back();
    return Clock::time_point(std::chrono::milliseconds(ms));
  };
  EXPECT_EQ(probe({"127.0.0.2", "127.0.0.3"}, scripted),
            R"({"1000":"127.0.0.3","999":"127.0.0.2"})");
  EXPECT_EQ(probe({"127.0.0.10"}), "{}");
  EXPECT_EQ(probe({}), "{}");
}

TEST_F(RelayProbe, MeasuresWithTheRealClock) {
  relay("127.0.0.2", answer("RPONG 1"));
  const auto json = nlohmann::json::parse(probe({"127.0.0.2"}, [] { return Clock::now(); }));
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json.begin().value(), "127.0.0.2");
  EXPECT_EQ(json.begin().key().find_first_not_of("0123456789"), std::string::npos);
}

TEST(RelayPong, AcceptsTwoWordsStartingWithRpong) {
  EXPECT_TRUE(is_relay_pong("RPONG 1"));
  EXPECT_TRUE(is_relay_pong("  RPONG\t1 2\n"));
  EXPECT_FALSE(is_relay_pong("RPONG"));
  EXPECT_FALSE(is_relay_pong("RPONG \xe3\x80\x80"));
  EXPECT_FALSE(is_relay_pong("RPONGX 1"));
  EXPECT_FALSE(is_relay_pong(""));
}

} // namespace
} // namespace mirel::relays
