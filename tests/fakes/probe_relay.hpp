#pragma once
// A loopback stand-in for one regional relay's answer to "RPING <id>": a UDP
// socket on 127.0.0.x that answers each request as the test says, from its
// own address or from another one. Its thread polls until the object dies.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirel::testing {

class FakeProbeRelay {
public:
  // The answer to one request, or nothing for silence.
  using Reply = std::function<std::optional<std::string>(const std::string& request)>;

  // Binds address:port (port 0: any). With `reply_from` set, answers leave
  // from a second socket bound to that address.
  FakeProbeRelay(const std::string& address, uint16_t port, Reply reply,
                 const std::string& reply_from = "");
  ~FakeProbeRelay();
  FakeProbeRelay(const FakeProbeRelay&) = delete;
  FakeProbeRelay& operator=(const FakeProbeRelay&) = delete;

  uint16_t port() const { return port_; }
  std::vector<std::string> requests() const;

private:
  void serve();

  int fd_ = -1;
  int reply_fd_ = -1;
  uint16_t port_ = 0;
  Reply reply_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

} // namespace mirel::testing
