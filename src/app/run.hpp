#pragma once

namespace mirel::app {

// The whole program: registers the page services, installs the dispatcher,
// builds the application context, opens the window and runs the main loop.
// Returns the process's exit code (101 when start-up fails).
int run();

} // namespace mirel::app
