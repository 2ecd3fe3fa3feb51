/*
 * Finds a game's newest replay by scanning one folder, without entering sub-folders, and keeping
 * the matching entry with the latest write time. Both emulator look-ups end in the same scan and
 * differ in folder and extension. The Flycast one checks the game name first, because there the
 * name becomes part of the path. An unreadable folder, no match and a refused name all give an
 * empty string, so only the log tells them apart.
 */
#include "replays/replay_folders.hpp"

#include <optional>

#include "roms/locations.hpp"
#include "util/log.hpp"
#include "util/os_error.hpp"
#include "util/unicode.hpp"

namespace mirel::replays {
namespace fs = std::filesystem;
namespace {

std::string path_text(const fs::path& p) { return util::lossy_utf8(p.string()); }

// The last-write time of a candidate entry, or nothing when the entry is no
// match (or its status cannot be read).
std::optional<fs::file_time_type> candidate_time(const fs::directory_entry& entry,
                                                 std::string_view extension,
                                                 std::string_view game_name) {
  std::error_code ec;
  if (!entry.is_regular_file(ec) || ec) return std::nullopt;
  const fs::path name = entry.path().filename();
  const std::string ext = name.extension().string(); // ".flyr"; empty for ".flyr" alone
  // `extension` comes without its dot ("flyr"). The size test must run first, since substr(1) of
  // an empty extension would throw.
  if (ext.size() < 2 || !util::is_valid_utf8(ext) || std::string_view(ext).substr(1) != extension)
    return std::nullopt;
  const std::string stem = name.stem().string();
  // An empty `game_name` is found in every stem, so it lets all files with the right extension
  // through.
  if (!util::is_valid_utf8(stem) || stem.find(game_name) == std::string::npos) return std::nullopt;
  const fs::file_time_type time = entry.last_write_time(ec);
  if (ec) return std::nullopt;
  return time;
}

} // namespace

std::string flycast_replays_dir(const fs::path& resource_dir) {
  return path_text(roms::flycast_replays_dir(resource_dir));
}

std::string supermodel_replays_dir(const fs::path& resource_dir) {
  return path_text(roms::supermodel_replays_dir(resource_dir));
}

std::string latest_replay_in_dir(const fs::path& folder, std::string_view extension,
                                 std::string_view game_name) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    log::warn("failed to read replay dir " + path_text(folder) + ": " + util::os_error_text(ec));
    return "";
  }
  std::optional<fs::path> best;
  fs::file_time_type best_time{};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break; // the listing cannot go on after a failed step
    const auto time = candidate_time(*it, extension, game_name);
    // `best` is tested before `best_time` because the clock's epoch may lie later than a real
    // file's time, so the initial value can't serve as a minimum.
    if (!time || (best && *time <= best_time)) continue;
    best = it->path();
    best_time = *time;
  }
  return best ? path_text(*best) : "";
}

bool is_plain_game_folder_name(std::string_view game_name) {
  if (game_name.empty()) return true;
  if (game_name == "." || game_name == "..") return false;
  // The explicit length 3 keeps the NUL in the set; without it the literal would end after the
  // backslash.
  if (game_name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  const fs::path p{std::string(game_name)};
  // On Windows a name such as "C:" has a root but no separator, and appending it would replace the
  // folder instead of extending it.
  return !p.has_root_name() && !p.has_root_directory();
}

std::string latest_flycast_replay(const fs::path& resource_dir, std::string_view game_name) {
  if (!is_plain_game_folder_name(game_name)) {
    log::warn("refused replay game name " + util::lossy_utf8(game_name));
    return "";
  }
  fs::path folder = roms::flycast_replays_dir(resource_dir);
  if (!game_name.empty()) folder /= fs::path(game_name);
  return latest_replay_in_dir(folder, "flyr", game_name);
}

std::string latest_supermodel_replay(const fs::path& resource_dir, std::string_view game_name) {
  return latest_replay_in_dir(roms::supermodel_replays_dir(resource_dir), "supr", game_name);
}

} // namespace mirel::replays
