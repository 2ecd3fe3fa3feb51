#pragma once
// The program's folders (the path variables of the page's permission set).
// On Linux: XDG base directories with the application identifier.
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace mirel::platform {

struct AppPaths {
  std::filesystem::path resource;       // $RESOURCE: folder of the program file; empty when unknown
  std::filesystem::path app_config;     // $APPCONFIG
  std::filesystem::path app_data;       // $APPDATA (the settings store lives here)
  std::filesystem::path app_local_data; // $APPLOCALDATA
  std::filesystem::path app_cache;      // $APPCACHE
  std::filesystem::path app_log;        // $APPLOG
  std::filesystem::path home;           // $HOME
  // Why `resource` is empty: "failed to read the program's path: {OS text}".
  std::string resource_error;
  // The web view's own data and cache; always denied to the page's fs calls.
  std::filesystem::path webview_data() const { return app_local_data / "webview"; }
  std::filesystem::path webview_cache() const { return app_cache / "webview"; }
  // $RESOURCE, or the text of why it is unknown. Never the working folder.
  Result<std::filesystem::path> resource_folder() const {
    if (!resource.empty()) return resource;
    return err(resource_error);
  }
};

// Reads the environment at each call (tests set their own XDG folders).
AppPaths app_paths();

// Folder of the running program file (/proc/self/exe on Linux), or
// "failed to read the program's path: {OS text}".
Result<std::filesystem::path> program_dir();

} // namespace mirel::platform
