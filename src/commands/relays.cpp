#include "commands/commands.hpp"
#include "relays/relay_probe.hpp"

namespace mirel::commands {

// Holds its thread of the blocking pool for up to 2 s per relay; never fails.
Result<std::string> ping_relays() { return relays::probe_relays(relays::default_probe_options()); }

} // namespace mirel::commands
