#pragma once

// A TCP socket listening on 127.0.0.1 for the fakes' servers.

#include <cstdint>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirel::fakes {

struct LoopbackListener {
  int fd;
  std::uint16_t port; // the bound port, host order
};

// Binds `port` (0 picks a free one) and listens with `backlog`; throws
// std::runtime_error when the socket cannot be made or bound.
inline LoopbackListener listen_on_loopback(std::uint16_t port, int backlog, bool reuse_addr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  if (reuse_addr) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen failed");
  }
  return {fd, ntohs(addr.sin_port)};
}

} // namespace mirel::fakes
