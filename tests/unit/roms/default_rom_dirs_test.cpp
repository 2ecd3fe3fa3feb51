/*
 * Checks where the default ROM folders lie and the JSON that reports them with a has-ROMs flag for
 * each. The command takes its root from APPDATA, or from XDG_DATA_HOME when that is unset or
 * empty, and creates both folders, while default_rom_dirs_json reports on a root passed to it.
 * EnvVar changes the environment of the whole process and restores it at scope end.
 */
#include "roms/default_rom_dirs.hpp"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "commands/commands.hpp"
#include "support/temp_folder.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;

// Sets or unsets one environment variable for the scope.
class EnvVar {
public:
  // Copies the old value before the change, because the pointer from getenv may not survive
  // setenv. The name is kept as a pointer and must outlive the object.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Tells a variable that was unset from one that was empty, and restores either state.
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

// Joins the paths in unescaped, so a root with quotes or backslashes would not match the JSON.
std::string expected(const fs::path& root, bool fly, bool sm) {
  const auto b = [](bool v) { return v ? "true" : "false"; };
  return R"({"flycast":")" + (root / "flycast").string() + R"(","flycast_has_roms":)" + b(fly) +
         R"(,"supermodel":")" + (root / "supermodel").string() + R"(","supermodel_has_roms":)" +
         b(sm) + "}";
}

TEST(DefaultRomDirs, FromAppdataOrXdgFallback) {
  testing::TempFolder t;
  EnvVar xdg("XDG_DATA_HOME", (t / "xdg").string());
  struct Case {
    std::optional<std::string> appdata;
    fs::path root;
  };
  const Case cases[] = {
      {(t / "ad").string(), t / "ad" / "app.mirel.lobby" / "ROMs"},
      {std::nullopt, t / "xdg" / "app.mirel.lobby" / "ROMs"},
      {std::string(), t / "xdg" / "app.mirel.lobby" / "ROMs"},
  };
  for (const auto& c : cases) {
    // Lives for one pass, so the next case starts from the original APPDATA.
    EnvVar appdata("APPDATA", c.appdata);
    EXPECT_EQ(*commands::get_default_rom_dirs(), expected(c.root, false, false));
    EXPECT_TRUE(fs::is_directory(c.root / "flycast"));
    EXPECT_TRUE(fs::is_directory(c.root / "supermodel"));
  }
}

TEST(DefaultRomDirs, FlagsAndNoRoot) {
  testing::TempFolder t;
  const fs::path root = t / "ROMs";
  // A folder holding just a sub-folder does not count as having ROMs.
  fs::create_directories(root / "supermodel" / "sub");
  testing::write_file(root / "flycast" / "game.gdi", "x");
  EXPECT_EQ(default_rom_dirs_json(root), expected(root, true, false));
  EXPECT_EQ(
      default_rom_dirs_json({}),
      R"({"flycast":"","flycast_has_roms":false,"supermodel":"","supermodel_has_roms":false})");
}

} // namespace
} // namespace mirel::roms
