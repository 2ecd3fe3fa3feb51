// The replay folders and the newest-replay look-up, with explicit
// modification times on a scratch resource folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "commands/commands.hpp"
#include "replays/replay_folders.hpp"
#include "support/temp_folder.hpp"
#include "util/log.hpp"

namespace mirel::replays {
namespace {

namespace fs = std::filesystem;

// Every test gets its own empty resource folder, with no replay folder in it until file() makes
// one.
class LatestReplay : public ::testing::Test {
protected:
  LatestReplay() {
    app_.resource_dir = res_.path();
    // The handle needs a callable here; this one drops what it is given.
    app_.emit = [](const std::string&, const nlohmann::ordered_json&) {};
  }

  fs::path flycast() const { return res_.path() / "emulator/flycast-mirel/data/replays"; }
  fs::path supermodel() const { return res_.path() / "emulator/supermodel-mirel/Replays"; }

  // A file whose last-write time is `minute` minutes after a fixed moment.
  fs::path file(const fs::path& p, int minute) const {
    // A stream does not create missing folders, so they are made first.
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    // The stream above is a temporary and is closed by now. Setting the time before the write
    // would let the write replace it.
    fs::last_write_time(p, base_ + std::chrono::minutes(minute));
    return p;
  }

  // Dereferences the result unchecked, so these helpers suit look-ups that answer with a value.
  // Finding no replay counts as one: the empty string.
  std::string flycast_latest(const std::string& game) {
    return *commands::get_latest_flycast_replay(app_, game);
  }
  std::string supermodel_latest(const std::string& game) {
    return *commands::get_latest_supermodel_replay(app_, game);
  }

