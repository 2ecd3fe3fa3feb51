#include "commands/commands.hpp"

namespace mirel::commands {

Status download_rom(const AppHandle&, const std::string&) { return not_available("download_rom"); }

}  // namespace mirel::commands
