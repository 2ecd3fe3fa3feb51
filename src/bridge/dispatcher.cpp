#include "bridge/dispatcher.hpp"

#include <array>
#include <exception>
#include <optional>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "bridge/command_table.hpp"
#include "commands/commands.hpp"

namespace mirel::bridge {
namespace {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(why);
}

// Reads the string arguments in table order; the first that cannot be read
// rejects the call and nothing after it is read.
template <size_t N>
std::optional<std::array<std::string, N>> read_args(const Json& args, std::string_view command,
                                                    const std::array<const char*, N>& keys,
                                                    Responder& r) {
  std::array<std::string, N> out;
  for (size_t i = 0; i < N; ++i) {
    const char* key = keys[i];
    auto it = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || it == args.end()) {
      r.reject(invalid_args(key, command,
                            "command " + std::string(command) + " missing required key " + key));
      return std::nullopt;
    }
    try {
      out[i] = it->template get<std::string>();
    } catch (const nlohmann::json::exception& e) {
      r.reject(invalid_args(key, command, e.what()));
      return std::nullopt;
    }
  }
  return out;
}

template <class T>
void answer(Result<T>&& result, Responder& r) {
  if (!result.ok()) {
    r.reject(result.error());
    return;
  }
  try {
    r.resolve(Json(std::move(result.value())).dump());
  } catch (const nlohmann::json::exception& e) {
    r.reject(e.what());
  }
}

void answer(Status&& result, Responder& r) {
  if (result.ok()) r.resolve("null");
  else r.reject(result.error());
}

// Runs one call to its answer. Used on the main thread for sync commands and
// on a pool thread for tasks.
void run_call(Command c, std::string_view name, const Json& args, const CommandBodies& b,
              const AppHandle& app, Responder& r) {
  using C = Command;
  auto one = [&](const char* k) { return read_args<1>(args, name, {k}, r); };
  auto two = [&](const char* k1, const char* k2) { return read_args<2>(args, name, {k1, k2}, r); };
  switch (c) {
    case C::get_version: return answer(b.get_version(), r);
    case C::get_platform: return answer(b.get_platform(), r);
    case C::get_server_profile: return answer(b.get_server_profile(), r);
    case C::ensure_directory:
      if (auto a = one("path")) answer(b.ensure_directory((*a)[0]), r);
      return;
    case C::verify_windows_firewall_rules: return answer(b.verify_windows_firewall_rules(), r);
    case C::apply_windows_firewall_rules: return answer(b.apply_windows_firewall_rules(app), r);
    case C::ping_relays: return answer(b.ping_relays(), r);
    case C::get_dir_files:
      if (auto a = one("dirPath")) answer(b.get_dir_files((*a)[0]), r);
      return;
    case C::get_default_rom_dirs: return answer(b.get_default_rom_dirs(), r);
    case C::read_flycast_rom_dirs: return answer(b.read_flycast_rom_dirs(app), r);
    case C::write_flycast_rom_dirs:
      if (auto a = one("romDirs")) answer(b.write_flycast_rom_dirs(app, (*a)[0]), r);
      return;
    case C::read_supermodel_rom_dirs: return answer(b.read_supermodel_rom_dirs(app), r);
    case C::write_supermodel_rom_dirs:
      if (auto a = one("romDirs")) answer(b.write_supermodel_rom_dirs(app, (*a)[0]), r);
      return;
    case C::get_flycast_absent_roms: return answer(b.get_flycast_absent_roms(app), r);
    case C::get_supermodel_absent_roms: return answer(b.get_supermodel_absent_roms(app), r);
    case C::download_rom:
      if (auto a = one("gameName")) answer(b.download_rom(app, (*a)[0]), r);
      return;
    case C::terminate_emulator:
      if (auto a = one("emulator")) answer(b.terminate_emulator(app, (*a)[0]), r);
      return;
    case C::validate_replay:
      if (auto a = one("path")) answer(b.validate_replay((*a)[0]), r);
      return;
    case C::summarize_replay:
      if (auto a = one("path")) answer(b.summarize_replay((*a)[0]), r);
      return;
    case C::read_replay_settings:
      if (auto a = one("path")) answer(b.read_replay_settings((*a)[0]), r);
      return;
    case C::get_flycast_replays_path: return answer(b.get_flycast_replays_path(app), r);
    case C::get_supermodel_replays_path: return answer(b.get_supermodel_replays_path(app), r);
    case C::get_latest_flycast_replay:
      if (auto a = one("gameName")) answer(b.get_latest_flycast_replay(app, (*a)[0]), r);
      return;
    case C::get_latest_supermodel_replay:
      if (auto a = one("gameName")) answer(b.get_latest_supermodel_replay(app, (*a)[0]), r);
      return;
    case C::get_atproto_app_password:
      if (auto a = two("identifier", "service")) answer(b.get_atproto_app_password((*a)[0], (*a)[1]), r);
      return;
    case C::set_atproto_app_password:
      if (auto a = read_args<3>(args, name, {"identifier", "service", "password"}, r))
        answer(b.set_atproto_app_password((*a)[0], (*a)[1], (*a)[2]), r);
      return;
    case C::clear_atproto_app_password:
      if (auto a = two("identifier", "service")) answer(b.clear_atproto_app_password((*a)[0], (*a)[1]), r);
      return;
    case C::unknown: return;
  }
}

