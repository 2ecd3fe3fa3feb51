#pragma once
// The update endpoint template and public key of this program build. Their
// source (update_config.cpp) is compiled on its own against a generated
// header, so a test can link a program copy that trusts a key of its own.
#include <string_view>

#include "app/config.hpp"
#include "services/updater/update_settings.hpp"

namespace mirel::app {

std::string_view update_endpoint_template();
std::string_view update_public_key();

// The updater's settings of this build: the configuration's `updater`
// section, the running program's own folder and file name.
services::updater::UpdateSettings settings_from_config(const Config& config);

} // namespace mirel::app
