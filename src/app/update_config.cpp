#include "app/update_config.hpp"

#include "update_build_config.hpp"

namespace mirel::app {

std::string_view update_endpoint_template() { return build::kUpdateEndpoint; }
std::string_view update_public_key() { return build::kUpdatePubkey; }

}  // namespace mirel::app
