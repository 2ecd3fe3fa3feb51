/*
 * Tests reading and writing the ROM folder settings in the emulators' config files, all below a
 * temporary resource folder. A read first restores a missing config from its shipped default, then
 * returns the value; a flycast write goes to both of its builds, a supermodel write to one file.
 * Trouble with a file is logged as a warning and the call still answers, while an unknown resource
 * folder or a value with a line break or NUL gives no result. configured_rom_dirs, tested at the
 * end, collects the folders of all three configs without changing anything on disk.
 */
#include "roms/rom_dirs_config.hpp"

#include <gtest/gtest.h>

#include "roms/locations.hpp"
#include "support/temp_folder.hpp"
#include "util/log.hpp"

namespace mirel::roms {
namespace {

using testing::read_file;
using testing::write_file;

// resource_dir is set to the temporary folder, so the paths from fly(), fly6() and sm() are the
// files the tested calls work on.
class RomDirsConfig : public ::testing::Test {
protected:
  void SetUp() override {
    log::set_stderr(false);
    app_.resource_dir = tmp_.path();
  }
  fs::path fly() const { return flycast_cfg_file(tmp_.path()); }
  fs::path fly6() const { return flycast6_cfg_file(tmp_.path()); }
  fs::path sm() const { return supermodel_cfg_file(tmp_.path()); }
  // Needs the complete message, at whatever level; warned() accepts a part of the message but only
  // at Warn level.
  bool logged(const std::string& line) const {
    for (const auto& m : capture_.messages())
      if (m == line) return true;
    return false;
  }
  bool warned(const std::string& part) const {
    for (const auto& l : capture_.lines())
      if (l.level == log::Level::Warn && l.message.find(part) != std::string::npos) return true;
    return false;
  }

