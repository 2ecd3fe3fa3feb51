#pragma once
// "ip:port" and "host:port" texts of the UDP service, split and checked before
// they reach a socket.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mirel::services::udp {

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

// Splits at the last colon. `allow_port_zero` is for bind addresses (0 lets
// the system choose); a send target needs 1..65535.
Result<HostPort> parse_host_port(std::string_view text, bool allow_port_zero);

// True for an IPv4 dotted quad of four decimal numbers 0..255.
bool is_ipv4_literal(std::string_view host);

} // namespace mirel::services::udp
