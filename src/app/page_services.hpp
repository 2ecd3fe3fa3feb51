#pragma once
// The page services in their fixed order of registration, and the shell-core
// namespaces (path, event) after them.
#include "platform/paths.hpp"
#include "services/service.hpp"

namespace mirel::app {

// Registers every service this build has, in this order: updater, log,
// notification, store, fs, dialog, shell, http, opener, udp, process; then
// path and event. Main thread, before the window opens.
void register_page_services(services::ServiceRegistry& registry, const platform::AppPaths& paths);

} // namespace mirel::app
