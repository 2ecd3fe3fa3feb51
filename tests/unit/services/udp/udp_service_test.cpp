/*
 * Drives the UDP service through real sockets on the loopback interface. A test binds ids to free
 * ports, sends through the service or a plain socket, and waits for the datagrams to come back as
 * events in a recorder. The call context ties these together: it names the window that owns the
 * sockets and carries the function that emits the events. Plain sockets outside the service show
 * whether a port is held or free.
 */
#include "services/udp/udp_service.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <thread>

#include "support/event_recorder.hpp"
#include "support/service_call.hpp"
#include "util/log.hpp"

namespace mirel::services::udp {
namespace {

using asio::ip::udp;

// Port 0 lets the system choose a port. The socket closes on return, which leaves the number for
// the caller to bind.
std::uint16_t free_port() {
  asio::io_context io;
  udp::socket s(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  return s.local_endpoint().port();
}

// The order of the members matters: the context takes its emitter from the recorder, and the
// service, declared last, is destroyed first, while the other two still exist.
class UdpServiceTest : public ::testing::Test {
protected:
  testing::RecordingResponder::Answer call(const char* command, const Json& args) {
    return testing::call_service(service_, command, args, ctx_);
  }
  bool bind(const std::string& id, std::uint16_t port) {
    return call("bind",
                {{"id", id}, {"bindAt", "127.0.0.1:" + std::to_string(port)}, {"broadcast", false}})
        .ok;
  }

  testing::EventRecorder events_;
  CallContext ctx_{"main", events_.emitter()};
  UdpService service_;
};

TEST_F(UdpServiceTest, DatagramBetweenTwoIdsCarriesIdAddressAndEveryByteValue) {
  auto pa = free_port(), pb = free_port();
  ASSERT_TRUE(bind("a", pa));
  ASSERT_TRUE(bind("b", pb));
  // Every byte value from 0 to 255 appears once, so a conversion that treats data as text or as
  // signed numbers would show.
  Json all = Json::array();
  for (int i = 0; i < 256; ++i)
    all.push_back(i);
  // The largest datagram the service takes. The pattern repeats every 251 bytes and not every 256,
  // so byte 256 holds 5 where byte 0 holds 0, and blocks of 256 bytes that were swapped or
  // repeated would differ.
  Json big = Json::array();
  for (std::size_t i = 0; i < kMaxDatagram; ++i)
    big.push_back(i % 251);
  auto target = "127.0.0.1:" + std::to_string(pb);
  ASSERT_TRUE(call("send", {{"id", "a"}, {"target", target}, {"message", all}}).ok);
  ASSERT_TRUE(
      call("send", {{"id", "a"}, {"target", "localhost:" + std::to_string(pb)}, {"message", big}})
          .ok);
  // Sending and receiving are separate steps, so the test waits for two events before it looks at
  // them.
  auto got = events_.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, kDatagramEvent);
  // The id is that of the receiving socket, while the address is the sender's.
  EXPECT_EQ(got[0].payload["id"], "b");
  EXPECT_EQ(got[0].payload["addr"], "127.0.0.1:" + std::to_string(pa));
  EXPECT_EQ(got[0].payload["data"], all);
  EXPECT_EQ(got[1].payload["data"], big);
}

TEST_F(UdpServiceTest, SendAnswersTheResolvedEndpointItSentTo) {
  auto pa = free_port(), pb = free_port();
  ASSERT_TRUE(bind("a", pa));
  ASSERT_TRUE(bind("b", pb));
  const auto b = std::to_string(pb);
  const std::pair<std::string, std::string> cases[] = {
      {"127.0.0.1:" + b, "127.0.0.1:" + b},
      {"localhost:" + b, "127.0.0.1:" + b},
  };
  for (const auto& [target, sent_to] : cases) {
    auto a = call("send", {{"id", "a"}, {"target", target}, {"message", {7}}});
    ASSERT_TRUE(a.ok) << a.text;
    // The answer is JSON text, a quoted string, so it is parsed before comparing. For "localhost"
    // it must give the numeric address.
    EXPECT_EQ(Json::parse(a.text), sent_to) << target;
  }
  EXPECT_EQ(events_.wait_for(2).size(), 2u);
}

TEST_F(UdpServiceTest, BindOfBusyPortFails) {
  asio::io_context io;
  // A socket outside the service takes the port on all interfaces, the same address the service
  // then asks for.
  udp::socket plain(io, udp::endpoint(asio::ip::address_v4::any(), 0));
  auto a = call("bind", {{"id", "x"},
                         {"bindAt", "0.0.0.0:" + std::to_string(plain.local_endpoint().port())}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text.find("failed to bind"), std::string::npos) << a.text;
}

TEST_F(UdpServiceTest, RebindingAnIdReleasesItsOldSocket) {
  auto p = free_port();
  ASSERT_TRUE(bind("host", p));
  // The second bind asks for the port that the same id still holds, so it can succeed only if the
  // old socket is closed first.
  EXPECT_TRUE(bind("host", p));
  // The port is in use again after the rebind, so another id can't have it.
  EXPECT_FALSE(bind("other", p));
}

TEST_F(UdpServiceTest, AfterUnbindThePortIsFreeAndNoEventArrives) {
  auto pa = free_port(), pb = free_port();
  ASSERT_TRUE(bind("a", pa));
  ASSERT_TRUE(bind("b", pb));
  ASSERT_TRUE(call("unbind", {{"id", "b"}}).ok);
  asio::io_context io;
  udp::socket plain(io);
  plain.open(udp::v4());
  asio::error_code ec;
  // That this bind succeeds is the proof that the service closed its socket.
  plain.bind(udp::endpoint(asio::ip::address_v4::loopback(), pb), ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(
      call("send",
           {{"id", "a"}, {"target", "127.0.0.1:" + std::to_string(pb)}, {"message", {1, 2, 3}}})
          .ok);
  std::array<char, 16> buf{};
  udp::endpoint from;
  // This call blocks until a datagram arrives. Its three bytes came from "a", which the unbind of
  // "b" must not affect.
  EXPECT_EQ(plain.receive_from(asio::buffer(buf), from), 3u); // the plain socket got it
  // A datagram to `a` (still bound) is delivered after anything for `b` would be.
  plain.send_to(asio::buffer("z", 1), udp::endpoint(asio::ip::address_v4::loopback(), pa));
  auto got = events_.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload["id"], "a");
}

TEST_F(UdpServiceTest, SendFailsForUnknownIdOrUnresolvableName) {
  auto p = free_port();
  EXPECT_FALSE(call("send", {{"id", "nope"}, {"target", "127.0.0.1:9"}, {"message", {1}}}).ok);
  ASSERT_TRUE(bind("a", p));
  // Names under .invalid are reserved and never resolve, so this doesn't depend on the network.
  EXPECT_FALSE(
      call("send", {{"id", "a"}, {"target", "no-such-host.invalid:9"}, {"message", {1}}}).ok);
  // Port 0 is useful for binding but is refused as a target.
  EXPECT_FALSE(call("send", {{"id", "a"}, {"target", "127.0.0.1:0"}, {"message", {1}}}).ok);
}

TEST_F(UdpServiceTest, SocketsBelongToTheWindowThatBoundThem) {
  ASSERT_TRUE(bind("a", free_port()));
  // The other context shares the emitter and differs only in its window, so the refusal can come
  // only from the ownership of the id.
  CallContext other{"other", events_.emitter()};
  auto a = testing::call_service(service_, "send",
                                 {{"id", "a"}, {"target", "127.0.0.1:9"}, {"message", {1}}}, other);
  EXPECT_FALSE(a.ok);
}

// A page that does not take its datagrams: each socket keeps at most its
// bounds waiting, drops the rest with one log line, and takes datagrams again
// once the page has had the waiting ones.
TEST_F(UdpServiceTest, DatagramsWaitingForThePageAreBoundedPerSocket) {
  // Guards the list of callbacks, which is filled while datagrams are delivered and emptied by the
  // test.
  std::mutex mu;
  std::vector<std::function<void()>> held;
  // Each event is recorded at once, but its "delivered" callback is held back. To the service the
  // datagram is then still waiting for the page, and counts against the bounds.
  ctx_.emit_delivered = [&](const std::string& name, const Json& payload,
                            std::function<void()> delivered) {
    events_.emitter()(name, payload);
    std::lock_guard lock(mu);
    held.push_back(std::move(delivered));
  };
  struct Case {
    std::size_t size, sent, kept;
  };
  // The first case reaches the bound on the number of datagrams with one byte each. The second
  // reaches the bound on bytes: 20 datagrams of 65000 bytes make 1300000. The division rounds
  // down, since a datagram that fits only in part isn't kept.
  const Case cases[] = {{1, kMaxQueuedDatagrams + 20, kMaxQueuedDatagrams},
                        {65000, 20, kMaxQueuedBytes / 65000}};
  asio::io_context io;
  udp::socket plain(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  for (const auto& c : cases) {
    // A new capture for each case, so the drop lines of one round aren't counted in the next.
    log::Capture capture;
    events_.clear();
    auto p = free_port();
    ASSERT_TRUE(bind("game", p));
    const udp::endpoint to(asio::ip::address_v4::loopback(), p);
    const std::vector<char> body(c.size, 'j');
    // Each kept datagram is awaited and the rest paced, so the kernel's
    // receive buffer never drops one itself.
    for (std::size_t i = 0; i < c.kept; ++i) {
      plain.send_to(asio::buffer(body), to);
      ASSERT_EQ(events_.wait_for(i + 1).size(), i + 1) << c.size;
    }
    for (std::size_t i = c.kept; i < c.sent; ++i) {
      plain.send_to(asio::buffer(body), to);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Gives a surplus datagram that was wrongly kept time to appear before the events are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(events_.events().size(), c.kept) << c.size;
    int drop_lines = 0;
    for (const auto& m : capture.messages())
      drop_lines += m.find("datagrams dropped") != std::string::npos;
    // All the drops of a round share one line, so a flood of datagrams doesn't become a flood of
    // log lines.
    EXPECT_EQ(drop_lines, 1) << c.size;
    {
      std::lock_guard lock(mu);
      // Running the callbacks tells the service that the page has had its datagrams, which makes
      // room again.
      for (auto& d : held)
        d();
      held.clear();
    }
    // One more datagram must now get through, so the count rises from kept to kept + 1.
    plain.send_to(asio::buffer(body), to);
    EXPECT_EQ(events_.wait_for(c.kept + 1, std::chrono::seconds(2)).size(), c.kept + 1) << c.size;
    // The next round binds the same id to a new port and starts with nothing waiting.
    ASSERT_TRUE(call("unbind", {{"id", "game"}}).ok);
  }
}

} // namespace
} // namespace mirel::services::udp
