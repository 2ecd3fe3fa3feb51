/*
 * Answers the page's replay commands by handing each to the replay reader or to the replay folder
 * look-up. Commands that take a path work on that file and need no application handle. The folder
 * commands resolve the resource folder first and stop with its error text when it is unknown, so
 * no replay path is built on an empty root.
 */
#include "commands/commands.hpp"
#include "replay_stream/replay_file.hpp"
#include "replays/replay_folders.hpp"

namespace mirel::commands {

Status validate_replay(const std::string& path) {
  return replay_stream::validate_replay_file(path);
}

Result<Json> summarize_replay(const std::string& path) {
  auto summary = replay_stream::summarize_replay_file(path);
  // Only a parsed summary reaches to_json; on failure the reader's own error text goes to the
  // page.
  if (!summary) return err(summary.error());
  return replay_stream::to_json(*summary);
}

Result<Json> read_replay_settings(const std::string& path) {
  auto settings = replay_stream::read_replay_settings_file(path);
  if (!settings) return err(settings.error());
  return replay_stream::to_json(*settings);
}

Result<std::string> get_flycast_replays_path(const AppHandle& app) {
  auto resource = core::resource_folder(app);
  if (!resource) return err(resource.error());
  // The look-up takes the bare root, so the handle's error case must be settled before this call.
  return replays::flycast_replays_dir(*resource);
}

Result<std::string> get_supermodel_replays_path(const AppHandle& app) {
  auto resource = core::resource_folder(app);
  if (!resource) return err(resource.error());
  return replays::supermodel_replays_dir(*resource);
}

Result<std::string> get_latest_flycast_replay(const AppHandle& app, const std::string& game_name) {
  auto resource = core::resource_folder(app);
  if (!resource) return err(resource.error());
  return replays::latest_flycast_replay(*resource, game_name);
}

Result<std::string> get_latest_supermodel_replay(const AppHandle& app,
                                                 const std::string& game_name) {
  auto resource = core::resource_folder(app);
  if (!resource) return err(resource.error());
  return replays::latest_supermodel_replay(*resource, game_name);
}

} // namespace mirel::commands
