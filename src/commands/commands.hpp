#pragma once
// The bodies of the page's 27 named commands. Each is a plain function of its
// arguments (and the application handle where the command table lists one);
// it answers a value or an error text and never ends the process.
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "util/result.hpp"

namespace mirel::commands {

using core::AppHandle;
using Json = nlohmann::ordered_json;

// small.cpp
Result<std::string> get_version();
Result<std::string> get_platform();
Result<std::string> get_server_profile();
Status ensure_directory(const std::string& path);

// firewall.cpp
Result<bool> verify_windows_firewall_rules();
Status apply_windows_firewall_rules(const AppHandle& app);

// relays.cpp
Result<std::string> ping_relays();

// roms.cpp
// Hashes with the jobs of the handle's blocking pool; on the calling thread
// alone when it has none.
Result<std::string> get_dir_files(const AppHandle& app, const std::string& dir_path);
Result<std::string> get_default_rom_dirs();
Result<std::string> read_flycast_rom_dirs(const AppHandle& app);
Result<std::string> write_flycast_rom_dirs(const AppHandle& app, const std::string& rom_dirs);
Result<std::string> read_supermodel_rom_dirs(const AppHandle& app);
Result<std::string> write_supermodel_rom_dirs(const AppHandle& app, const std::string& rom_dirs);
Result<std::string> get_flycast_absent_roms(const AppHandle& app);
Result<std::string> get_supermodel_absent_roms(const AppHandle& app);

// downloads.cpp (runs as a task)
Status download_rom(const AppHandle& app, const std::string& game_name);

// emulator.cpp (runs as a task)
Result<std::string> terminate_emulator(const AppHandle& app, const std::string& emulator);

// replays.cpp
Status validate_replay(const std::string& path);
Result<Json> summarize_replay(const std::string& path);
Result<Json> read_replay_settings(const std::string& path);
Result<std::string> get_flycast_replays_path(const AppHandle& app);
Result<std::string> get_supermodel_replays_path(const AppHandle& app);
Result<std::string> get_latest_flycast_replay(const AppHandle& app, const std::string& game_name);
Result<std::string> get_latest_supermodel_replay(const AppHandle& app,
                                                 const std::string& game_name);

// credentials.cpp
Result<std::string> get_atproto_app_password(const std::string& identifier,
                                             const std::string& service);
Status set_atproto_app_password(const std::string& identifier, const std::string& service,
                                const std::string& password);
Status clear_atproto_app_password(const std::string& identifier, const std::string& service);

} // namespace mirel::commands
