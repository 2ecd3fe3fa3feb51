/*
 * Checks as plain path arithmetic, on made-up folders, where the ROM root, the catalogues and the
 * emulators' bundled files are expected.
 */
#include "roms/locations.hpp"

#include <gtest/gtest.h>

namespace mirel::roms {
namespace {

// The first argument wins only if it is present, not empty and valid UTF-8, which a 0xFF byte can
// never be. Otherwise the second is used, and with neither the result is an empty path, which the
// derived folders pass on.
TEST(Locations, RomRootRule) {
  const fs::path xdg = "/home/p/.local/share/app.mirel.lobby";
  using O = std::optional<std::string>;
  EXPECT_EQ(rom_root_for(O("/ad"), xdg), fs::path("/ad/app.mirel.lobby/ROMs"));
  EXPECT_EQ(rom_root_for(std::nullopt, xdg), xdg / "ROMs");
  EXPECT_EQ(rom_root_for(O(""), xdg), xdg / "ROMs");
  EXPECT_EQ(rom_root_for(O("/a\xFF"), xdg), xdg / "ROMs");
  EXPECT_EQ(rom_root_for(std::nullopt, {}), fs::path()); // Windows without APPDATA
  EXPECT_EQ(catalogue_dir("/ad/app.mirel.lobby/ROMs"), fs::path("/ad/app.mirel.lobby"));
  EXPECT_EQ(catalogue_dir({}), fs::path());
  EXPECT_EQ(emulator_rom_dir({}, "flycast"), fs::path());
}

TEST(Locations, BundleFiles) {
  const fs::path r = "/res";
  EXPECT_EQ(flycast_cfg_file(r), fs::path("/res/emulator/flycast-mirel/emu.cfg"));
  EXPECT_EQ(shipped_default(flycast6_cfg_file(r)),
            fs::path("/res/emulator/flycast-mirel-6/emu.cfg.default"));
  EXPECT_EQ(supermodel_cfg_file(r),
            fs::path("/res/emulator/supermodel-mirel/Config/Supermodel.ini"));
  EXPECT_EQ(flycast_vmu_file(r), fs::path("/res/emulator/flycast-mirel/data/vmu_save_A1.bin"));
  // Unlike the cfg default, which lies beside its file, this one lies a level above data.
  EXPECT_EQ(flycast_vmu_default(r),
            fs::path("/res/emulator/flycast-mirel/vmu_save_A1.bin.default"));
  EXPECT_EQ(flycast_replays_dir(r), fs::path("/res/emulator/flycast-mirel/data/replays"));
  EXPECT_EQ(supermodel_replays_dir(r), fs::path("/res/emulator/supermodel-mirel/Replays"));
}

} // namespace
} // namespace mirel::roms
