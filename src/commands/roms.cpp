#include "commands/commands.hpp"

namespace mirel::commands {

Result<std::string> get_dir_files(const std::string&) { return not_available("get_dir_files"); }
Result<std::string> get_default_rom_dirs() { return not_available("get_default_rom_dirs"); }
Result<std::string> read_flycast_rom_dirs(const AppHandle&) { return not_available("read_flycast_rom_dirs"); }
Result<std::string> write_flycast_rom_dirs(const AppHandle&, const std::string&) {
  return not_available("write_flycast_rom_dirs");
}
Result<std::string> read_supermodel_rom_dirs(const AppHandle&) {
  return not_available("read_supermodel_rom_dirs");
}
Result<std::string> write_supermodel_rom_dirs(const AppHandle&, const std::string&) {
  return not_available("write_supermodel_rom_dirs");
}
Result<std::string> get_flycast_absent_roms(const AppHandle&) {
  return not_available("get_flycast_absent_roms");
}
Result<std::string> get_supermodel_absent_roms(const AppHandle&) {
  return not_available("get_supermodel_absent_roms");
}

}  // namespace mirel::commands
