/*
 * Serves canned HTTP answers on loopback, with one accept thread and one worker thread per
 * connection. A worker reads a single request, logs it, copies the matching route under mu_ and
 * sends the response with the lock dropped. A body can pause part way, until release() is called
 * or the client closes. mu_ guards the routes, the log, the worker list and the released_ and
 * gone_ values, and cv_ announces changes to the last two.
 */
#include "fakes/fetch_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace mirel::fakes {

namespace {

bool send_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    // send() may take part of the data, so the loop resumes at off. MSG_NOSIGNAL turns a closed
    // peer into an error return instead of a SIGPIPE that would end the process.
    auto n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

std::string lower(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads one request: the head, then a body of Content-Length bytes.
bool read_request(int fd, FetchHttpServer::Seen& out) {
  std::string buf;
  char tmp[4096];
  std::size_t head_end;
  // The whole buffer is searched again after each read, so a blank line split across two reads is
  // still found.
  while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
    auto n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<std::size_t>(n));
  }
  auto line_end = buf.find("\r\n");
  auto first = buf.substr(0, line_end);
  // For "GET /a HTTP/1.1" sp1 is 3 and sp2 is 6, so the path is the 2 characters from index 4,
  // "/a".
  auto sp1 = first.find(' '), sp2 = first.rfind(' ');
  out.method = first.substr(0, sp1);
  out.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t length = 0;
  for (auto pos = line_end + 2; pos < head_end;) {
    auto e = buf.find("\r\n", pos);
    auto line = buf.substr(pos, e - pos);
    auto colon = line.find(':');
    std::string k = line.substr(0, colon), v = line.substr(colon + 1);
    while (!v.empty() && v.front() == ' ')
      v.erase(0, 1);
    if (lower(k) == "content-length") length = std::strtoul(v.c_str(), nullptr, 10);
    out.headers.emplace_back(k, v);
    pos = e + 2;
  }
  // Body bytes may have arrived along with the head. With a length of 10 and 4 bytes already here,
  // the loop below reads the other 6.
  out.body = buf.substr(head_end + 4);
  while (out.body.size() < length) {
    auto n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    out.body.append(tmp, static_cast<std::size_t>(n));
  }
  return true;
}

} // namespace

FetchHttpServer::FetchHttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one; getsockname() then writes it back into this
  // struct.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("fetch server: cannot listen");
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FetchHttpServer::~FetchHttpServer() {
  // Set before the shutdown, so that the accept loop sees it once accept4() fails.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  // Stalled workers must be let go before they are joined. The acceptor has ended by now, so
  // nothing appends to workers_ during the loop.
  release();
  for (auto& t : workers_)
    t.join();
}

void FetchHttpServer::route(const std::string& path, FetchRoute r) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(r);
}

std::string FetchHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<FetchHttpServer::Seen> FetchHttpServer::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

void FetchHttpServer::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

bool FetchHttpServer::wait_client_gone(int n) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return gone_ >= n; });
}

void FetchHttpServer::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    workers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void FetchHttpServer::serve(int fd) {
  Seen req;
  if (!read_request(fd, req)) return;
  FetchRoute r{404, "Not Found", {}, "no route"};
  {
    std::lock_guard lock(mu_);
    seen_.push_back(req);
    // The route is copied, so a later route() call cannot change a response that is being sent.
    if (auto it = routes_.find(req.path); it != routes_.end()) r = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
  for (const auto& [k, v] : r.headers)
    head += k + ": " + v + "\r\n";
  head += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
  if (!send_all(fd, head)) return;
  // With a 10-byte body, a stall_after of 4 sends 4 bytes, waits, then sends 6. A value of 50 is
  // cut to 10 and the wait follows the full body.
  std::size_t first = std::min(r.stall_after.value_or(r.body.size()), r.body.size());
  if (!send_all(fd, r.body.substr(0, first))) return;
  if (r.stall_after && !stall(fd)) return;
  send_all(fd, r.body.substr(first));
}

bool FetchHttpServer::stall(int fd) {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      // The condition variable cannot report a closed socket, so short waits alternate with a poll
      // that does not block.
      if (cv_.wait_for(lock, std::chrono::milliseconds(20), [&] { return released_; })) return true;
    }
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      {
        std::lock_guard lock(mu_);
        ++gone_;
      }
      cv_.notify_all();
      return false;
    }
  }
}

} // namespace mirel::fakes
