/*
 * Turns the build constants into the two records the application context stores. make_config also
 * runs when the page services are registered, so each caller holds its own copy.
 */
#include "app/config.hpp"

#include <stdexcept>

#include "app/update_config.hpp"
#include "build_config.hpp"

namespace mirel::app {

Config make_config() {
  Config c;
  c.product_name = std::string(build::kProductName);
  c.version = std::string(build::kVersion);
  c.identifier = std::string(build::kIdentifier);
  c.window = WindowConfig{"main", "Mirel Lobby", "index.html", 800.0, 600.0};
  c.build = BuildSettings{std::string(build::kDevUrl), "frontend/build"};
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.plugins = nlohmann::ordered_json::object();
  // The explicit array call keeps the single endpoint a JSON list, while the two pairs become an
  // object.
  c.plugins["updater"] = {
      {"endpoints", nlohmann::ordered_json::array({std::string(update_endpoint_template())})},
      {"pubkey", std::string(update_public_key())}};
  return c;
}

PackageInfo make_package_info() {
  auto v = util::parse_semver(build::kVersion);
  // During context construction this is caught on the construction thread, logged, and leaves no
  // context.
  if (!v) throw std::logic_error("the program's version is not a semantic version");
  return PackageInfo{std::string(build::kProductName), *v, std::string(build::kAuthors),
                     std::string(build::kDescription)};
}

} // namespace mirel::app
