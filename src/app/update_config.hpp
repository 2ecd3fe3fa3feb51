#pragma once
// The update endpoint template and public key of this program build. Their
// source (update_config.cpp) is compiled on its own against a generated
// header, so a test can link a program copy that trusts a key of its own.
#include <string_view>

namespace mirel::app {

std::string_view update_endpoint_template();
std::string_view update_public_key();

}  // namespace mirel::app
