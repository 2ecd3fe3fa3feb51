#pragma once
// The ROM folder keys of the emulator configuration files: read and written
// on the command dispatch thread, one whole-file rewrite per change.
#include <string>

#include "app/app_handle.hpp"
#include "util/result.hpp"

namespace mirel::roms {

// `Dreamcast.ContentPath` in section `config` of flycast-mirel/emu.cfg, raw.
Result<std::string> read_flycast_rom_dirs(const app::AppHandle& app);
// Sets it in the emu.cfg of both Flycast builds; answers `rom_dirs`.
Result<std::string> write_flycast_rom_dirs(const app::AppHandle& app, const std::string& rom_dirs);
// `ROMDirectory` in section `Global` of Supermodel.ini, else the legacy
// `RomDirectory` (then copied into `ROMDirectory`).
Result<std::string> read_supermodel_rom_dirs(const app::AppHandle& app);
// Sets `ROMDirectory`; answers `rom_dirs`.
Result<std::string> write_supermodel_rom_dirs(const app::AppHandle& app,
                                              const std::string& rom_dirs);

} // namespace mirel::roms
