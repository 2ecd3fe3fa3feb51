#pragma once
// The page's 27 command names, matched by a switch on the length and then on
// the whole name; nothing is built at start-up.
#include <string_view>

namespace mirel::bridge {

enum class Command {
  unknown,
  get_version,
  get_platform,
  get_server_profile,
  ensure_directory,
  verify_windows_firewall_rules,
  apply_windows_firewall_rules,
  ping_relays,
  get_dir_files,
  get_default_rom_dirs,
  read_flycast_rom_dirs,
  write_flycast_rom_dirs,
  read_supermodel_rom_dirs,
  write_supermodel_rom_dirs,
  get_flycast_absent_roms,
  get_supermodel_absent_roms,
  download_rom,
  terminate_emulator,
  validate_replay,
  summarize_replay,
  read_replay_settings,
  get_flycast_replays_path,
  get_supermodel_replays_path,
  get_latest_flycast_replay,
  get_latest_supermodel_replay,
  get_atproto_app_password,
  set_atproto_app_password,
  clear_atproto_app_password,
};

constexpr Command match_command(std::string_view n) {
  using C = Command;
  switch (n.size()) {
    case 11:
      if (n == "get_version") return C::get_version;
      if (n == "ping_relays") return C::ping_relays;
      break;
    case 12:
      if (n == "get_platform") return C::get_platform;
      if (n == "download_rom") return C::download_rom;
      break;
    case 13:
      if (n == "get_dir_files") return C::get_dir_files;
      break;
    case 15:
      if (n == "validate_replay") return C::validate_replay;
      break;
    case 16:
      if (n == "ensure_directory") return C::ensure_directory;
      if (n == "summarize_replay") return C::summarize_replay;
      break;
    case 18:
      if (n == "get_server_profile") return C::get_server_profile;
      if (n == "terminate_emulator") return C::terminate_emulator;
      break;
    case 20:
      if (n == "get_default_rom_dirs") return C::get_default_rom_dirs;
      if (n == "read_replay_settings") return C::read_replay_settings;
      break;
    case 21:
      if (n == "read_flycast_rom_dirs") return C::read_flycast_rom_dirs;
      break;
    case 22:
      if (n == "write_flycast_rom_dirs") return C::write_flycast_rom_dirs;
      break;
    case 23:
      if (n == "get_flycast_absent_roms") return C::get_flycast_absent_roms;
      break;
    case 24:
      if (n == "read_supermodel_rom_dirs") return C::read_supermodel_rom_dirs;
      if (n == "get_flycast_replays_path") return C::get_flycast_replays_path;
      if (n == "get_atproto_app_password") return C::get_atproto_app_password;
      if (n == "set_atproto_app_password") return C::set_atproto_app_password;
      break;
    case 25:
      if (n == "write_supermodel_rom_dirs") return C::write_supermodel_rom_dirs;
      if (n == "get_latest_flycast_replay") return C::get_latest_flycast_replay;
      break;
    case 26:
      if (n == "get_supermodel_absent_roms") return C::get_supermodel_absent_roms;
      if (n == "clear_atproto_app_password") return C::clear_atproto_app_password;
      break;
    case 27:
      if (n == "get_supermodel_replays_path") return C::get_supermodel_replays_path;
      break;
    case 28:
      if (n == "apply_windows_firewall_rules") return C::apply_windows_firewall_rules;
      if (n == "get_latest_supermodel_replay") return C::get_latest_supermodel_replay;
      break;
    case 29:
      if (n == "verify_windows_firewall_rules") return C::verify_windows_firewall_rules;
      break;
    default:
      break;
  }
  return C::unknown;
}

// Where a command's body runs. The main thread must never wait on a file,
// a socket or a child process: the window stops drawing meanwhile and every
// other call waits behind it.
enum class Placement {
  Main,     // answers at once, inside the dispatch
  Task,     // the task pool (a download: its own thread for its whole transfer)
  Blocking, // the blocking pool: hashing a ROM folder, the relay probe, reading
            // a replay file, the emulator stop procedure with its waits
};

constexpr Placement placement_of(Command c) {
  using C = Command;
  switch (c) {
    case C::download_rom: return Placement::Task;
    case C::terminate_emulator:
    case C::get_dir_files:
    case C::ping_relays:
    case C::validate_replay:
    case C::summarize_replay:
    case C::read_replay_settings: return Placement::Blocking;
    default: return Placement::Main;
  }
}

}  // namespace mirel::bridge
