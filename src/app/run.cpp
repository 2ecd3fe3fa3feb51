#include "app/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <asio/thread_pool.hpp>

#include "acl/authority.hpp"
#include "app/context.hpp"
#include "app/page_services.hpp"
#include "app/pools.hpp"
#include "assets/embedded.hpp"
#include "bridge/dispatcher.hpp"
#include "build_config.hpp"
#include "platform/paths.hpp"
#include "roms/locations.hpp"
#include "services/event/event_service.hpp"
#include "services/opener/opener_service.hpp"
#include "shell/shell.hpp"
#include "util/log.hpp"

namespace mirel::app {

namespace {

int start_failure(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return 101;
}

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

shell::ShellOptions shell_options(const AppContext& ctx, const platform::AppPaths& paths,
                                  const services::ServiceRegistry& registry) {
  shell::ShellOptions o;
  const WindowConfig& w = ctx.config.window;
  o.window = shell::WindowOptions{w.label, w.title, w.url, w.width, w.height, ctx.window_icon_png};
  o.assets = &ctx.assets;
  o.data_dir = paths.webview_data();
  o.cache_dir = paths.webview_cache();
  for (const auto& s : registry.all())
    o.page_scripts.push_back(s->page_script());
  o.automation = env_flag("MIREL_AUTOMATION");
  o.bench_stamps = env_flag("MIREL_BENCH");
  if (const char* mark = std::getenv("MIREL_BENCH_MARK")) o.bench_mark = mark;
  // A development build loads the page from the front end's dev server, whose
  // origin the access check then counts as the app's own.
  if (build::kDevBuild) o.dev_url = ctx.config.build.dev_url;
  return o;
}

} // namespace

int run() {
  const platform::AppPaths paths = platform::app_paths();
  log::open_file(paths.app_log);

  std::unique_ptr<shell::Shell> shell = shell::make_shell();
  shell::Shell* sh = shell.get();
  core::EventEmitter emit = [sh](const std::string& event, const nlohmann::ordered_json& payload) {
    sh->emit(event, payload);
  };

  services::ServiceRegistry registry;
  register_page_services(registry, paths);

  core::AppHandle handle{paths.resource, roms::roms_root_dir(), emit, &blocking_pool(),
                         paths.resource_error};
  bridge::Dispatcher dispatcher(bridge::default_bodies(), handle, task_pool());

  auto ctx =
      build_context_on_large_stack(assets::embedded_asset_table(), assets::icon_asset_table());
  if (!ctx.ok()) return start_failure(ctx.error());

  shell::ShellOptions options = shell_options(**ctx, paths, registry);
  auto* events = dynamic_cast<services::event::EventService*>(registry.find("event"));
  options.on_page_load = [events] {
    if (events) events->page_loaded();
  };
  shell::CallRouter router(
      options.window.label, registry,
      [&dispatcher](std::string_view name, const shell::Json& args, bridge::ResponderPtr r) {
        return dispatcher.invoke(name, args, std::move(r));
      },
      emit);
  router.set_delivered_emitter([sh](const std::string& event, const nlohmann::ordered_json& payload,
                                    std::function<void()> delivered) {
    sh->emit_then(event, payload, std::move(delivered));
  });
  // The permission set of window `main` decides every page-service call.
  const acl::Authority* authority = (*ctx)->authority;
  router.set_access_check(
      [authority](std::string_view key, std::string_view window_label, std::string_view page_url) {
        return authority->check_command(key, window_label, page_url);
      });
  // A main-frame link click to an outside address opens in the desktop's
  // handler, after the opener's own URL check.
  if (auto* opener = dynamic_cast<services::opener::OpenerService*>(registry.find("opener"))) {
    sh->set_link_opener([opener](const std::string& url) {
      if (auto st = opener->open(url); !st.ok()) log::warn(st.error());
    });
  }

  // Closing the window (or the main loop ending otherwise) ends the process at
  // once: pending store writes are saved, then nothing else (no pool join, no
  // destructors) may hold the exit.
  auto on_close = [&registry] {
    registry.shutdown_all();
    log::info("window closed");
    std::fflush(nullptr);
    _exit(0);
  };
  Status started = sh->run(options, router, on_close);
  if (!started.ok()) return start_failure("error while running application: " + started.error());
  return 0;
}

} // namespace mirel::app
