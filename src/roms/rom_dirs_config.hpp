#pragma once
// The ROM folder keys of the emulator configuration files: read and written
// on the command dispatch thread, one whole-file rewrite per change.
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "util/result.hpp"

namespace mirel::roms {

// `Dreamcast.ContentPath` in section `config` of flycast-mirel/emu.cfg, raw.
Result<std::string> read_flycast_rom_dirs(const core::AppHandle& app);
// Sets it in the emu.cfg of both Flycast builds; answers `rom_dirs`.
Result<std::string> write_flycast_rom_dirs(const core::AppHandle& app, const std::string& rom_dirs);
// `ROMDirectory` in section `Global` of Supermodel.ini, else the legacy
// `RomDirectory` (then copied into `ROMDirectory`).
Result<std::string> read_supermodel_rom_dirs(const core::AppHandle& app);
// Sets `ROMDirectory`; answers `rom_dirs`.
Result<std::string> write_supermodel_rom_dirs(const core::AppHandle& app,
                                              const std::string& rom_dirs);

// Read only (nothing restored, nothing written), for the launch permission
// checks: the Flycast folders of both builds (split at ";", trimmed, empty
// parts dropped) and the Supermodel folder as read_supermodel_rom_dirs finds
// it. Files that are missing or cannot be read name no folder.
std::vector<std::string> configured_rom_dirs(const std::filesystem::path& resource);

} // namespace mirel::roms
