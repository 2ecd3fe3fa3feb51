#pragma once
// Where the page's scope checks find the program's folders. A check asks its
// source anew every time and keeps nothing: the player picks ROM folders
// while the program runs, and folders read once would refuse the ROMs of a
// folder picked later and go on allowing the folder it replaced. The members
// are called on the checking thread (any thread).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/paths.hpp"

namespace mirel::acl {

struct FolderSource {
  // The path variables ($RESOURCE, $APPDATA, ...) and the web view's folders.
  std::function<platform::AppPaths()> app_paths;
  // The ROM root; empty when there is none.
  std::function<std::filesystem::path()> rom_root;
  // Of a resource folder: the ROM folders its emulator configuration files
  // name, and its two replay folders.
  std::function<std::vector<std::string>(const std::filesystem::path& resource)> rom_folders;
  std::function<std::vector<std::filesystem::path>(const std::filesystem::path& resource)>
      replay_folders;
};

} // namespace mirel::acl
