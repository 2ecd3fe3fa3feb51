#pragma once
// Where the spawn check finds the player's ROM folders: the ROM root and the
// folders named in the emulator configuration files of the resource folder.
#include <filesystem>
#include <string>
#include <vector>

namespace mirel::acl {

// $APPDATA/app.mirel.lobby/ROMs when APPDATA is set, else
// ${XDG_DATA_HOME:-~/.local/share}/app.mirel.lobby/ROMs.
std::filesystem::path rom_root();

// Dreamcast.ContentPath of [config] in both Flycast builds' emu.cfg (split at
// ";"), ROMDirectory (else RomDirectory) of [Global] in Supermodel.ini.
// Missing or unreadable files name no folder.
std::vector<std::string> configured_rom_folders(const std::filesystem::path& resource_dir);

}  // namespace mirel::acl
