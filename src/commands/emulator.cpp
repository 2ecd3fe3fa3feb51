#include "commands/commands.hpp"

namespace mirel::commands {

Result<std::string> terminate_emulator(const AppHandle&, const std::string&) {
  return not_available("terminate_emulator");
}

}  // namespace mirel::commands