  testing::TempFolder res_;
  core::AppHandle app_;
  // A day back, so the largest offset used, 10 minutes, still lies in the past. One shared base
  // makes equal minutes equal times.
  fs::file_time_type base_ = fs::file_time_type::clock::now() - std::chrono::hours(24);
  log::Capture log_;
};

TEST_F(LatestReplay, BuildsTheTwoFoldersWithoutCreatingThem) {
  EXPECT_EQ(*commands::get_flycast_replays_path(app_), flycast().string());
  EXPECT_EQ(*commands::get_supermodel_replays_path(app_), supermodel().string());
  EXPECT_FALSE(fs::exists(res_.path() / "emulator"));
}

// The warning carries the full folder path and the system's text for error 2, so both are part of
// what is checked.
TEST_F(LatestReplay, AMissingGameFolderAnswersEmptyAfterOneWarning) {
  EXPECT_EQ(flycast_latest("SF"), "");
  // Must be ASSERT, since the next lines index the first log line.
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_EQ(log_.lines()[0].level, log::Level::Warn);
  EXPECT_EQ(log_.messages()[0], "failed to read replay dir " + (flycast() / "SF").string() +
                                    ": No such file or directory (os error 2)");
}

TEST_F(LatestReplay, MatchesExactExtensionAndStemSubstring) {
  const fs::path dir = flycast() / "SF";
  // Two files qualify and the newer, MSF.flyr, wins because "SF" may stand anywhere in the stem.
  // The entries after it are newer still, and each breaks one rule.
  file(dir / "SF3_match.flyr", 1);
  const auto msf = file(dir / "MSF.flyr", 2);
  file(dir / "sf3.flyr", 3);                   // case-sensitive stem
  file(dir / "SF_new.FLYR", 4);                // upper-case extension
  file(dir / ".flyr", 5);                      // no extension at all
  file(dir / "SF.flyr.bak", 6);                // another extension
  fs::create_directories(dir / "SF_dir.flyr"); // a folder
  // Minute 7 makes the folder the newest entry, so taking folders for files would change the
  // answer.
  fs::last_write_time(dir / "SF_dir.flyr", base_ + std::chrono::minutes(7));
  EXPECT_EQ(flycast_latest("SF"), msf.string());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(LatestReplay, EqualTimesKeepTheEntryListedFirst) {
  file(supermodel() / "a_game.supr", 1);
  file(supermodel() / "b_game.supr", 1);
  file(supermodel() / "c_game.supr", 1);
  // Directory order is unspecified, so the expected file is taken from a listing and not from the
  // names. A later entry must be strictly newer to replace the one held.
  const fs::path first = fs::directory_iterator(supermodel())->path();
  EXPECT_EQ(supermodel_latest("game"), first.string());
}

TEST_F(LatestReplay, SupermodelLooksOnlyInItsFolderAndAnEmptyNameMatchesAll) {
  const auto top = file(supermodel() / "vf3.supr", 1);
  file(supermodel() / "sub/vf3_later.supr", 9);
  // A folder whose name and time would both win; it is passed over because it is not a file.
  fs::create_directories(supermodel() / "later.supr");
  fs::last_write_time(supermodel() / "later.supr", base_ + std::chrono::minutes(10));
  EXPECT_EQ(supermodel_latest(""), top.string());
  EXPECT_EQ(supermodel_latest("vf3"), top.string());
  // The name is only a substring here, so no refusal.
  EXPECT_EQ(supermodel_latest("../vf3"), "");
  EXPECT_TRUE(log_.lines().empty());
}

// An empty name adds no sub-folder, so the search runs in the replay folder and does not descend
// to the newer file in SF.
TEST_F(LatestReplay, EmptyFlycastNameLooksInTheReplayFolderItself) {
  const auto top = file(flycast() / "any.flyr", 1);
  file(flycast() / "SF/deeper.flyr", 5);
  EXPECT_EQ(flycast_latest(""), top.string());
}

// Replays downloaded for viewing lie in a `viewed` sub-folder and carry the
// game's name too: a newer one there is never taken for the match's own.
TEST_F(LatestReplay, AViewedReplayIsNeverAnsweredEvenWhenNewer) {
  // Every file here matches by stem and extension, so the folder level alone decides: the search
  // stays in the game's folder for Flycast and in the one shared folder for Supermodel.
  const auto own_flycast = file(flycast() / "vf4tuned/vf4tuned_match.flyr", 1);
  file(flycast() / "vf4tuned/viewed/vf4tuned_2026-03-01_Alice_vs_Bob.flyr", 9);
  const auto own_supermodel = file(supermodel() / "scud_match.supr", 1);
  file(supermodel() / "viewed/scud_2026-03-01_Alice_vs_Bob.supr", 9);
  EXPECT_EQ(flycast_latest("vf4tuned"), own_flycast.string());
  EXPECT_EQ(supermodel_latest("scud"), own_supermodel.string());
  EXPECT_TRUE(log_.lines().empty());
}

// A Flycast name becomes part of a path, so it is checked before any folder is read. Each refusal
// gives an empty answer and one warning with the name as received.
TEST_F(LatestReplay, RefusesFlycastNamesThatAreNoPlainFolderName) {
  // Files that a path escape would reach.
  file(res_.path() / "emulator/flycast-mirel/data/x.flyr", 1);
  file(flycast() / "x.flyr", 1);
  // The explicit length 3 keeps the NUL and the b inside the name.
  for (const std::string& name : std::vector<std::string>{".", "..", "../data", "SF/..", "a\\b",
                                                          std::string("a\0b", 3), "/tmp"}) {
    SCOPED_TRACE(name);
    // Without this the lines of earlier names would add up and the count of one would fail.
    log_.clear();
    EXPECT_EQ(flycast_latest(name), "");
    ASSERT_EQ(log_.lines().size(), 1u);
    EXPECT_EQ(log_.lines()[0].level, log::Level::Warn);
    EXPECT_EQ(log_.messages()[0], "refused replay game name " + name);
  }
  // Spaces, colons and inner dots are allowed; ".." is refused as a whole path component, not as a
  // substring.
  EXPECT_TRUE(is_plain_game_folder_name("Street Fighter III: 3rd Strike"));
  EXPECT_TRUE(is_plain_game_folder_name("a..b"));
}

} // namespace
} // namespace mirel::replays
