// The real window's UDP sockets: bound, sent from and unbound by the page
// through the bridge, datagrams reaching the page as `plugin://udp` events.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "real_window.hpp"

namespace mirel::e2e {
namespace {

// A socket on 127.0.0.1:`port` (0: any free port); -1 when the bind fails.
int bind_udp(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

int free_udp_port() {
  int fd = bind_udp(0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int port = fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0
                 ? ntohs(a.sin_port)
                 : -1;
  if (fd >= 0) close(fd);
  return port;
}

TEST(UdpWindow, TwoIdsOfThePageExchangeADatagramAndUnbindFreesThePort) {
  auto w = RealWindow::start();
  ASSERT_TRUE(w) << RealWindow::last_error();
  const int pa = free_udp_port(), pb = free_udp_port();
  ASSERT_GT(pa, 0);
  ASSERT_GT(pb, 0);
  // Page -> backend: bind a and b, a sends to b (by name), b answers a (by
  // the source address it saw); the page collects the two datagram events and
  // the two sends' answers, then unbinds both.
  auto r = w->run_async(R"JS(
    const [pa, pb] = arguments;
    const m = window.__MIREL__;
    const got = [];
    const sent = [];
    const unlisten = await m.listen('plugin://udp', (e) => got.push(e.payload));
    await m.invoke('plugin:udp|bind', { id: 'a', bindAt: '127.0.0.1:' + pa, broadcast: false });
    await m.invoke('plugin:udp|bind', { id: 'b', bindAt: '127.0.0.1:' + pb, broadcast: false });
    sent.push(await m.invoke('plugin:udp|send',
                             { id: 'a', target: 'localhost:' + pb, message: [0, 1, 10, 13, 127, 128, 255] }));
    for (let i = 0; i < 200 && got.length < 1; i++) await new Promise((r) => setTimeout(r, 10));
    sent.push(await m.invoke('plugin:udp|send', { id: 'b', target: got[0].addr, message: [42] }));
    for (let i = 0; i < 200 && got.length < 2; i++) await new Promise((r) => setTimeout(r, 10));
    await m.invoke('plugin:udp|unbind', { id: 'a' });
    await m.invoke('plugin:udp|unbind', { id: 'b' });
    unlisten();
    return { got, sent };
  )JS",
                        Json::array({pa, pb}));
  ASSERT_TRUE(r["ok"]) << r.dump() << "\n" << w->stderr_text();
  const std::string a = "127.0.0.1:" + std::to_string(pa), b = "127.0.0.1:" + std::to_string(pb);
  EXPECT_EQ(r["value"]["got"],
            (Json::array(
                {{{"id", "b"}, {"addr", a}, {"data", Json::array({0, 1, 10, 13, 127, 128, 255})}},
                 {{"id", "a"}, {"addr", b}, {"data", Json::array({42})}}})));
  // A send answers the resolved endpoint it went to: a name as its IPv4 address.
  EXPECT_EQ(r["value"]["sent"], (Json::array({b, a})));
  // Unbinding answered after the socket was closed: the port is free at once.
  int plain = bind_udp(pb);
  EXPECT_GE(plain, 0);
  if (plain >= 0) close(plain);
}

} // namespace
} // namespace mirel::e2e
