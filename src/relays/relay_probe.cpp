#include "relays/relay_probe.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include "relay_presets.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace mirel::relays {
namespace {

using asio::ip::udp;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxDatagram = 65535;

// Waits for one datagram from the connected peer for at most `timeout`.
// Answers its bytes, or nothing on timeout or any receive failure.
std::optional<std::string> receive_one(asio::io_context& io, udp::socket& socket,
                                       std::chrono::milliseconds timeout) {
  auto buffer = std::make_unique<char[]>(kMaxDatagram);
  bool done = false;
  std::error_code result;
  size_t received = 0;
  socket.async_receive(asio::buffer(buffer.get(), kMaxDatagram),
                       [&](const std::error_code& ec, size_t n) {
                         done = true;
                         result = ec;
                         received = n;
                       });
  io.restart();
  io.run_for(timeout);
  if (!done) {
    std::error_code ignored;
    socket.close(ignored); // cancels the receive; run its handler before the locals go
    io.restart();
    io.run();
    return std::nullopt;
  }
  if (result) return std::nullopt;
  return std::string(buffer.get(), received);
}

// One probe; the round trip in whole milliseconds when the relay answered.
std::optional<int64_t> probe_one(asio::io_context& io, const std::string& host, uint16_t port,
                                 uint32_t probe_id, std::chrono::milliseconds timeout,
                                 const ProbeClock& now) {
  std::error_code ec;
  udp::resolver resolver(io);
  // IPv4 only: the probe socket is IPv4, so an IPv6 first address could never be reached.
  const auto results = resolver.resolve(udp::v4(), host, std::to_string(port), ec);
  if (ec || results.empty()) {
    log::warn("no relay address found for " + host);
    return std::nullopt;
  }
  const udp::endpoint relay = *results.begin();

  udp::socket socket(io);
  socket.open(udp::v4(), ec);
  if (!ec) socket.bind(udp::endpoint(udp::v4(), 0), ec);
  if (ec) {
    log::warn("couldn't bind udp socket for " + host + ": " + ec.message());
    return std::nullopt;
  }
  // Connected, so the kernel hands over datagrams from this relay's address only.
  const std::string request = "RPING " + std::to_string(probe_id);
  const Clock::time_point sent = now();
  socket.connect(relay, ec);
  if (!ec) socket.send(asio::buffer(request), 0, ec);
  if (ec) {
    log::warn("couldn't send data to " + host + ": " + ec.message());
    return std::nullopt;
  }
  const auto answer = receive_one(io, socket, timeout);
  if (!answer) {
    log::warn("relay ping timeout for " + host);
    return std::nullopt;
  }
  if (!is_relay_pong(*answer)) return std::nullopt;
  const Clock::time_point received = now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(received - sent).count();
}

} // namespace

uint32_t random_probe_id() {
  static std::mutex mu;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard lock(mu);
  return std::uniform_int_distribution<uint32_t>(1, 999)(generator);
}

RelayProbeOptions default_probe_options() {
  RelayProbeOptions options;
  options.hosts.assign(build::kRelayHosts.begin(), build::kRelayHosts.end());
  options.port = build::kRelayPort;
  options.timeout = std::chrono::seconds(2);
  options.draw_probe_id = random_probe_id;
  options.now = [] { return Clock::now(); };
  return options;
}

bool is_relay_pong(std::string_view datagram) {
  const std::string text = util::lossy_utf8(datagram);
  const auto words = util::split_white_space(text);
  return words.size() >= 2 && words[0] == "RPONG";
}

std::string probe_relays(const RelayProbeOptions& options) {
  // Every id is drawn before the first probe goes out.
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < options.hosts.size(); ++i)
    ids.push_back(options.draw_probe_id());

  asio::io_context io;
  std::map<std::string, std::string> by_time; // decimal text keys sort in text order
  for (size_t i = 0; i < options.hosts.size(); ++i) {
    const std::string& host = options.hosts[i];
    const auto rtt = probe_one(io, host, options.port, ids[i], options.timeout, options.now);
    if (rtt) by_time[std::to_string(*rtt)] = host;
  }
  nlohmann::ordered_json result = nlohmann::ordered_json::object();
  for (const auto& [ms, host] : by_time)
    result[ms] = host;
  return result.dump();
}

} // namespace mirel::relays
