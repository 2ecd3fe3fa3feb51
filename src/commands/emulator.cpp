#include "commands/commands.hpp"
#include "emulators/terminate.hpp"

namespace mirel::commands {

// Runs as a task; the stop procedure itself goes to the blocking pool.
Result<std::string> terminate_emulator(const AppHandle& app, const std::string& emulator) {
  return emulators::terminate_emulator(app, emulator, platform::make_process_list);
}

}  // namespace mirel::commands
