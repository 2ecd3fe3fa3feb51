#include "commands/commands.hpp"

namespace mirel::commands {

Result<std::string> get_atproto_app_password(const std::string&, const std::string&) {
  return not_available("get_atproto_app_password");
}
Status set_atproto_app_password(const std::string&, const std::string&, const std::string&) {
  return not_available("set_atproto_app_password");
}
Status clear_atproto_app_password(const std::string&, const std::string&) {
  return not_available("clear_atproto_app_password");
}

}  // namespace mirel::commands
