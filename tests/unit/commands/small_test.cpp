/*
 * Runs the small commands against the real environment and file system: the version and platform
 * answers, the server profile taken from an environment variable, and directory creation. EnvGuard
 * confines the environment change to its test, and a new log capture for each table row lets the
 * profile test compare the complete output. The directory test works below a folder named after
 * the process id.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "commands/commands.hpp"
#include "util/log.hpp"

namespace mirel::commands {
namespace {

namespace fs = std::filesystem;

class EnvGuard {
public:
  // The value is copied because a later setenv may invalidate the pointer getenv returned. An
  // unset variable leaves old_ empty, which keeps it distinct from one set to "".
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  // Runs even when an ASSERT leaves the test early, so later tests see the variable as it was.
  ~EnvGuard() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name must outlive the guard; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SmallCommands, VersionAndPlatform) {
  EXPECT_EQ(*get_version(), "0.1.26");
  EXPECT_EQ(*get_platform(), "linux");
}

TEST(SmallCommands, ServerProfileTable) {
  EnvGuard guard("MIREL_LOBBY_SERVER");
  struct Case {
    std::optional<std::string> value; // nullopt: not set
    std::string profile;
    std::string warning; // "" = none
  };
  // Names match without regard to case but are not trimmed, so " prod" draws a warning although it
  // falls back to the same profile.
  const std::vector<Case> cases = {
      {std::nullopt, "prod", ""},
      {"", "prod", ""},
      {"Production", "prod", ""},
      {"prod", "prod", ""},
      {"SKUNK", "skunkworks", ""},
      {"skunkworks", "skunkworks", ""},
      {"LocalHost", "localhost", ""},
      {"local", "localhost", ""},
      {"S\xE2\x84\xAAUNK", "skunkworks", ""}, // KELVIN SIGN lower-cases to k
      {" prod", "prod", "unknown MIREL_LOBBY_SERVER value \" prod\", falling back to prod"},
      {"local host", "prod",
       "unknown MIREL_LOBBY_SERVER value \"local host\", falling back to prod"},
      {"staging", "prod", "unknown MIREL_LOBBY_SERVER value \"staging\", falling back to prod"},
      {"sk\xFFunk", "prod", ""}, // not valid Unicode: counts as empty
  };
  for (const auto& c : cases) {
    if (c.value)
      setenv("MIREL_LOBBY_SERVER", c.value->c_str(), 1);
    else
      unsetenv("MIREL_LOBBY_SERVER");
    log::Capture capture;
    EXPECT_EQ(*get_server_profile(), c.profile) << c.value.value_or("<unset>");
    auto lines = capture.lines();
    std::vector<std::string> expected;
    if (!c.warning.empty()) expected.push_back(c.warning);
    expected.push_back("server profile: " + c.profile);
    ASSERT_EQ(lines.size(), expected.size()) << c.value.value_or("<unset>");
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].message, expected[i]);
      EXPECT_EQ(lines[i].target, "mirel_lobby_lib");
      // The last line is the Info line with the profile and one before it is the warning:
      // "staging" gives Warn then Info, "prod" just Info.
      EXPECT_EQ(lines[i].level, (i + 1 < lines.size()) ? log::Level::Warn : log::Level::Info);
    }
  }
}

TEST(SmallCommands, EnsureDirectory) {
  fs::path root = fs::temp_directory_path() / ("mirel-ensure-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  EXPECT_TRUE(ensure_directory(root.string()).ok()); // exists already

  fs::path deep = root / "a" / "b" / "c";
  EXPECT_TRUE(ensure_directory(deep.string()).ok());
  EXPECT_TRUE(fs::is_directory(deep));

  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // next call.
  std::ofstream(root / "file") << "x";
  auto below_file = ensure_directory((root / "file" / "sub").string());
  ASSERT_FALSE(below_file.ok());
  EXPECT_EQ(below_file.error(), "Not a directory (os error 20)");

  auto on_file = ensure_directory((root / "file").string());
  ASSERT_FALSE(on_file.ok());
  // Only the form of the message is checked here, not which error number it carries.
  EXPECT_NE(on_file.error().find("(os error "), std::string::npos);
  fs::remove_all(root);
}

} // namespace
} // namespace mirel::commands
