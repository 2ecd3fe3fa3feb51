#include "commands/commands.hpp"

namespace mirel::commands {

Result<std::string> ping_relays() { return not_available("ping_relays"); }

}  // namespace mirel::commands
