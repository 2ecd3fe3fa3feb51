/*
 * Builds small packages, unpacks them into entries and installs these over a temporary program
 * folder. Snapshots of that folder, taken before and after, show that an install either replaces
 * the program's files or changes nothing. The user's files under "emulator" must survive in both
 * cases. One test checks the path rules alone, and the last one only the archive reader.
 */
#include "services/updater/package_install.hpp"

#include <gtest/gtest.h>

#include "services/updater/tar_gz.hpp"
#include "unit/services/updater/update_fixture.hpp"

namespace mirel::services::updater {
namespace {

using namespace mirel::testing;

// The limit for the unpacked size, 16 MiB, far above what these packages need.
constexpr size_t kMax = 1 << 24;

TEST(PackageRelativePath, KeepsProgramFilesAndRefusesTheRest) {
  struct Case {
    const char* stored;
    const char* rel; // nullptr: refused
  };
  // A leading "./" and a closing slash are dropped, so "./" itself becomes the empty path. Refused
  // are absolute paths, "..", empty parts, backslashes and colons. Also refused are places and
  // files that belong to the user, such as the emulator folder, in any letter case and even as a
  // bare name.
  const Case cases[] = {
      {"./mirel-lobby", "mirel-lobby"},
      {"./", ""},
      {"lib/libthing.so", "lib/libthing.so"},
      {"./icons/", "icons"},
      {"/etc/passwd", nullptr},
      {"../mirel-lobby", nullptr},
      {"lib/../../x", nullptr},
      {"lib//x", nullptr},
      {"lib\\x", nullptr},
      {"C:x", nullptr},
      {"emulator/flycast-mirel/emu.cfg", nullptr},
      {"./Emulator/supermodel-mirel/Replays/a.supr", nullptr},
      {"emulator", nullptr},
      {"Supermodel.ini", nullptr},
      {"data/settings.json", nullptr},
      {"replay.flyr", nullptr},
  };
  for (const auto& c : cases) {
    auto r = package_relative_path(c.stored);
    if (c.rel) {
      ASSERT_TRUE(r) << c.stored << ": " << r.error();
      EXPECT_EQ(*r, c.rel) << c.stored;
    } else {
      EXPECT_FALSE(r) << c.stored;
    }
  }
}

class PackageInstallTest : public ::testing::Test {
protected:
  void SetUp() override {
    install_ = work_.path() / "install";
    write_file(install_ / "mirel-lobby", "old program");
    write_file(install_ / "lib" / "data.txt", "old data");
    // A file of the user's that no package may replace; the tests look for it unchanged.
    write_file(install_ / "emulator" / "flycast-mirel" / "emu.cfg", "[config]\n");
  }
  // The whole archive is read before the install begins, so a damaged one fails while the folder
  // is still untouched.
  Status install(const fs::path& package) {
    auto entries = read_tar_gz(package, kMax);
    if (!entries) return err(entries.error());
    return install_package_files(*entries, install_, "mirel-lobby");
  }

  // Packages are written beside the install folder and not into it, so they don't appear in its
  // snapshots.
  TempFolder work_;
  fs::path install_;
};

TEST_F(PackageInstallTest, ReplacesTheProgramFilesOnly) {
  auto pkg = make_tar_gz(
      work_.path(),
      {{"mirel-lobby", "new program"}, {"lib/data.txt", "new data"}, {"share/new.txt", "added"}});
  auto ok = install(pkg);
  ASSERT_TRUE(ok) << ok.error();
  auto after = snapshot(install_);
  // Folders are listed with the mark "<dir>" in place of content, so an extra or missing folder
  // fails the comparison too.
  std::map<std::string, std::string> expected = {
      {"mirel-lobby", "new program"},      {"lib", "<dir>"},
      {"lib/data.txt", "new data"},        {"share", "<dir>"},
      {"share/new.txt", "added"},          {"emulator", "<dir>"},
      {"emulator/flycast-mirel", "<dir>"}, {"emulator/flycast-mirel/emu.cfg", "[config]\n"}};
  EXPECT_EQ(after, expected); // also: no staged file is left behind
  // The replaced program must still be executable for its owner, or it couldn't be started after
  // the update.
  auto perms = fs::status(install_ / "mirel-lobby").permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(PackageInstallTest, FailureWhileStagingLeavesTheInstallUntouched) {
  // "docs" is a folder in the install but a file in the package; the new
  // folder "share" must not stay behind either.
  fs::create_directories(install_ / "docs");
  // Taken after "docs" is created, since that folder is part of the state to be kept.
  auto before = snapshot(install_);
  auto pkg = make_tar_gz(work_.path(), {{"mirel-lobby", "new program"},
                                        {"share/new.txt", "added"},
                                        {"docs", "a file"},
                                        {"zz.txt", "last"}});
  EXPECT_FALSE(install(pkg));
  EXPECT_EQ(snapshot(install_), before);
}

TEST_F(PackageInstallTest, ProtectedOrForeignEntriesRefuseTheWholePackage) {
  auto before = snapshot(install_);
  // The first entry is fine by itself, but one protected path is enough to refuse both.
  auto pkg = make_tar_gz(
      work_.path(), {{"mirel-lobby", "new program"}, {"emulator/flycast-mirel/emu.cfg", "evil"}});
  EXPECT_FALSE(install(pkg));
  fs::path link_root = work_.path() / "links";
  // The second package is packed with tar directly, because it needs a symbolic link and not a
  // file with content.
  write_file(link_root / "mirel-lobby", "new program");
  fs::create_symlink("/etc/passwd", link_root / "passwd");
  run_ok("tar -czf '" + (work_.path() / "links.tar.gz").string() + "' -C '" + link_root.string() +
         "' .");
  auto links = read_tar_gz(work_.path() / "links.tar.gz", kMax);
  // The link is refused while reading, so there are no entries to install.
  EXPECT_FALSE(links);
  // One comparison covers both packages, as neither may have changed anything.
  EXPECT_EQ(snapshot(install_), before);
}

TEST_F(PackageInstallTest, DamagedArchivesAreRefused) {
  auto pkg = make_tar_gz(work_.path(), {{"mirel-lobby", std::string(300000, 'p')}});
  std::string data = read_file(pkg);
  write_file(work_.path() / "cut.tar.gz", data.substr(0, data.size() / 2));
  EXPECT_FALSE(read_tar_gz(work_.path() / "cut.tar.gz", kMax));
  // The limit counts unpacked bytes: 300000 equal letters compress to very little, but they are
  // far more than 1000 once unpacked.
  EXPECT_FALSE(read_tar_gz(pkg, 1000)); // larger than allowed when unpacked
  // At 154 characters the name doesn't fit the 100-byte name field of a tar header, so the archive
  // stores it in an extended form that the reader must understand.
  auto long_name = std::string(150, 'n') + ".txt";
  auto pkg2 = make_tar_gz(work_.path(), {{long_name, "x"}}, "long.tar.gz");
  auto entries = read_tar_gz(pkg2, kMax);
  ASSERT_TRUE(entries) << entries.error();
  // The reader gives the path as stored, with its "./"; dropping that is left to
  // package_relative_path.
  EXPECT_EQ(entries->back().path, "./" + long_name);
}

} // namespace
} // namespace mirel::services::updater
