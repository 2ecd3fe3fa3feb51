// Thin command bodies of the ROM library; the work lives in src/roms/. All run
// inside the dispatch but get_dir_files, which the dispatcher hands to the
// blocking pool (hashing a folder takes seconds to minutes).
#include <algorithm>
#include <thread>

#include "commands/commands.hpp"
#include "roms/absent_roms.hpp"
#include "roms/default_rom_dirs.hpp"
#include "roms/dir_listing.hpp"
#include "roms/locations.hpp"
#include "roms/rom_dirs_config.hpp"

namespace mirel::commands {

// The folder's files are spread over one thread per core: this pool thread
// and jobs of the same pool.
Result<std::string> get_dir_files(const AppHandle& app, const std::string& dir_path) {
  if (!app.blocking_pool) return roms::list_dir_files(dir_path);
  return roms::list_dir_files(dir_path, *app.blocking_pool,
                              std::max(1u, std::thread::hardware_concurrency()));
}

Result<std::string> get_default_rom_dirs() {
  return roms::default_rom_dirs_json(roms::roms_root_dir());
}

Result<std::string> read_flycast_rom_dirs(const AppHandle& app) {
  return roms::read_flycast_rom_dirs(app);
}

Result<std::string> write_flycast_rom_dirs(const AppHandle& app, const std::string& rom_dirs) {
  return roms::write_flycast_rom_dirs(app, rom_dirs);
}

Result<std::string> read_supermodel_rom_dirs(const AppHandle& app) {
  return roms::read_supermodel_rom_dirs(app);
}

Result<std::string> write_supermodel_rom_dirs(const AppHandle& app, const std::string& rom_dirs) {
  return roms::write_supermodel_rom_dirs(app, rom_dirs);
}

Result<std::string> get_flycast_absent_roms(const AppHandle& app) {
  return roms::absent_roms_for(app, roms::kFlycastCatalogue, "flycast_", "flycast");
}

Result<std::string> get_supermodel_absent_roms(const AppHandle& app) {
  return roms::absent_roms_for(app, roms::kSupermodelCatalogue, "supermodel_", "supermodel");
}

} // namespace mirel::commands
