#pragma once
// A loopback HTTP/1.1 server standing in for the update server and its
// package host. Each path has one canned reply; a reply may stall (never
// answer) or announce more bytes than it sends. One thread per connection.
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/ip/tcp.hpp>

namespace mirel::testing {

class FakeUpdateServer {
public:
  struct Reply {
    int status = 200;
    std::string body;
    bool send_length = true;              // Content-Length header
    size_t send_only = std::string::npos; // bytes of the body actually sent
    bool stall = false;                   // accept, read the request, never answer
  };

  FakeUpdateServer();
  ~FakeUpdateServer();
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  void set(const std::string& path, Reply reply);
  std::string url(std::string_view path) const;
  // Request targets in arrival order.
  std::vector<std::string> requests() const;

private:
  void accept_loop();
  void serve(asio::ip::tcp::socket socket);

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  mutable std::mutex mu_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_thread_;
};

} // namespace mirel::testing
