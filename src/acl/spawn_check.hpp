#pragma once
// Per-program validation of the programs the page starts through the shell
// service, in the three platform forms of the launcher:
//   Linux:   env -- <emulator> <launch args> [ROM]      xdg-open <folder>
//   Windows: cmd /C start "" <emulator.exe> [ROM] <launch args>
//            cmd /C cd <supermodel folder> & start "" <supermodel.exe>
//            explorer <folder>
//   macOS:   open -a <emulator app> [ROM] --args <launch args> [ROM]
//            open -R <folder>      open <folder of the emulators>
// Launch args are what filter_launch_arg passes unchanged; at most one ROM
// path (an existing regular file inside the ROM root or a configured ROM
// folder) and at most one replay path (inside the replay folders). Folders
// must exist and lie inside the emulator tree, the ROM root or a ROM folder.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "acl/authority.hpp"
#include "acl/scope_folders.hpp"
#include "acl/target.hpp"

namespace mirel::acl {

struct SpawnPolicy {
  Target target = build_target();
  std::string resource_dir;                // the program's folder
  std::string rom_root;                    // empty when there is none
  std::vector<std::string> rom_folders;    // named by the emulator configuration files
  std::vector<std::string> replay_folders; // the two replay folders
  // File-system probes in the target's path form: the real path (symlinks
  // resolved; the input when it cannot be resolved) and the kind of entry.
  std::function<std::string(const std::string&)> real_path;
  std::function<bool(const std::string&)> is_regular_file;
  std::function<bool(const std::string&)> is_directory;
};

Status check_spawn_with(const SpawnPolicy& policy, const SpawnRequest& request);

// The program name must equal the `name` of an allow entry of the spawn
// command's scope ({"args", "cmd", "name"}); the per-program check follows.
Status check_program_name(const ScopeEntries& scopes, std::string_view program);

// The policy over the folders `folders` gives now (its resource folder, the
// ROM root, the ROM folders of the emulator configuration files and the two
// replay folders) and the real file system; the text of why the resource
// folder is unknown instead of a policy over some other folder.
Result<SpawnPolicy> spawn_policy_for(const FolderSource& folders);

} // namespace mirel::acl
