/*
 * Runs an HTTP proxy that accepts only CONNECT and records the targets asked for. One thread
 * accepts clients and starts a worker for each; the worker reads the request head, connects to the
 * target and passes bytes both ways until a side ends. The mutex guards the recorded targets and
 * the open sockets, which the destructor shuts down to wake blocked workers.
 */
#include "fakes/connect_proxy.hpp"
#include "fakes/loopback_listen.hpp"

#include <algorithm>
#include <stdexcept>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirel::fakes {
namespace {

// A send may take only part of the buffer, hence the loop; MSG_NOSIGNAL makes a closed peer return
// false instead of raising SIGPIPE.
bool send_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool send_text(int fd, const std::string& s) { return send_all(fd, s.data(), s.size()); }

// Reads up to the blank line that ends the request head. Bytes after it are
// left in `rest` (a client may send its first TLS record at once).
bool read_head(int fd, std::string& head, std::string& rest) {
  char tmp[4096];
  std::string buf;
  size_t end;
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0 || buf.size() > 65536) return false;
    buf.append(tmp, static_cast<size_t>(n));
  }
  head = buf.substr(0, end);
  rest = buf.substr(end + 4);
  return true;
}

// Splits at the last colon, so "[::1]:443" gives "[::1]" and "443"; the brackets are dropped
// because getaddrinfo wants the bare address.
int connect_to(const std::string& authority) {
  size_t colon = authority.rfind(':');
  if (colon == std::string::npos) return -1;
  std::string host = authority.substr(0, colon), port = authority.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

// Copies bytes both ways until either side closes.
void relay(int a, int b) {
  char buf[16384];
  for (;;) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    if (::poll(p, 2, -1) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors also go to recv, whose result of 0 or -1 ends the relay.
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !send_all(i == 0 ? b : a, buf, static_cast<size_t>(n))) return;
    }
  }
}

} // namespace

ConnectProxy::ConnectProxy() {
  const LoopbackListener listener = listen_on_loopback(0, 16, false);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
  // Set before the shutdown, so the acceptor sees it when accept4 fails and returns. Joining it
  // first means workers_ no longer grows below.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  {
    // Released before the joins, since each worker takes this lock to clean up and closes its own
    // sockets.
    std::lock_guard lock(mu_);
    for (int fd : open_fds_)
      ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : workers_)
    t.join();
  ::close(listen_fd_);
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ConnectProxy::tunnels() const {
  std::lock_guard lock(mu_);
  return tunnels_;
}

void ConnectProxy::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mu_);
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void ConnectProxy::serve(int fd) {
  std::string head, rest;
  int upstream = -1;
  if (read_head(fd, head, rest)) {
    std::string line = head.substr(0, head.find("\r\n"));
    size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
    if (line.rfind("CONNECT ", 0) != 0 || sp2 == std::string::npos) {
      send_text(fd, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    } else {
      // For "CONNECT localhost:443 HTTP/1.1" the spaces are at 7 and 21, giving 13 characters from
      // position 8.
      std::string authority = line.substr(sp1 + 1, sp2 - sp1 - 1);
      {
        std::lock_guard lock(mu_);
        tunnels_.push_back(authority);
        // Tested under the lock, so an upstream is either listed before the destructor's shutdown
        // pass or never opened.
        if (!stopping_) upstream = connect_to(authority);
        if (upstream >= 0) open_fds_.push_back(upstream);
      }
      if (upstream < 0) {
        send_text(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      } else if (send_text(fd, "HTTP/1.1 200 Connection established\r\n\r\n") &&
                 send_all(upstream, rest.data(), rest.size())) {
        // Bytes read along with the head have already gone upstream, as recv will not return them
        // again.
        relay(fd, upstream);
      }
    }
  }
  // Unlisting and closing under one lock keeps the destructor from shutting down a reused
  // descriptor number.
  std::lock_guard lock(mu_);
  for (int f : {fd, upstream}) {
    if (f < 0) continue;
    ::shutdown(f, SHUT_RDWR);
    open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), f));
    ::close(f);
  }
}

} // namespace mirel::fakes
