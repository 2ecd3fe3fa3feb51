#pragma once
// The `udp` page service: bind, send and unbind of the page's sockets, and the
// `plugin://udp` event {id, addr, data} for every datagram received. Sockets
// belong to the window that bound them.
#include <memory>

#include "services/service.hpp"
#include "services/udp/udp_sockets.hpp"

namespace mirel::services::udp {

inline constexpr const char* kDatagramEvent = "plugin://udp";

class UdpService : public PageService {
public:
  UdpService();
  std::string_view name_space() const override { return "udp"; }
  void call(std::string_view command, const Json& args, const CallContext& ctx,
            bridge::ResponderPtr responder) override;

private:
  std::unique_ptr<UdpSockets> sockets_;
};

} // namespace mirel::services::udp
