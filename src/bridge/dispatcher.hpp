#pragma once
// Routes the page's named commands to their bodies. Quick commands run on the
// calling (main) thread; downloads on the task pool; the commands that wait on
// files, sockets or processes on the application's blocking pool (see
// placement_of). Neither pool is joined: a running download must not hold the
// process at exit.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "bridge/responder.hpp"
#include "util/result.hpp"

namespace asio {
class thread_pool;
}

namespace mirel::bridge {

using core::AppHandle;
using Json = nlohmann::ordered_json;
using Str = const std::string&;

// One body per command, with the parameters of its table row in reading
// order; injected so that tests can run the dispatcher without the real ones.
struct CommandBodies {
  std::function<Result<std::string>()> get_version;
  std::function<Result<std::string>()> get_platform;
  std::function<Result<std::string>()> get_server_profile;
  std::function<Status(Str)> ensure_directory;
  std::function<Result<bool>()> verify_windows_firewall_rules;
  std::function<Status(const AppHandle&)> apply_windows_firewall_rules;
  std::function<Result<std::string>()> ping_relays;
  std::function<Result<std::string>(Str)> get_dir_files;
  std::function<Result<std::string>()> get_default_rom_dirs;
  std::function<Result<std::string>(const AppHandle&)> read_flycast_rom_dirs;
  std::function<Result<std::string>(const AppHandle&, Str)> write_flycast_rom_dirs;
  std::function<Result<std::string>(const AppHandle&)> read_supermodel_rom_dirs;
  std::function<Result<std::string>(const AppHandle&, Str)> write_supermodel_rom_dirs;
  std::function<Result<std::string>(const AppHandle&)> get_flycast_absent_roms;
  std::function<Result<std::string>(const AppHandle&)> get_supermodel_absent_roms;
  std::function<Status(const AppHandle&, Str)> download_rom;
  std::function<Result<std::string>(const AppHandle&, Str)> terminate_emulator;
  std::function<Status(Str)> validate_replay;
  std::function<Result<Json>(Str)> summarize_replay;
  std::function<Result<Json>(Str)> read_replay_settings;
  std::function<Result<std::string>(const AppHandle&)> get_flycast_replays_path;
  std::function<Result<std::string>(const AppHandle&)> get_supermodel_replays_path;
  std::function<Result<std::string>(const AppHandle&, Str)> get_latest_flycast_replay;
  std::function<Result<std::string>(const AppHandle&, Str)> get_latest_supermodel_replay;
  std::function<Result<std::string>(Str, Str)> get_atproto_app_password;
  std::function<Status(Str, Str, Str)> set_atproto_app_password;
  std::function<Status(Str, Str)> clear_atproto_app_password;
};

// The real bodies of src/commands.
CommandBodies default_bodies();

class Dispatcher {
 public:
  // `pool` runs the task commands (and the blocking ones when `app` has no
  // blocking pool); it must outlive every call.
  Dispatcher(CommandBodies bodies, AppHandle app, asio::thread_pool& pool);

  // Answers true when `name` is one of the 27 commands; the call is then
  // answered through `responder`, at once or later. False leaves the call
  // unanswered (the shell rejects it as not found).
  bool invoke(std::string_view name, const Json& args, ResponderPtr responder);

  const AppHandle& app() const { return app_; }

 private:
  CommandBodies bodies_;
  AppHandle app_;
  asio::thread_pool& pool_;
};

// The shell's text for a name that no handler knows.
std::string not_found_text(std::string_view name);

}  // namespace mirel::bridge
