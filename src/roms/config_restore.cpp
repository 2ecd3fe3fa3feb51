/*
 * Hands out the paths of the emulators' configuration files after putting the shipped default in
 * place of a missing one. Each path function first tries the restores and then returns its path
 * whatever they achieved, so a caller may still find no file there.
 */
#include "roms/config_restore.hpp"

#include <string>

#include "roms/locations.hpp"
#include "util/atomic_file.hpp"
#include "util/log.hpp"

namespace mirel::roms {

bool restore_from_default(const fs::path& target, const fs::path& shipped,
                          std::string_view log_prefix) {
  std::error_code ec;
  // A status that can't be read also gives false here, so the copy is then attempted.
  if (fs::is_regular_file(target, ec)) return false;
  // The error is dropped on purpose: if the folder is still missing, the copy below fails and
  // reports it through the return value.
  fs::create_directories(target.parent_path(), ec);
  // Through a temporary file: a copy cut short must never stand as the file,
  // since an existing file is never restored again.
  if (!util::copy_file_atomic(shipped, target)) return false;
  log::info(std::string(log_prefix) + target.string());
  return true;
}

void ensure_flycast_vmu(const fs::path& resource) {
  std::error_code ec;
  const fs::path shipped = flycast_vmu_default(resource);
  // Tested up front so that a bundle without this default doesn't get an empty target folder
  // created.
  if (!fs::is_regular_file(shipped, ec)) return;
  restore_from_default(flycast_vmu_file(resource), shipped, "default flycast vmu copied to ");
}

Result<fs::path> flycast_cfg_path(const core::AppHandle& app) {
  auto resource = core::resource_folder(app);
  if (!resource) return resource;
  const fs::path cfg = flycast_cfg_file(*resource);
  restore_from_default(cfg, shipped_default(cfg), kFlycastCfgCopied);
  ensure_flycast_vmu(*resource);
  return cfg;
}

fs::path flycast6_cfg_path(const fs::path& resource) {
  const fs::path cfg = flycast6_cfg_file(resource);
  restore_from_default(cfg, shipped_default(cfg), kFlycastCfgCopied);
  ensure_flycast_vmu(resource);
  return cfg;
}

Result<fs::path> supermodel_cfg_path(const core::AppHandle& app) {
  auto resource = core::resource_folder(app);
  if (!resource) return resource;
  const fs::path cfg = supermodel_cfg_file(*resource);
  restore_from_default(cfg, shipped_default(cfg), "default supermodel cfg copied to ");
  const fs::path games = supermodel_games_xml(*resource);
  restore_from_default(games, shipped_default(games), "default supermodel games xml copied to ");
  return cfg;
}

} // namespace mirel::roms
