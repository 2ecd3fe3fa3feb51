/*
 * Creates the two default ROM folders if needed and reports their paths, and whether each directly
 * holds a regular file, as JSON.
 */
#include "roms/default_rom_dirs.hpp"

#include <nlohmann/json.hpp>

#include "roms/dir_listing.hpp"
#include "roms/locations.hpp"
#include "util/unicode.hpp"

namespace mirel::roms {

std::string default_rom_dirs_json(const fs::path& rom_root) {
  std::string flycast, supermodel;
  bool flycast_has = false, supermodel_has = false;
  if (!rom_root.empty()) {
    const fs::path f = emulator_rom_dir(rom_root, "flycast");
    const fs::path s = emulator_rom_dir(rom_root, "supermodel");
    std::error_code ec;
    fs::create_directories(f, ec);
    // Errors are ignored: a folder that couldn't be created can't be listed either, and
    // dir_has_files then gives false.
    fs::create_directories(s, ec);
    // dump() throws on strings that aren't valid UTF-8, hence the lossy conversion.
    flycast = util::lossy_utf8(f.string());
    supermodel = util::lossy_utf8(s.string());
    flycast_has = dir_has_files(f);
    supermodel_has = dir_has_files(s);
  }
  nlohmann::ordered_json j;
  j["flycast"] = flycast;
  j["flycast_has_roms"] = flycast_has;
  j["supermodel"] = supermodel;
  j["supermodel_has_roms"] = supermodel_has;
  return j.dump();
}

} // namespace mirel::roms
