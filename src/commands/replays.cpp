#include "commands/commands.hpp"
#include "replay_stream/replay_file.hpp"
#include "replays/replay_folders.hpp"

namespace mirel::commands {

Status validate_replay(const std::string& path) {
  return replay_stream::validate_replay_file(path);
}

Result<Json> summarize_replay(const std::string& path) {
  auto summary = replay_stream::summarize_replay_file(path);
  if (!summary) return err(summary.error());
  return replay_stream::to_json(*summary);
}

Result<Json> read_replay_settings(const std::string& path) {
  auto settings = replay_stream::read_replay_settings_file(path);
  if (!settings) return err(settings.error());
  return replay_stream::to_json(*settings);
}

Result<std::string> get_flycast_replays_path(const AppHandle& app) {
  return replays::flycast_replays_dir(app.resource_dir);
}

Result<std::string> get_supermodel_replays_path(const AppHandle& app) {
  return replays::supermodel_replays_dir(app.resource_dir);
}

Result<std::string> get_latest_flycast_replay(const AppHandle& app, const std::string& game_name) {
  return replays::latest_flycast_replay(app.resource_dir, game_name);
}

Result<std::string> get_latest_supermodel_replay(const AppHandle& app,
                                                 const std::string& game_name) {
  return replays::latest_supermodel_replay(app.resource_dir, game_name);
}

} // namespace mirel::commands
