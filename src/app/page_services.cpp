#include "app/page_services.hpp"

#include <memory>

#include "acl/authority.hpp"
#include "app/config.hpp"
#include "services/event/event_service.hpp"
#include "services/fs/fs_service.hpp"
#include "services/http/http_service.hpp"
#include "services/path/path_service.hpp"
#include "services/shell/shell_service.hpp"
#include "services/store/store_service.hpp"
#include "services/udp/udp_service.hpp"
#include "services/updater/updater_service.hpp"

namespace mirel::app {

void register_page_services(services::ServiceRegistry& registry, const platform::AppPaths& paths) {
  namespace s = mirel::services;
  registry.add(s::updater::make_updater_service(
      s::updater::settings_from_config(make_config()))); // 1
  // 2 log, 3 notification: registered here once they exist.
  registry.add(std::make_unique<s::store::StoreService>(acl::store_file_path,
                                                        s::store::main_loop_scheduler())); // 4
  registry.add(std::make_unique<s::fs::FsService>());                                      // 5
  // 6 dialog: registered here once it exists.
  registry.add(std::make_unique<s::shell::ShellService>()); // 7
  registry.add(std::make_unique<s::http::HttpService>());   // 8
  // 9 opener: registered here once it exists.
  registry.add(std::make_unique<s::udp::UdpService>()); // 10
  // 11 process: registered here once it exists.

  // Shell-core namespaces.
  registry.add(std::make_unique<s::path::PathService>(paths));
  registry.add(std::make_unique<s::event::EventService>());
}

} // namespace mirel::app