// A body that throws is answered with the exception's text; the dispatcher
// and the process go on.
void run_guarded(Command c, std::string_view name, const Json& args, const CommandBodies& b,
                 const AppHandle& app, Responder& r) {
  try {
    run_call(c, name, args, b, app, r);
  } catch (const std::exception& e) {
    r.reject(e.what());
  } catch (...) {
    r.reject("command " + std::string(name) + " failed with an unknown error");
  }
  if (!r.answered()) r.reject("command " + std::string(name) + " gave no answer");
}

}  // namespace

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Dispatcher::Dispatcher(CommandBodies bodies, AppHandle app, asio::thread_pool& pool)
    : bodies_(std::move(bodies)), app_(std::move(app)), pool_(pool) {}

bool Dispatcher::invoke(std::string_view name, const Json& args, ResponderPtr responder) {
  Command c = match_command(name);
  if (c == Command::unknown) return false;
  const Placement where = placement_of(c);
  if (where == Placement::Main) {
    run_guarded(c, name, args, bodies_, app_, *responder);
    return true;
  }
  // The job owns copies of everything it reads; the dispatcher keeps no
  // handle. Its answer reaches the page through the responder, which hands it
  // to the main thread. Without a blocking pool (tests) the task pool runs it.
  asio::thread_pool& pool =
      where == Placement::Blocking && app_.blocking_pool ? *app_.blocking_pool : pool_;
  asio::post(pool, [this, c, n = std::string(name), args, responder = std::move(responder)] {
    run_guarded(c, n, args, bodies_, app_, *responder);
  });
  return true;
}

CommandBodies default_bodies() {
  namespace k = mirel::commands;
  CommandBodies b;
  b.get_version = k::get_version;
  b.get_platform = k::get_platform;
  b.get_server_profile = k::get_server_profile;
  b.ensure_directory = k::ensure_directory;
  b.verify_windows_firewall_rules = k::verify_windows_firewall_rules;
  b.apply_windows_firewall_rules = k::apply_windows_firewall_rules;
  b.ping_relays = k::ping_relays;
  b.get_dir_files = k::get_dir_files;
  b.get_default_rom_dirs = k::get_default_rom_dirs;
  b.read_flycast_rom_dirs = k::read_flycast_rom_dirs;
  b.write_flycast_rom_dirs = k::write_flycast_rom_dirs;
  b.read_supermodel_rom_dirs = k::read_supermodel_rom_dirs;
  b.write_supermodel_rom_dirs = k::write_supermodel_rom_dirs;
  b.get_flycast_absent_roms = k::get_flycast_absent_roms;
  b.get_supermodel_absent_roms = k::get_supermodel_absent_roms;
  b.download_rom = k::download_rom;
  b.terminate_emulator = k::terminate_emulator;
  b.validate_replay = k::validate_replay;
  b.summarize_replay = k::summarize_replay;
  b.read_replay_settings = k::read_replay_settings;
  b.get_flycast_replays_path = k::get_flycast_replays_path;
  b.get_supermodel_replays_path = k::get_supermodel_replays_path;
  b.get_latest_flycast_replay = k::get_latest_flycast_replay;
  b.get_latest_supermodel_replay = k::get_latest_supermodel_replay;
  b.get_atproto_app_password = k::get_atproto_app_password;
  b.set_atproto_app_password = k::set_atproto_app_password;
  b.clear_atproto_app_password = k::clear_atproto_app_password;
  return b;
}

}  // namespace mirel::bridge
