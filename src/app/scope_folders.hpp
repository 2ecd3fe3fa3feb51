#pragma once
// The folders the page's scope checks read at each check: the program's
// folders, the ROM root, and the ROM folders that the emulator configuration
// files name at that moment.
#include <filesystem>
#include <functional>

#include "acl/scope_folders.hpp"
#include "platform/paths.hpp"

namespace mirel::app {

// This process's: the folders of the environment (platform::app_paths) and
// its ROM root (roms::roms_root_dir), read at each check.
acl::FolderSource scope_folders();

// The same over given program folders and ROM root (tests).
acl::FolderSource scope_folders(std::function<platform::AppPaths()> paths,
                                std::function<std::filesystem::path()> rom_root);

} // namespace mirel::app
