#pragma once
// Where the ROM library and the emulator bundles keep their files. Bundle
// paths are relative to the resource folder (AppHandle::resource_dir); the
// ROM root comes from the environment. Nothing here touches the disk.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirel::roms {

namespace fs = std::filesystem;

// Bundle folder names under <resource>/emulator.
inline constexpr std::string_view kFlycastBundle = "flycast-mirel";
inline constexpr std::string_view kFlycast6Bundle = "flycast-mirel-6";
inline constexpr std::string_view kSupermodelBundle = "supermodel-mirel";

// Catalogue file names (looked up in catalogue_dir, then in the resource folder).
inline constexpr std::string_view kFlycastCatalogue = "flycast_roms.json";
inline constexpr std::string_view kSupermodelCatalogue = "supermodel_roms.json";

// "<resource>/emulator" and "<resource>/emulator/<bundle>".
fs::path emulator_dir(const fs::path& resource);
fs::path bundle_dir(const fs::path& resource, std::string_view bundle);

// The shipped copy of a configuration file: the same path plus ".default".
fs::path shipped_default(const fs::path& file);

fs::path flycast_cfg_file(const fs::path& resource);     // flycast-mirel/emu.cfg
fs::path flycast6_cfg_file(const fs::path& resource);    // flycast-mirel-6/emu.cfg
fs::path supermodel_cfg_file(const fs::path& resource);  // supermodel-mirel/Config/Supermodel.ini
fs::path supermodel_games_xml(const fs::path& resource); // supermodel-mirel/Config/Games.xml
// The VMU save lives in the data folder; its shipped copy in the bundle folder.
fs::path flycast_vmu_file(const fs::path& resource);    // flycast-mirel/data/vmu_save_A1.bin
fs::path flycast_vmu_default(const fs::path& resource); // flycast-mirel/vmu_save_A1.bin.default

// The Flycast data folder (flycast-mirel/data): the VMU save, the installer's
// "../data/" files and the replays are all here, on every platform.
fs::path flycast_data_dir(const fs::path& resource);
fs::path flycast_replays_dir(const fs::path& resource);    // flycast-mirel/data/replays
fs::path supermodel_replays_dir(const fs::path& resource); // supermodel-mirel/Replays

// The ROM root for a given APPDATA value (nullopt when unset) and the Linux
// data folder ($XDG_DATA_HOME/app.mirel.lobby): "<APPDATA>/app.mirel.lobby/ROMs"
// when APPDATA is non-empty valid UTF-8, else "<fallback>/ROMs"; with an empty
// fallback (Windows) the empty path, which means "no ROM root".
fs::path rom_root_for(const std::optional<std::string>& appdata, const fs::path& fallback_app_data);

// The ROM root from the process environment (read at each call).
fs::path roms_root_dir();

// The catalogue folder: the ROM root's parent; empty without a ROM root.
fs::path catalogue_dir(const fs::path& rom_root);

// "<rom_root>/<emulator>" ("flycast" or "supermodel"); empty without a ROM root.
fs::path emulator_rom_dir(const fs::path& rom_root, std::string_view emulator);

} // namespace mirel::roms
