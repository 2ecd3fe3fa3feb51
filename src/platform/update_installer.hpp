#pragma once
// Windows form of the update's install step: start the downloaded, already
// verified installer, then end the program at once with exit code 0 so that
// the installer can replace its files. Returns only when the start failed.
#include <filesystem>

#include "util/result.hpp"

namespace mirel::platform {

Status start_update_installer_and_exit(const std::filesystem::path& installer);

} // namespace mirel::platform
