#pragma once
// The emulator builds' replay folders under the resource folder and the look-up
// of a game's newest replay in them. Synchronous; nothing is remembered.
#include <filesystem>
#include <string>
#include <string_view>

namespace mirel::replays {

// The two replay folders (roms/locations.hpp) as text, non-Unicode parts
// replaced by U+FFFD. Neither created nor tested for existence.
std::string flycast_replays_dir(const std::filesystem::path& resource_dir);
std::string supermodel_replays_dir(const std::filesystem::path& resource_dir);

// The path of the regular file directly in `folder` with exactly this extension
// (letter case included) whose stem contains `game_name`, with the latest
// last-write time (the first listed of equal times); "" when none, or after the
// Warn line "failed to read replay dir {}: {}" when the folder cannot be listed.
std::string latest_replay_in_dir(const std::filesystem::path& folder, std::string_view extension,
                                 std::string_view game_name);

// True for "" and for one plain folder name: no ".", "..", separator, NUL or
// root. The Flycast look-up appends the name to its folder as a component.
bool is_plain_game_folder_name(std::string_view game_name);

// The newest .flyr of the game's sub-folder; "" for an unsafe game name, after
// the Warn line "refused replay game name {}".
std::string latest_flycast_replay(const std::filesystem::path& resource_dir,
                                  std::string_view game_name);
// The newest .supr of the Supermodel folder itself; the name is only a substring.
std::string latest_supermodel_replay(const std::filesystem::path& resource_dir,
                                     std::string_view game_name);

} // namespace mirel::replays
