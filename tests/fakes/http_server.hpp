#pragma once
// A loopback HTTP/1.1 server for tests that stands in for a ROM host, the
// page's fetch targets, or any file host. Each route answers with a fixed
// status, headers and body whatever the method; every connection is closed
// after its one response. Requests are counted per path and kept whole
// (method, headers, body). Connection threads are owned by the server and
// joined when it ends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace mirel::fakes {

struct HttpRoute {
  int status = 200;
  std::string body;
  // When above 0 the body is `HttpServer::pattern(generated_size)`, produced
  // while it is sent (large bodies without holding them in memory).
  uint64_t generated_size = 0;
  bool content_length = true; // false: no Content-Length, the body ends when the connection closes
  std::string location;       // sent as Location when not empty (redirects)
  std::optional<uint64_t> close_after; // close the connection after this many body bytes
  std::optional<uint64_t> stall_after; // stop sending after this many body bytes until release()
  bool hold = false;                   // wait for release() before sending the response head
  std::vector<std::pair<std::string, std::string>> headers;
  std::string reason;   // the status line's text; empty: the usual one
  bool bare_lf = false; // end the head's lines with "\n" alone instead of "\r\n"
  // After the body, send `trickle_bytes` bytes every `trickle_every` for ever
  // (until the client goes away or the server ends): an endless slow body.
  uint64_t trickle_bytes = 0;
  std::chrono::milliseconds trickle_every{0};
};

// How a server listens: a fixed port (0: a free one) and plain HTTP or TLS.
// With `tls` the server presents a self-signed certificate for 127.0.0.1 and
// localhost, written to `certificate_file()` for clients to trust.
struct HttpServerOptions {
  uint16_t port = 0;
  bool tls = false;
};

class HttpServer {
public:
  struct Seen {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // Content-Length bytes
  };

  HttpServer(); // plain HTTP on 127.0.0.1, a free port
  explicit HttpServer(HttpServerOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Adds or replaces the route of a path ("/file.zip"; the query is part of it).
  void route(const std::string& path, HttpRoute r);
  // "http://127.0.0.1:<port>" (https for TLS) followed by `path`.
  std::string url(std::string_view path) const;
  // The PEM certificate of a TLS server; empty for plain HTTP.
  const std::filesystem::path& certificate_file() const;
  uint16_t port() const { return port_; }

  int requests(const std::string& path) const;
  int total_requests() const;
  // Blocks until `path` has been requested `n` times (or the server ends).
  void wait_for_requests(const std::string& path, int n);
  // Every request so far, in the order they arrived.
  std::vector<Seen> seen() const;
  // Lets every held or stalled response go on.
  void release();
  // Blocks (at most 20 s) until `n` stalled responses saw their client close
  // the connection; false on the time limit.
  bool wait_client_gone(int n);

  // The deterministic body of `generated_size` bytes.
  static std::string pattern(uint64_t size);
  static char pattern_byte(uint64_t index);

  class Tls; // the server side of TLS (certificate, key, context)
  class Connection;

private:
  void accept_loop();
  void serve(int fd);
  void send_response(Connection& c, const HttpRoute& r);
  bool wait_released();
  bool stall(int fd); // false when the server ends or the client went away
  bool trickle(Connection& c, const HttpRoute& r);
  std::optional<HttpRoute> lookup(Seen request);

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::unique_ptr<Tls> tls_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::map<std::string, HttpRoute> routes_;
  std::map<std::string, int> counts_;
  std::vector<Seen> seen_;
  int gone_ = 0;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
};

} // namespace mirel::fakes
