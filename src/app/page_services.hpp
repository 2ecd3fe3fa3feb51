#pragma once
// The page services in their fixed order of registration, and the shell-core
// namespaces (path, event, app) after them.
#include "platform/paths.hpp"
#include "services/service.hpp"

namespace mirel::app {

// Registers every service, in this order: updater, log, notification, store,
// fs, dialog, shell, http, opener, udp, process; then path, event and app.
// Main thread, before the window opens. `registry` must outlive the main loop
// (the process service's exit and restart call its shutdown_all).
void register_page_services(services::ServiceRegistry& registry, const platform::AppPaths& paths);

} // namespace mirel::app
