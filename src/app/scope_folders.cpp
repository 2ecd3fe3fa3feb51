/*
 * Bundles four callables into one folder source without calling any of them here, so folders are
 * worked out when the source is asked and not when it is built.
 */
#include "app/scope_folders.hpp"

#include <utility>
#include <vector>

#include "roms/locations.hpp"
#include "roms/rom_dirs_config.hpp"

namespace mirel::app {

namespace fs = std::filesystem;

acl::FolderSource scope_folders() {
  return scope_folders(platform::app_paths, roms::roms_root_dir);
}

acl::FolderSource scope_folders(std::function<platform::AppPaths()> paths,
                                std::function<fs::path()> rom_root) {
  return acl::FolderSource{std::move(paths), std::move(rom_root), roms::configured_rom_dirs,
                           [](const fs::path& resource) {
                             // Both replay folders derive from the resource folder passed in, so
                             // nothing is captured.
                             return std::vector<fs::path>{roms::flycast_replays_dir(resource),
                                                          roms::supermodel_replays_dir(resource)};
                           }};
}

} // namespace mirel::app
