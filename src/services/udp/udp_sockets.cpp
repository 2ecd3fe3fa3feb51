/*
 * Runs the UDP sockets on one thread that drives `io_`. The public methods only post work to it,
 * so the socket map is used there alone and needs no lock, and the callbacks report from that
 * thread. A bound socket keeps one receive pending; its handler passes the datagram to the sink if
 * the backlog has room and then starts the next receive.
 */
#include "services/udp/udp_sockets.hpp"

#include <atomic>
#include <chrono>

#include <asio/post.hpp>

#include "services/udp/udp_address.hpp"
#include "util/log.hpp"

namespace mirel::services::udp {

using asio::ip::udp;

namespace {

// Datagrams handed to the page and not yet delivered. Shared with the
// delivery callbacks, which may outlive the socket.
struct Backlog {
  // Atomic because the socket thread raises the counts while a delivery callback may lower them on
  // another thread.
  std::atomic<std::size_t> datagrams{0};
  std::atomic<std::size_t> bytes{0};
};

} // namespace

// Shared between the map and the pending receive handler, so the buffer and endpoint that a
// receive writes to stay valid after the socket has left the map.
struct UdpSockets::Socket {
  explicit Socket(asio::io_context& io) : sock(io) {}
  udp::socket sock;
  std::string id;
  DatagramSink sink;
  // Larger than the biggest UDP payload, so no datagram is cut short.
  std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(65536);
  udp::endpoint from;
  bool open = true; // false once unbound or rebound; checked before every delivery
  std::shared_ptr<Backlog> backlog = std::make_shared<Backlog>();
  // Drops since the last log line, which is written at most once a minute.
  std::size_t dropped = 0;
  std::chrono::steady_clock::time_point dropped_logged_at{};
  // Needed beside the time: steady_clock may count from boot, and shortly after it the zero time
  // would look less than a minute old and hide the first drop.
  bool dropped_logged = false;

