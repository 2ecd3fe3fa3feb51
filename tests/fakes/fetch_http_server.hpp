#pragma once
// A loopback HTTP/1.1 server for the page's fetch: fixed answers per path
// (status line, headers, body), the requests it saw, and bodies that stall
// part way until released or until the client goes away. One response per
// connection.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mirel::fakes {

struct FetchRoute {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::size_t> stall_after; // body bytes sent before the stall
};

class FetchHttpServer {
public:
  struct Seen {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };

  FetchHttpServer(); // 127.0.0.1, a free port
  ~FetchHttpServer();
  FetchHttpServer(const FetchHttpServer&) = delete;
  FetchHttpServer& operator=(const FetchHttpServer&) = delete;

  void route(const std::string& path, FetchRoute r);
  std::string url(const std::string& path) const;
  std::vector<Seen> seen() const;
  // Stalled bodies go on.
  void release();
  // Blocks until `n` stalled responses saw their client close the connection.
  bool wait_client_gone(int n);

private:
  void accept_loop();
  void serve(int fd);
  bool stall(int fd); // false when the client went away

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, FetchRoute> routes_;
  std::vector<Seen> seen_;
  bool released_ = false;
  int gone_ = 0;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

} // namespace mirel::fakes
