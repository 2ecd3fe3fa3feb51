#pragma once
// The default ROM folders under the ROM root and whether they hold files.
#include <filesystem>
#include <string>

namespace mirel::roms {

// The `DefaultRomDirs` JSON text for this ROM root: both folders are created
// (with their parents) first; an empty root gives empty paths and false flags
// and creates nothing.
std::string default_rom_dirs_json(const std::filesystem::path& rom_root);

} // namespace mirel::roms
