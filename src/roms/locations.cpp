/*
 * Builds paths by joining names, in two separate families. Bundle paths start at the resource
 * folder the caller passes and go through bundle_dir, while ROM paths start at the root that
 * roms_root_dir works out from the environment. An empty root stands for none; catalogue_dir and
 * emulator_rom_dir hand it on as an empty path instead of failing, so the caller has to test for
 * it.
 */
#include "roms/locations.hpp"

#include <cstdlib>

#include "build_config.hpp"
#include "platform/paths.hpp"
#include "util/unicode.hpp"

namespace mirel::roms {

fs::path emulator_dir(const fs::path& resource) { return resource / "emulator"; }

fs::path bundle_dir(const fs::path& resource, std::string_view bundle) {
  return emulator_dir(resource) / std::string(bundle);
}

fs::path shipped_default(const fs::path& file) {
  // Appended with += because / would add a path component: emu.cfg becomes emu.cfg.default beside
  // it.
  fs::path p = file;
  p += ".default";
  return p;
}

fs::path flycast_cfg_file(const fs::path& resource) {
  return bundle_dir(resource, kFlycastBundle) / "emu.cfg";
}

fs::path flycast6_cfg_file(const fs::path& resource) {
  return bundle_dir(resource, kFlycast6Bundle) / "emu.cfg";
}

fs::path supermodel_cfg_file(const fs::path& resource) {
  return bundle_dir(resource, kSupermodelBundle) / "Config" / "Supermodel.ini";
}

fs::path supermodel_games_xml(const fs::path& resource) {
  return bundle_dir(resource, kSupermodelBundle) / "Config" / "Games.xml";
}

fs::path flycast_data_dir(const fs::path& resource) {
  return bundle_dir(resource, kFlycastBundle) / "data";
}

fs::path flycast_vmu_file(const fs::path& resource) {
  return flycast_data_dir(resource) / "vmu_save_A1.bin";
}

fs::path flycast_vmu_default(const fs::path& resource) {
  // Spelled out because shipped_default(flycast_vmu_file(resource)) would name a file inside data.
  return bundle_dir(resource, kFlycastBundle) / "vmu_save_A1.bin.default";
}

fs::path flycast_replays_dir(const fs::path& resource) {
  return flycast_data_dir(resource) / "replays";
}

fs::path supermodel_replays_dir(const fs::path& resource) {
  return bundle_dir(resource, kSupermodelBundle) / "Replays";
}

fs::path rom_root_for(const std::optional<std::string>& appdata,
                      const fs::path& fallback_app_data) {
  if (appdata && !appdata->empty() && util::is_valid_utf8(*appdata))
    return fs::path(*appdata) / std::string(build::kIdentifier) / "ROMs";
  if (fallback_app_data.empty()) return {};
  return fallback_app_data / "ROMs";
}

fs::path roms_root_dir() {
  std::optional<std::string> appdata;
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  if (const char* v = std::getenv("APPDATA")) appdata = v;
#ifdef _WIN32
  return rom_root_for(appdata, {});
#else
  return rom_root_for(appdata, platform::app_paths().app_data);
#endif
}

fs::path catalogue_dir(const fs::path& rom_root) {
  return rom_root.empty() ? fs::path() : rom_root.parent_path();
}

fs::path emulator_rom_dir(const fs::path& rom_root, std::string_view emulator) {
  // Without the check an empty root would give the relative path "flycast", which resolves against
  // the working directory.
  return rom_root.empty() ? fs::path() : rom_root / std::string(emulator);
}

} // namespace mirel::roms