  testing::TempFolder tmp_;
  core::AppHandle app_;
  log::Capture capture_;
};

TEST_F(RomDirsConfig, FreshInstallRestoresDefaultsAndVmu) {
  const std::string shipped = "[config]\r\nDreamcast.ContentPath = /roms/a\r\n";
  write_file(shipped_default(fly()), shipped);
  write_file(flycast_vmu_default(tmp_.path()), "VMU");
  // One read restores both the config and the VMU file. The config stays identical to the shipped
  // bytes, spaces around "=" included, so reading a value does not rewrite the file.
  EXPECT_EQ(*read_flycast_rom_dirs(app_), "/roms/a");
  EXPECT_EQ(read_file(fly()), shipped);
  EXPECT_EQ(read_file(flycast_vmu_file(tmp_.path())), "VMU");
  EXPECT_TRUE(logged("default flycast cfg copied to " + fly().string()));
  EXPECT_TRUE(logged("default flycast vmu copied to " + flycast_vmu_file(tmp_.path()).string()));

  // An existing file is never overwritten by its default.
  write_file(fly(), "[config]\nDreamcast.ContentPath=/mine\n");
  write_file(flycast_vmu_file(tmp_.path()), "SAVE");
  EXPECT_EQ(*read_flycast_rom_dirs(app_), "/mine");
  EXPECT_EQ(read_file(flycast_vmu_file(tmp_.path())), "SAVE");
}

TEST_F(RomDirsConfig, NoFileNoDefaultWritesBothFlycastBuilds) {
  // With neither a config nor a default the answer is an empty string, not a failure.
  EXPECT_EQ(*read_flycast_rom_dirs(app_), "");
  EXPECT_EQ(*write_flycast_rom_dirs(app_, "C:\\ROMs"), "C:\\ROMs");
  EXPECT_EQ(read_file(fly()), "[config]\r\nDreamcast.ContentPath=C:\\ROMs\r\n");
  EXPECT_EQ(read_file(fly6()), "[config]\r\nDreamcast.ContentPath=C:\\ROMs\r\n");
  EXPECT_TRUE(logged("flycast rom directories written to cfg: " + fly().string()));
  EXPECT_TRUE(logged("flycast rom directories written to cfg: " + fly6().string()));
}

TEST_F(RomDirsConfig, SecondBuildRestoredFromItsDefaultBeforeTheWrite) {
  write_file(shipped_default(fly6()), "[config]\r\nrend.Resolution=480\r\n");
  // The default has to be copied before the value is set, or rend.Resolution would be lost. The
  // new key is then added at the end of its section.
  ASSERT_TRUE(write_flycast_rom_dirs(app_, "/r"));
  EXPECT_EQ(read_file(fly6()), "[config]\r\nrend.Resolution=480\r\nDreamcast.ContentPath=/r\r\n");
  EXPECT_TRUE(logged("default flycast cfg copied to " + fly6().string()));
}

TEST_F(RomDirsConfig, ValuesKeptVerbatim) {
  ASSERT_TRUE(write_flycast_rom_dirs(app_, "C:\\ROMs;D:\\More ROMs"));
  EXPECT_EQ(*read_flycast_rom_dirs(app_), "C:\\ROMs;D:\\More ROMs");
  // The file keeps the surrounding spaces, but reading trims them, so this value does not come
  // back exactly as it was written.
  ASSERT_TRUE(write_flycast_rom_dirs(app_, "  /spaced  "));
  EXPECT_EQ(read_file(fly()), "[config]\r\nDreamcast.ContentPath=  /spaced  \r\n");
  EXPECT_EQ(*read_flycast_rom_dirs(app_), "/spaced");
}

TEST_F(RomDirsConfig, RewriteKeepsOrderAndNormalisesEntries) {
  // A write puts the whole file in one form: CRLF line ends, no spaces around "=", and "pad: 1"
  // turned into "pad=1". The line before the first section and the ";" inside a value survive, and
  // nothing changes place.
  write_file(fly(), "top\n[config]\nDreamcast.ContentPath = X\npad: 1\n[input]\nk = v;w\n");
  ASSERT_TRUE(write_flycast_rom_dirs(app_, "/new"));
  EXPECT_EQ(read_file(fly()),
            "top\r\n[config]\r\nDreamcast.ContentPath=/new\r\npad=1\r\n[input]\r\nk=v;w\r\n");
}

TEST_F(RomDirsConfig, SupermodelLegacyKeyCopied) {
  write_file(sm(), "; Supermodel Configuration File\n[Global]\nRomDirectory = D:\\Model3\n");
  // This read does write: with only the older spelling RomDirectory present, its value is copied
  // to ROMDirectory and the old key stays for whoever still uses it.
  EXPECT_EQ(*read_supermodel_rom_dirs(app_), "D:\\Model3");
  EXPECT_EQ(read_file(sm()), "; Supermodel Configuration File\r\n[Global]\r\n"
                             "RomDirectory=D:\\Model3\r\nROMDirectory=D:\\Model3\r\n");
}

// A ROMDirectory that is present but empty counts as set, so nothing is copied and the file keeps
// even its bare line feeds.
TEST_F(RomDirsConfig, SupermodelEmptyValueWinsOverLegacyKey) {
  const std::string content = "[Global]\nROMDirectory=\nRomDirectory=D:\\Old\n";
  write_file(sm(), content);
  EXPECT_EQ(*read_supermodel_rom_dirs(app_), "");
  EXPECT_EQ(read_file(sm()), content);
}

TEST_F(RomDirsConfig, SupermodelWriteIsCaseSensitive) {
  write_file(sm(), "[Global]\nromdirectory=x\nRomDirectory=y\n");
  // All-lowercase romdirectory is not recognised, so the value comes from RomDirectory. By the
  // rule above this read already adds ROMDirectory=y, which the write then replaces, leaving a
  // single such key.
  EXPECT_EQ(*read_supermodel_rom_dirs(app_), "y");
  ASSERT_TRUE(write_supermodel_rom_dirs(app_, "/m3"));
  EXPECT_EQ(read_file(sm()),
            "[Global]\r\nromdirectory=x\r\nRomDirectory=y\r\nROMDirectory=/m3\r\n");
  EXPECT_TRUE(logged("supermodel rom directories written to cfg: " + sm().string()));
}

TEST_F(RomDirsConfig, SupermodelRestoresConfigAndGameList) {
  // One supermodel read restores two files, the config and the game list.
  write_file(shipped_default(sm()), "[Global]\r\nROMDirectory=/shipped\r\n");
  const fs::path games = supermodel_games_xml(tmp_.path());
  write_file(shipped_default(games), "<games/>");
  EXPECT_EQ(*read_supermodel_rom_dirs(app_), "/shipped");
  EXPECT_EQ(read_file(games), "<games/>");
  EXPECT_TRUE(logged("default supermodel cfg copied to " + sm().string()));
  EXPECT_TRUE(logged("default supermodel games xml copied to " + games.string()));
}

TEST_F(RomDirsConfig, LineBreakOrNulRefused) {
  // A line break would let the value start a new line, or even a section, in the config. The
  // explicit length 4 is needed because construction from a plain literal would stop at the NUL.
  const std::string bad[] = {"/a\n[x]", "/a\r", std::string("/a\0b", 4)};
  for (const auto& v : bad) {
    EXPECT_FALSE(write_flycast_rom_dirs(app_, v));
    EXPECT_FALSE(write_supermodel_rom_dirs(app_, v));
  }
  // The value is checked before any file is touched, so not even a new config appears.
  EXPECT_FALSE(fs::exists(fly()));
  EXPECT_FALSE(fs::exists(sm()));
}

TEST_F(RomDirsConfig, UnreadableConfigNeverReplaced) {
  // The section header lacks its closing bracket; the supermodel file instead holds a byte that is
  // not valid UTF-8. Rewriting either from a failed parse would lose settings such as keep=1, so
  // the bytes must stay as they are.
  const std::string broken = "[config\nDreamcast.ContentPath=/old\nkeep=1\n";
  write_file(fly(), broken);
  write_file(sm(), "[Global]\nROMDirectory=\xFF\n");
  EXPECT_EQ(*read_flycast_rom_dirs(app_), "");
  // The return value is the requested setting, not proof that it was stored; the warning is the
  // only sign of the failure.
  EXPECT_EQ(*write_flycast_rom_dirs(app_, "/new"), "/new");
  EXPECT_EQ(*write_supermodel_rom_dirs(app_, "/new"), "/new");
  EXPECT_EQ(read_file(fly()), broken);
  EXPECT_EQ(read_file(sm()), "[Global]\nROMDirectory=\xFF\n");
  EXPECT_TRUE(warned(fly().string()));
  EXPECT_TRUE(warned(sm().string()));
  EXPECT_EQ(read_file(fly6()), "[config]\r\nDreamcast.ContentPath=/new\r\n"); // not stopped
}

TEST_F(RomDirsConfig, FailedWriteWarnsAndStillAnswers) {
  // A file where the bundle folder should be: no folder, no file can be made.
  write_file(tmp_.path() / "emulator" / "supermodel-mirel", "not a folder");
  EXPECT_EQ(*write_supermodel_rom_dirs(app_, "/m3"), "/m3");
  EXPECT_TRUE(warned("failed to write rom directories to cfg: " + sm().string()));
}

TEST_F(RomDirsConfig, UnknownResourceFolderIsTheOnlyError) {
  // A default AppHandle has no resource folder, so there is no path to read or write.
  core::AppHandle none;
  EXPECT_FALSE(read_flycast_rom_dirs(none));
  EXPECT_FALSE(write_flycast_rom_dirs(none, "/r"));
  EXPECT_FALSE(read_supermodel_rom_dirs(none));
  EXPECT_FALSE(write_supermodel_rom_dirs(none, "/r"));
}

} // namespace
} // namespace mirel::roms

namespace mirel::roms {
namespace {

// The flycast default holding /x is neither used nor copied. The list " /a ; ;/b " is split at
// semicolons, trimmed and freed of its blank item. A ROMDirectory line without "=" does not count
// as set, unlike an empty value, so the older key supplies /m3, yet here it is not copied in the
// file.
TEST(ConfiguredRomDirs, ReadsWithoutRestoringOrWriting) {
  testing::TempFolder t;
  write_file(shipped_default(flycast_cfg_file(t.path())), "[config]\nDreamcast.ContentPath=/x\n");
  write_file(flycast6_cfg_file(t.path()), "[config]\nDreamcast.ContentPath= /a ; ;/b \n");
  write_file(supermodel_cfg_file(t.path()), "[Global]\nROMDirectory\nRomDirectory=/m3\n");
  EXPECT_EQ(configured_rom_dirs(t.path()), (std::vector<std::string>{"/a", "/b", "/m3"}));
  EXPECT_FALSE(fs::exists(flycast_cfg_file(t.path())));
  EXPECT_EQ(read_file(supermodel_cfg_file(t.path())), "[Global]\nROMDirectory\nRomDirectory=/m3\n");
}

} // namespace
} // namespace mirel::roms
