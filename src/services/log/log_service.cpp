#include "services/log/log_service.hpp"

#include "acl/authority.hpp"
#include "services/args.hpp"
#include "util/log.hpp"

namespace mirel::services::log {

Result<Json> LogService::handle(std::string_view c, const Json& args) {
  if (c != "log") return err(acl::unsupported_command_text("plugin:log|" + std::string(c)));
  try {
    const Json* level_arg = find_arg(args, "level");
    mirel::log::Level level = mirel::log::Level::Info;
    if (level_arg && level_arg->is_string()) {
      if (!mirel::log::parse_level(level_arg->get<std::string>(), level))
        return err("unknown log level: " + level_arg->get<std::string>());
    } else if (level_arg && level_arg->is_number_integer()) {
      if (!mirel::log::parse_level(std::to_string(level_arg->get<int>()), level))
        return err("unknown log level: " + level_arg->dump());
    }
    auto message = arg<std::string>(args, c, "message");
    auto location = opt_arg<std::string>(args, c, "location");
    mirel::log::write(level, kPageTarget, location ? "[" + *location + "] " + message : message);
    return Json(nullptr);
  } catch (const ArgError& e) {
    return err(e.what());
  }
}

}  // namespace mirel::services::log
