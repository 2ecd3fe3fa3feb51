// The ROM download command; the dispatcher runs it as a task on the task
// pool, so it may block that thread for the whole download.
#include "commands/commands.hpp"
#include "roms/rom_download.hpp"

namespace mirel::commands {

Status download_rom(const AppHandle& app, const std::string& game_name) {
  return roms::download_rom(app, game_name);
}

} // namespace mirel::commands