  // Socket thread. False when the page's queue of this socket is full.
  bool make_room(std::size_t n) {
    // Test and add are separate steps, yet the limits hold: only the socket thread adds, and a
    // delivery in between can only lower the counts.
    if (backlog->datagrams.load() < kMaxQueuedDatagrams &&
        backlog->bytes.load() + n <= kMaxQueuedBytes) {
      backlog->datagrams += 1;
      backlog->bytes += n;
      return true;
    }
    ++dropped;
    const auto now = std::chrono::steady_clock::now();
    // The first drop is logged at once with a count of 1. Drops in the following minute are only
    // counted, and the first one after it logs them all.
    if (!dropped_logged || now - dropped_logged_at >= std::chrono::minutes(1)) {
      log::warn("udp " + id + ": " + std::to_string(dropped) +
                " datagrams dropped, too many waiting for the page");
      dropped = 0;
      dropped_logged = true;
      dropped_logged_at = now;
    }
    return false;
  }
};

// Without the work guard, run() would return as soon as no socket or task is left, and later posts
// would never run.
UdpSockets::UdpSockets() : work_(asio::make_work_guard(io_)), resolver_(io_) {
  thread_ = std::thread([this] { io_.run(); });
}

UdpSockets::~UdpSockets() {
  // Closing is posted because the map belongs to the socket thread. Cancelling the lookups and
  // closing the sockets ends the pending operations, and dropping the guard then lets run()
  // return; otherwise join() would wait forever. The destructor must not run on the socket thread,
  // which cannot join itself.
  asio::post(io_, [this] {
    resolver_.cancel();
    // The key passed is a reference into the map; it works because close_socket does not read it
    // after the erase.
    while (!sockets_.empty())
      close_socket(sockets_.begin()->first);
  });
  work_.reset();
  thread_.join();
}

void UdpSockets::bind(std::string owner, std::string id, std::string bind_at, bool broadcast,
                      DatagramSink sink, Done done) {
  asio::post(io_, [this, key = Key(std::move(owner), id), bind_at = std::move(bind_at), broadcast,
                   sink = std::move(sink), done = std::move(done)]() mutable {
    // The old socket of this id goes first, so it can neither hold the port
    // nor deliver another datagram.
    close_socket(key);
    // A bind that fails from here on leaves the id without a socket, as the old one is already
    // closed.
    auto hp = parse_host_port(bind_at, true);
    if (!hp) return done(err(hp.error()));
    if (!is_ipv4_literal(hp->host))
      return done(err("invalid bind address (expected IPv4 ip:port): " + bind_at));
    auto s = std::make_shared<Socket>(io_);
    s->id = key.second;
    s->sink = std::move(sink);
    // One error code runs through the chain: each step needs the earlier ones to have worked, so
    // the message tells of the first failure.
    asio::error_code ec;
    udp::endpoint at(asio::ip::make_address_v4(hp->host, ec), hp->port);
    if (!ec) s->sock.open(udp::v4(), ec);
    if (!ec && broadcast) s->sock.set_option(asio::socket_base::broadcast(true), ec);
    if (!ec) s->sock.bind(at, ec);
    if (ec) return done(err("failed to bind " + bind_at + ": " + ec.message()));
    sockets_[key] = s;
    // The receive handler cannot run before this task returns, so `done` reports the bind ahead of
    // the first datagram.
    start_receive(s);
    done(Status{});
  });
}

void UdpSockets::start_receive(const std::shared_ptr<Socket>& s) {
  s->sock.async_receive_from(
      asio::buffer(s->buf), s->from, [this, s](const asio::error_code& ec, std::size_t n) {
        // A receive that completed just before the close can still have its handler queued without
        // an error. The flag stops that one; a cancelled receive brings operation_aborted.
        if (!s->open) return;
        if (ec == asio::error::operation_aborted) return;
        // `make_room` stands last because it reserves space, which only the callback given to the
        // sink returns.
        if (!ec && s->sink && s->make_room(n)) {
          // The bytes are copied, since the next receive writes into the same buffer.
          Datagram d{s->id,
                     s->from.address().to_string() + ":" + std::to_string(s->from.port()),
                     {s->buf.begin(), s->buf.begin() + n}};
          s->sink(d, [backlog = s->backlog, n] {
            // Gives back what `make_room` took: a 500-byte datagram adds 1 and 500, then subtracts
            // 1 and 500. A second run would wrap the unsigned counts.
            backlog->datagrams -= 1;
            backlog->bytes -= n;
          });
        } else if (ec) {
          log::warn("udp receive on " + s->id + ": " + ec.message());
        }
        // Reached after a delivery, a drop and a logged error alike, so none of them ends the
        // receiving.
        start_receive(s);
      });
}

void UdpSockets::close_socket(const Key& key) {
  auto it = sockets_.find(key);
  // An unknown key is no error, so a first `bind` and a repeated `unbind` can both call this.
  if (it == sockets_.end()) return;
  it->second->open = false;
  asio::error_code ignored;
  it->second->sock.close(ignored);
  sockets_.erase(it);
}

void UdpSockets::send(std::string owner, std::string id, std::string target,
                      std::vector<std::uint8_t> message, SendDone done) {
  asio::post(io_, [this, key = Key(std::move(owner), std::move(id)), target = std::move(target),
                   message = std::move(message), done = std::move(done)]() mutable {
    auto it = sockets_.find(key);
    if (it == sockets_.end()) return done(err("udp socket not bound: " + key.second));
    auto hp = parse_host_port(target, false);
    if (!hp) return done(err(hp.error()));
    auto s = it->second;
    // A literal address skips the resolver and is sent within this task.
    if (is_ipv4_literal(hp->host)) {
      udp::endpoint to(asio::ip::make_address_v4(hp->host), hp->port);
      return send_to(key, s, to, message, done);
    }
    // Names resolve off this thread (Asio's resolver thread); the socket is
    // looked up again when the answer comes, as it may have been unbound.
    resolver_.async_resolve(
        udp::v4(), hp->host, std::to_string(hp->port),
        [this, key, s, host = hp->host, message = std::move(message),
         done = std::move(done)](const asio::error_code& ec, udp::resolver::results_type results) {
          if (ec || results.empty())
            return done(err("failed to resolve " + host + ": " +
                            (ec ? ec.message() : std::string("no IPv4 address"))));
          // Only the first address found is tried.
          send_to(key, s, results.begin()->endpoint(), message, done);
        });
  });
}

void UdpSockets::send_to(const Key& key, const std::shared_ptr<Socket>& s, const udp::endpoint& to,
                         const std::vector<std::uint8_t>& message, const SendDone& done) {
  // The key alone is not enough: if the id was rebound while the name resolved, it finds another
  // socket, and the message must not leave from that one.
  auto it = sockets_.find(key);
  if (it == sockets_.end() || it->second != s)
    return done(err("udp socket not bound: " + key.second));
  // Holds the numeric address, so a send to a host name tells the page which address was used.
  const std::string where = to.address().to_string() + ":" + std::to_string(to.port());
  asio::error_code ec;
  s->sock.send_to(asio::buffer(message), to, 0, ec);
  if (ec) return done(err("failed to send to " + where + ": " + ec.message()));
  done(where);
}

void UdpSockets::unbind(std::string owner, std::string id, Done done) {
  asio::post(io_, [this, key = Key(std::move(owner), std::move(id)), done = std::move(done)] {
    // The answer follows the close, so the page hears of it once the socket has been closed.
    close_socket(key);
    done(Status{});
  });
}

} // namespace mirel::services::udp
