#pragma once
// A loopback HTTP proxy that only tunnels: each connection sends one
// "CONNECT host:port" request, gets "HTTP/1.1 200 Connection established"
// and then has its bytes relayed to and from that address unchanged. Any
// other request is answered 405. One thread per connection, joined when the
// proxy ends.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirel::fakes {

class ConnectProxy {
public:
  ConnectProxy(); // 127.0.0.1, a free port
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "http://127.0.0.1:<port>", the form the https_proxy variable takes.
  std::string url() const;
  // The "host:port" of every tunnel asked for so far, in order.
  std::vector<std::string> tunnels() const;

private:
  void accept_loop();
  void serve(int fd);

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::string> tunnels_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
};

} // namespace mirel::fakes
