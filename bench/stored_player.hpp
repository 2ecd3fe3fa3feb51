#pragma once
// A returning player's settings file in a program's fresh folder `root`: the
// stored player Ada (`uuid`) logged on by nickname, with `games` (a JSON array
// of game entries), the localhost relay and no replay upload, as the benches
// that start the program joined to the fake lobby need it.
#include <filesystem>
#include <string>

#include "node_fake.hpp"
#include "support/temp_folder.hpp"

namespace mirel::bench {

inline void store_player(const std::filesystem::path& root, const std::string& uuid,
                         const e2e::Json& games) {
  const e2e::Json settings = {{"uuid", uuid},
                              {"login_method", "gravatar"},
                              {"player_name", "Ada"},
                              {"games", games.dump()},
                              {"port", "6000"},
                              {"server", "127.0.0.2"},
                              {"enable_replay_upload", "false"}};
  testing::write_file(root / "data/app.mirel.lobby/settings.json", settings.dump());
}

} // namespace mirel::bench
