#include "commands/commands.hpp"

namespace mirel::commands {

Status validate_replay(const std::string&) { return not_available("validate_replay"); }
Result<Json> summarize_replay(const std::string&) { return not_available("summarize_replay"); }
Result<Json> read_replay_settings(const std::string&) { return not_available("read_replay_settings"); }
Result<std::string> get_flycast_replays_path(const AppHandle&) {
  return not_available("get_flycast_replays_path");
}
Result<std::string> get_supermodel_replays_path(const AppHandle&) {
  return not_available("get_supermodel_replays_path");
}
Result<std::string> get_latest_flycast_replay(const AppHandle&, const std::string&) {
  return not_available("get_latest_flycast_replay");
}
Result<std::string> get_latest_supermodel_replay(const AppHandle&, const std::string&) {
  return not_available("get_latest_supermodel_replay");
}

}  // namespace mirel::commands
