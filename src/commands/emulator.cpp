#include "commands/commands.hpp"
#include "emulators/terminate.hpp"

namespace mirel::commands {

// The dispatcher runs it on the blocking pool, where the stop procedure runs
// inline: no task thread waits for it.
Result<std::string> terminate_emulator(const AppHandle& app, const std::string& emulator) {
  return emulators::terminate_emulator(app, emulator, platform::make_process_list);
}

} // namespace mirel::commands
