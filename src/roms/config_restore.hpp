#pragma once
// The emulator configuration files in the bundle folders, each restored from
// its shipped ".default" copy when no regular file stands at its place (an
// existing file is never overwritten). Runs on the command dispatch thread.
#include <filesystem>
#include <string_view>

#include "core/app_handle.hpp"
#include "util/result.hpp"

namespace mirel::roms {

// Copies `shipped` to `target` (creating the target's folder) unless a regular
// file is there. Failures are ignored; a successful copy logs at Info
// `log_prefix` followed by the target path. True when it copied.
bool restore_from_default(const std::filesystem::path& target, const std::filesystem::path& shipped,
                          std::string_view log_prefix);

// Restores flycast-mirel/data/vmu_save_A1.bin from the bundle's default.
void ensure_flycast_vmu(const std::filesystem::path& resource);

// flycast-mirel/emu.cfg, after restoring it and the VMU save.
Result<std::filesystem::path> flycast_cfg_path(const core::AppHandle& app);
// flycast-mirel-6/emu.cfg, after restoring it and the VMU save.
std::filesystem::path flycast6_cfg_path(const std::filesystem::path& resource);
// supermodel-mirel/Config/Supermodel.ini, after restoring it and Games.xml.
Result<std::filesystem::path> supermodel_cfg_path(const core::AppHandle& app);

inline constexpr std::string_view kFlycastCfgCopied = "default flycast cfg copied to ";

} // namespace mirel::roms
