/*
 * Binds the page's app password commands to the operating system's credential store. Each body
 * passes its strings on unchanged, identifier before service, to the function of the same name in
 * the credentials namespace. Trimming, length limits and entry naming happen there, so nothing is
 * checked at this level.
 */
#include "commands/commands.hpp"
#include "credentials/atproto_credentials.hpp"

namespace mirel::commands {

Result<std::string> get_atproto_app_password(const std::string& identifier,
                                             const std::string& service) {
  return credentials::get_atproto_app_password(platform::os_credential_store(), identifier,
                                               service);
}

Status set_atproto_app_password(const std::string& identifier, const std::string& service,
                                const std::string& password) {
  return credentials::set_atproto_app_password(platform::os_credential_store(), identifier, service,
                                               password);
}

Status clear_atproto_app_password(const std::string& identifier, const std::string& service) {
  return credentials::clear_atproto_app_password(platform::os_credential_store(), identifier,
                                                 service);
}

} // namespace mirel::commands
