// The launch check reads the ROM folders at every spawn: a folder the player
// picks while the program runs is allowed at once, and the folder it replaced
// no longer is.
#include "app/scope_folders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl/authority.hpp"
#include "core/app_handle.hpp"
#include "roms/rom_dirs_config.hpp"
#include "support/temp_folder.hpp"
#include "util/log.hpp"

namespace mirel::app {
namespace {

namespace fs = std::filesystem;

TEST(ScopeFolders, ARomFolderPickedAfterStartReplacesTheOldOne) {
  log::set_stderr(false);
  const testing::TempFolder tmp;
  const fs::path res = tmp / "res";
  const fs::path flycast = tmp.write("res/emulator/flycast-mirel/flycast");
  const fs::path old_dir = tmp / "old games";
  const fs::path new_dir = tmp / "new games";
  const fs::path old_rom = tmp.write("old games/mvsc2.zip");
  const fs::path new_rom = tmp.write("new games/cvs2.zip");

  platform::AppPaths paths;
  paths.resource = res;
  core::AppHandle app;
  app.resource_dir = res;
  ASSERT_TRUE(roms::write_flycast_rom_dirs(app, old_dir.string()));
  // Made once, as the program makes it at start.
  const acl::FolderSource folders =
      scope_folders([paths] { return paths; }, [root = tmp / "ROMs"] { return root; });

  auto allowed = [&folders](std::string program, std::vector<std::string> args) {
    return acl::check_spawn(folders, acl::SpawnRequest{std::move(program), std::move(args), {}})
        .ok();
  };
  auto launch = [&](const fs::path& rom) {
    return allowed("env", {"--", flycast.string(), rom.string()});
  };
  auto open = [&](const fs::path& dir) { return allowed("xdg-open", {dir.string()}); };

  EXPECT_TRUE(launch(old_rom));
  EXPECT_TRUE(open(old_dir));
  EXPECT_FALSE(launch(new_rom));
  EXPECT_FALSE(open(new_dir));

  ASSERT_TRUE(roms::write_flycast_rom_dirs(app, new_dir.string()));
  EXPECT_TRUE(launch(new_rom));
  EXPECT_TRUE(open(new_dir));
  EXPECT_FALSE(launch(old_rom));
  EXPECT_FALSE(open(old_dir));
}

} // namespace
} // namespace mirel::app
