/*
 * Splits address text into host and port, and tests separately whether a host is a dotted quad.
 * Both rest on `parse_decimal`, which takes plain digits only, so signs, spaces and empty parts
 * fail.
 */
#include "services/udp/udp_address.hpp"

#include <charconv>

namespace mirel::services::udp {

namespace {

bool parse_decimal(std::string_view s, unsigned long max, unsigned long& out) {
  // Five digits are enough for 65535, and 99999 still fits the type, so the conversion cannot
  // overflow.
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && out <= max;
}

} // namespace

Result<HostPort> parse_host_port(std::string_view text, bool allow_port_zero) {
  // The host is not checked here: "::1:80" gives host "::1" and port 80, while ":80" fails for
  // want of a host.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0)
    return err("invalid address (expected host:port): " + std::string(text));
  unsigned long port = 0;
  if (!parse_decimal(text.substr(colon + 1), 65535, port) || (port == 0 && !allow_port_zero))
    return err("invalid port in address: " + std::string(text));
  return HostPort{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

bool is_ipv4_literal(std::string_view host) {
  for (int part = 0; part < 4; ++part) {
    auto dot = host.find('.');
    // The first three parts need a dot after them and the last must have none: "1.2.3" fails at
    // index 2, "1.2.3.4.5" at index 3.
    if ((part < 3) != (dot != std::string_view::npos)) return false;
    unsigned long v = 0;
    auto text = host.substr(0, dot);
    if (text.size() > 3 || !parse_decimal(text, 255, v)) return false;
    host = dot == std::string_view::npos ? std::string_view{} : host.substr(dot + 1);
  }
  return true;
}

} // namespace mirel::services::udp
