#pragma once
// The page's UDP sockets, named by (owner window, id). Every socket operation
// and every receive runs on one Asio thread owned by this object; callers on
// any thread hand work to it and get their answer through a callback that runs
// on that thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "util/result.hpp"

namespace mirel::services::udp {

// The largest payload of one IPv4 UDP datagram.
inline constexpr std::size_t kMaxDatagram = 65507;

struct Datagram {
  std::string id;
  std::string addr; // source, "ip:port"
  std::vector<std::uint8_t> data;
};

// What one socket may have waiting for the page: beyond either bound a
// datagram is dropped, as the network itself may drop it.
inline constexpr std::size_t kMaxQueuedDatagrams = 4096;
inline constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;

// Runs on the socket thread for every datagram received and kept. The sink
// calls `delivered` (from any thread) once the page has the datagram; until
// then it counts against the socket's bounds.
using DatagramSink = std::function<void(const Datagram&, std::function<void()> delivered)>;
using Done = std::function<void(Status)>;
// A send's answer: the resolved IPv4 endpoint it went to, "ip:port".
using SendDone = std::function<void(Result<std::string>)>;

class UdpSockets {
public:
  UdpSockets();
  ~UdpSockets();
  UdpSockets(const UdpSockets&) = delete;
  UdpSockets& operator=(const UdpSockets&) = delete;

  // Binds `bind_at` ("ip:port", IPv4) without address reuse, so a port in use
  // fails. An id already bound is closed first.
  void bind(std::string owner, std::string id, std::string bind_at, bool broadcast,
            DatagramSink sink, Done done);
  // Resolves `target` ("host:port") to IPv4 and sends one datagram; answers
  // the endpoint sent to (`localhost:8001` answers `127.0.0.1:8001`), the
  // source address a reply from that peer carries.
  void send(std::string owner, std::string id, std::string target,
            std::vector<std::uint8_t> message, SendDone done);
  // Closes the socket; once `done` runs, no datagram of it reaches the sink
  // and its port is free. An id that is not bound is already unbound.
  void unbind(std::string owner, std::string id, Done done);

private:
  struct Socket;
  using Key = std::pair<std::string, std::string>;

  void start_receive(const std::shared_ptr<Socket>& s);
  void close_socket(const Key& key);
  void send_to(const Key& key, const std::shared_ptr<Socket>& s, const asio::ip::udp::endpoint& to,
               const std::vector<std::uint8_t>& message, const SendDone& done);

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::ip::udp::resolver resolver_;
  std::map<Key, std::shared_ptr<Socket>> sockets_; // socket thread only
  std::thread thread_;
};

} // namespace mirel::services::udp
