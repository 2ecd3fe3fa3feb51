/*
 * Answers the page's questions about the program from the identity stored at construction and
 * ignores the arguments; an unknown command gets an error naming it in full.
 */
#include "services/app/app_service.hpp"

#include "acl/authority.hpp"

namespace mirel::services::app {

Result<Json> AppService::handle(std::string_view c, const Json&) {
  if (c == "version") return Json(id_.version);
  if (c == "name") return Json(id_.name);
  if (c == "identifier") return Json(id_.identifier);
  if (c == "toolkit_version") return Json(id_.toolkit_version);
  if (c == "supports_multiple_windows") return Json(false);
  return err(acl::unsupported_command_text("plugin:app|" + std::string(c)));
}

} // namespace mirel::services::app
