// A program whose own path cannot be read has no resource folder: everything
// that resolves $RESOURCE answers the reason, and nothing falls back to the
// working folder.
#include <gtest/gtest.h>

#include "acl/path_scope.hpp"
#include "acl/spawn_check.hpp"
#include "app/scope_folders.hpp"
#include "commands/commands.hpp"
#include "core/app_handle.hpp"
#include "platform/paths.hpp"
#include "services/path/path_service.hpp"

namespace mirel::core {
namespace {

// Compared whole at each place below, so a layer that adds words of its own to the reason fails
// the test.
constexpr const char* kWhy =
    "failed to read the program's path: No such file or directory (os error 2)";

TEST(ResourceFolder, UnknownEverywhereItIsResolved) {
  platform::AppPaths paths;
  paths.resource_error = kWhy;
  // Set as a counter-check: appData must still resolve, which shows that an unknown resource
  // folder does not spoil the other directories.
  paths.app_data = "/h/.local/share/app.mirel.lobby";
  EXPECT_EQ(paths.resource_folder().error(), kWhy);

  services::path::PathService path_service(paths);
  EXPECT_EQ(path_service.handle("resolve_directory", {{"directory", "resource"}}).error(), kWhy);
  EXPECT_EQ(*path_service.handle("resolve_directory", {{"directory", "appData"}}),
            "/h/.local/share/app.mirel.lobby");

  const acl::FolderSource folders = app::scope_folders(
      [paths] { return paths; }, [] { return std::filesystem::path("/h/ROMs"); });
  // The spawn policy fails as a whole, while the file system policy below is still built, only
  // without the parts that depend on the resource folder.
  EXPECT_EQ(acl::spawn_policy_for(folders).error(), kWhy);
  // No replay folders to write into, and $RESOURCE patterns match nothing.
  const acl::FsPolicy fs = acl::fs_policy(folders);
  EXPECT_TRUE(fs.write_roots.empty());
  // The probe lies in the working folder on purpose: if $RESOURCE fell back to that folder, this
  // pattern would match.
  EXPECT_FALSE(
      acl::path_pattern_matches("$RESOURCE/**", std::filesystem::current_path() / "x", fs.vars));

  AppHandle app;
  app.resource_error = kWhy;
  using Body = std::function<std::string()>;
  // Each command is wrapped so that commands with different result types fit one table of error
  // texts. The bodies run in the loop below, not here, and use app by reference.
  const std::pair<const char*, Body> bodies[] = {
      {"get_flycast_replays_path", [&] { return commands::get_flycast_replays_path(app).error(); }},
      {"get_supermodel_replays_path",
       [&] { return commands::get_supermodel_replays_path(app).error(); }},
      {"get_latest_flycast_replay",
       [&] { return commands::get_latest_flycast_replay(app, "mvsc2").error(); }},
      {"get_latest_supermodel_replay",
       [&] { return commands::get_latest_supermodel_replay(app, "vf3").error(); }},
      {"read_flycast_rom_dirs", [&] { return commands::read_flycast_rom_dirs(app).error(); }},
      {"terminate_emulator",
       [&] { return commands::terminate_emulator(app, "flycast-mirel").error(); }},
  };
  for (const auto& [name, body] : bodies)
    EXPECT_EQ(body(), kWhy) << name;
}

} // namespace
} // namespace mirel::core
