#include "app/page_services.hpp"

#include <memory>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "acl/authority.hpp"
#include "app/config.hpp"
#include "app/pools.hpp"
#include "app/scope_folders.hpp"
#include "app/update_config.hpp"
#include "services/app/app_service.hpp"
#include "services/dialog/dialog_service.hpp"
#include "services/event/event_service.hpp"
#include "services/fs/fs_service.hpp"
#include "services/http/http_service.hpp"
#include "services/log/log_service.hpp"
#include "services/notification/notification_service.hpp"
#include "services/opener/opener_service.hpp"
#include "services/path/path_service.hpp"
#include "services/process/process_service.hpp"
#include "services/shell/shell_service.hpp"
#include "services/store/store_service.hpp"
#include "services/udp/udp_service.hpp"
#include "services/updater/updater_service.hpp"
#include "shell/shell.hpp"

namespace mirel::app {

void register_page_services(services::ServiceRegistry& registry, const platform::AppPaths& paths) {
  namespace s = mirel::services;
  const Config config = make_config();
  // The program's path, read once now: the updater replaces that file, and a
  // restart starts it again.
  const s::updater::UpdateSettings updater = settings_from_config(config);
  const std::filesystem::path program = updater.install_dir.empty()
                                            ? std::filesystem::path()
                                            : updater.install_dir / updater.program_name;
  registry.add(s::updater::make_updater_service(updater)); // 1
  // The level filter (Info, the credential-store client at Warn) is the log front's own.
  registry.add(std::make_unique<s::log::LogService>()); // 2
  registry.add(std::make_unique<s::notification::NotificationService>(
      s::notification::libnotify_notifier(config.product_name))); // 3
  // The scope checks read the folders at every call: the player picks ROM
  // folders while the program runs.
  const acl::FolderSource folders = scope_folders();
  registry.add(std::make_unique<s::store::StoreService>(
      [folders](std::string_view name) { return acl::store_file_path(folders, name); },
      s::store::main_loop_scheduler())); // 4
  registry.add(std::make_unique<s::fs::FsService>(
      [folders](std::string_view key, const std::filesystem::path& path, acl::FsAccess access) {
        return acl::check_fs_path(folders, key, path, access);
      },
      [](std::function<void()> job) { asio::post(blocking_pool(), std::move(job)); })); // 5
  registry.add(std::make_unique<s::dialog::DialogService>());                           // 6
  registry.add(
      std::make_unique<s::shell::ShellService>([folders](const acl::SpawnRequest& request) {
        return acl::check_spawn(folders, request);
      }));                                                    // 7
  registry.add(std::make_unique<s::http::HttpService>());     // 8
  registry.add(std::make_unique<s::opener::OpenerService>()); // 9
  registry.add(std::make_unique<s::udp::UdpService>());       // 10
  // Exit and restart save pending store writes first. The registry outlives
  // every call: the process ends inside the main loop.
  registry.add(std::make_unique<s::process::ProcessService>(
      s::process::real_process_hooks([&registry] { registry.shutdown_all(); }, program))); // 11

  // Shell-core namespaces.
  registry.add(std::make_unique<s::path::PathService>(paths));
  registry.add(std::make_unique<s::event::EventService>());
  registry.add(std::make_unique<s::app::AppService>(s::app::Identity{
      config.product_name, config.version, config.identifier, shell::web_view_version()}));
}

} // namespace mirel::app
