#pragma once
// The program's configuration and package information: constants of the
// build, put together once into the application context.
#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/semver.hpp"

namespace mirel::app {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url; // a page of the embedded asset set
  double width = 0;
  double height = 0;
};

struct BuildSettings {
  std::string dev_url;       // development builds only
  std::string frontend_dist; // the front end's build output, relative to the repository root
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window; // exactly one window
  BuildSettings build;
  std::array<std::string_view, 5> bundle_icons;
  // Service configuration: only `updater`, {"endpoints": [template], "pubkey": key}.
  nlohmann::ordered_json plugins;
};

struct PackageInfo {
  std::string name;
  util::SemVer version;
  std::string authors;
  std::string description;
};

Config make_config();
PackageInfo make_package_info();

} // namespace mirel::app
