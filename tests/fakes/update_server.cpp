/*
 * Serves canned HTTP replies on loopback, with one accept thread that gives each connection its
 * own worker. A worker records the request target, copies the matching reply and writes it out.
 * The mutex covers the reply table, the request record, the worker list and the stop flag.
 */
#include "fakes/update_server.hpp"

#include <asio/connect.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <istream>

namespace mirel::testing {

using asio::ip::tcp;

FakeUpdateServer::FakeUpdateServer()
    : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  // Binding to port 0 lets the system pick a free port, so the real one is read back here.
  port_ = acceptor_.local_endpoint().port();
  acceptor_thread_ = std::thread([this] { accept_loop(); });
}

FakeUpdateServer::~FakeUpdateServer() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  stopped_cv_.notify_all();
  // Wake the blocking accept with one last connection.
  asio::error_code ec;
  tcp::socket wake(io_);
  wake.connect(acceptor_.local_endpoint(), ec);
  // Join the accept thread first: after that no worker can be added, so the list can be walked
  // without the lock.
  acceptor_thread_.join();
  for (auto& w : workers_)
    w.join();
}

void FakeUpdateServer::set(const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  replies_[path] = std::move(reply);
}

std::string FakeUpdateServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> FakeUpdateServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void FakeUpdateServer::accept_loop() {
  while (true) {
    asio::error_code ec;
    tcp::socket s(io_);
    acceptor_.accept(s, ec);
    std::lock_guard lock(mu_);
    if (stopped_) return;
    if (ec) continue;
    workers_.emplace_back([this, s = std::move(s)]() mutable { serve(std::move(s)); });
  }
}

void FakeUpdateServer::serve(tcp::socket socket) {
  asio::error_code ec;
  asio::streambuf buf;
  asio::read_until(socket, buf, "\r\n\r\n", ec);
  if (ec) return;
  std::istream in(&buf);
  std::string method, target;
  in >> method >> target;
  Reply reply{404, "not found"};
  {
    std::unique_lock lock(mu_);
    requests_.push_back(target);
    if (auto it = replies_.find(target); it != replies_.end()) reply = it->second;
    // The wait gives up the mutex, so other connections are still served while this one hangs
    // until destruction.
    if (reply.stall) {
      stopped_cv_.wait(lock, [&] { return stopped_; });
      return;
    }
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Fake\r\n";
  if (reply.send_length && reply.status != 204)
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  asio::write(socket, asio::buffer(head), ec);
  if (reply.status == 204) return;
  std::string_view body(reply.body);
  // With a 10-byte body and send_only 4, the header announces 10 but 4 bytes leave; npos sends
  // everything.
  asio::write(socket, asio::buffer(body.substr(0, reply.send_only)), ec);
  socket.shutdown(tcp::socket::shutdown_both, ec);
}

} // namespace mirel::testing
