/*
 * Feeds valid and malformed text to the two UDP address parsers, which must match the whole text.
 */
#include "services/udp/udp_address.hpp"

#include <gtest/gtest.h>

namespace mirel::services::udp {
namespace {

TEST(UdpAddress, Ipv4Literals) {
  for (auto ok : {"0.0.0.0", "127.0.0.1", "255.255.255.255"})
    EXPECT_TRUE(is_ipv4_literal(ok)) << ok;
  for (auto bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "a.b.c.d", "1.2.3.4 ", "::1"})
    EXPECT_FALSE(is_ipv4_literal(bad)) << bad;
}

TEST(UdpAddress, HostPortSplitsAtLastColonAndChecksPort) {
  auto hp = parse_host_port("relay.example:8001", false);
  ASSERT_TRUE(hp);
  EXPECT_EQ(hp->host, "relay.example");
  EXPECT_EQ(hp->port, 8001);
  EXPECT_TRUE(parse_host_port("0.0.0.0:0", true));
  for (auto bad : {"0.0.0.0:0", "host", ":80", "h:65536", "h:-1", "h:8x", "h:"})
    EXPECT_FALSE(parse_host_port(bad, false)) << bad;
}

} // namespace
} // namespace mirel::services::udp
