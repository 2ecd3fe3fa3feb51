// The replay commands on real files: read failures from the operating system,
// the variant taken from the path, the JSON the page receives.
#include <gtest/gtest.h>

#include "commands/commands.hpp"
#include "support/replay_builder.hpp"
#include "support/temp_folder.hpp"

namespace mirel::commands {
namespace {

using testing::Body;
using testing::ReplayBuilder;

TEST(ReplayCommands, FailWithTheOperatingSystemText) {
  testing::TempFolder dir;
  const std::string missing = (dir.path() / "none.flyr").string();
  const std::string folder = dir.path().string();
  EXPECT_EQ(validate_replay(missing).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(summarize_replay(folder).error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_replay_settings(folder).error(), "Is a directory (os error 21)");
}

TEST(ReplayCommands, TakeTheVariantFromThePathAndAnswerJson) {
  testing::TempFolder dir;
  // Type 2 is frame data only in a Supermodel replay; type 6 only in a Flycast one.
  const auto bytes = ReplayBuilder()
                         .message(3, testing::supermodel_spectate_start(5).u32(50).u32(60000))
                         .message(2, Body().u32(6).raw({0, 0, 9, 0, 0, 0}))
                         .message(6, Body().u32(4).u32(99))
                         .bytes();
  const auto supr = dir.write("a.supr", bytes).string();
  const auto upper = dir.write("a.SUPR", bytes).string();
  EXPECT_TRUE(validate_replay(supr).ok());
  EXPECT_EQ(summarize_replay(supr)->dump(), R"({"score":[0,0],"duration":10})");
  // Read as Flycast, the short spectate start lacks its tail.
  EXPECT_EQ(summarize_replay(upper).error(), "not enough bytes for u32 value");
  EXPECT_EQ(read_replay_settings(upper)->dump(),
            R"({"ppcFrequencyMhz":50,"refreshRateMillihz":60000})");
}

} // namespace
} // namespace mirel::commands
