/*
 * Receives UDP datagrams on one background thread, logs them and answers through a callback. The
 * constructor finishes the sockets and the port before starting the thread, which then uses them
 * without a lock; mu_ guards the request log alone.
 */
#include "fakes/probe_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace mirel::testing {
namespace {

int bound_socket(const std::string& address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // inet_pton() returns 1 only for a valid dotted IPv4 address, so host names end in the
  // exception.
  if (fd < 0 || ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("fake relay cannot bind " + address + ":" + std::to_string(port));
  }
  return fd;
}

} // namespace

FakeProbeRelay::FakeProbeRelay(const std::string& address, uint16_t port, Reply reply,
                               const std::string& reply_from)
    : reply_(std::move(reply)) {
  fd_ = bound_socket(address, port);
  // With reply_from set, answers leave from another address and a port the kernel picks, so the
  // sender sees a source it did not write to.
  reply_fd_ = reply_from.empty() ? fd_ : bound_socket(reply_from, 0);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeProbeRelay::~FakeProbeRelay() {
  stop_ = true;
  thread_.join();
  // Both descriptors may be the same socket, which must be closed once.
  if (reply_fd_ != fd_) ::close(reply_fd_);
  ::close(fd_);
}

std::vector<std::string> FakeProbeRelay::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeProbeRelay::serve() {
  char buf[65536];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The 20 ms limit lets the loop notice stop_ when no traffic arrives.
    if (::poll(&p, 1, 20) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) continue;
    const std::string request(buf, static_cast<size_t>(n));
    {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
    }
    // The callback runs on this thread with mu_ free, so it may call requests(). An empty result
    // sends nothing.
    if (auto answer = reply_(request))
      ::sendto(reply_fd_, answer->data(), answer->size(), 0, reinterpret_cast<sockaddr*>(&from),
               len);
  }
}

} // namespace mirel::testing
