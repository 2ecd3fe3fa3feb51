/*
 * Tests install_manifest_entry, which installs a catalogue key after its dependencies, placing
 * files in the ROM folders or the emulator's data folder. A test writes its catalogue as inline
 * JSON, in which "@" stands for the fake server's address, and calls install with keys from it.
 * The fixture's visited_ set is passed to each install, so a key handled once is not handled again
 * until the test clears the set, which imitates a new call from outside. Outcomes are read from
 * the files on disk, the server's request counts and the captured log.
 */
#include "roms/installer.hpp"

#include <gtest/gtest.h>

#include "roms/locations.hpp"
#include "roms/partial_file.hpp"
#include "support/rom_host_fixture.hpp"
#include "support/zip_fixture.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;
using fakes::HttpRoute;
using testing::read_file;

// Every regular file below `root`, relative to it.
std::set<std::string> files_below(const fs::path& root) {
  // Hidden folders are walked too, so a leftover temporary file shows up in the result, while an
  // empty partial folder does not.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
  return out;
}

// Adds to the shared host fixture the shortcuts for parsing a catalogue, installing from it and
// naming the target folders.
class Installer : public testing::RomHostTest {
protected:
  RomManifest catalogue(const std::string& text) {
    return parse_rom_manifest(at_server(text)).value();
  }
  Status install(const RomManifest& m, const std::string& key) {
    return install_manifest_entry(m, key, visited_, app_, "Game");
  }
  fs::path flycast() const { return app_.rom_root / "flycast"; }
  fs::path supermodel() const { return app_.rom_root / "supermodel"; }
  // The data folder lies under the resource folder, not under rom_root, so a catalogue path such
  // as "../data/x" cannot be resolved by plain joining: that would give rom_root/data/x.
  fs::path data() const { return flycast_data_dir(app_.resource_dir); }
  void serve_zip(const std::string& path, const testing::ZipEntries& entries) {
    // The archive is built at scratch.zip inside the test folder and must not stay there, because
    // tests compare the complete list of files below t_.
    server_.route(path, HttpRoute{.body = testing::zip_bytes(t_ / "scratch.zip", entries)});
  }

  // Outlives a single install call. Tests that try a key a second time clear it first, or the key
  // would count as done.
  VisitedKeys visited_;
};

TEST_F(Installer, DependenciesFirstEachKeyOnceAcrossCycles) {
  for (const char* p : {"/a.bin", "/b.bin", "/c.bin"})
    server_.route(p, HttpRoute{.body = p});
  // The walk goes from flycast_a to flycast_b to save_c, whose way back to flycast_b is cut
  // because that key is already visited. The number 7 is passed over as it is not a string, and
  // "required" works like "require". Files are fetched on the way back, hence the order c, b, a. A
  // key has to be marked before its dependencies are followed, or the cycle would never end.
  const auto m = catalogue(R"({
    "flycast_a": {"download": "@/a.bin", "require": ["flycast_b", 7, "flycast_a"]},
    "flycast_b": {"download": "@/b.bin", "require": ["flycast_a", "save_c"]},
    "save_c": {"download": "@/c.bin", "required": ["flycast_b"]}
  })");
  ASSERT_TRUE(install(m, "flycast_a").ok());
  ASSERT_TRUE(install(m, "save_c").ok()); // already visited by this call
  EXPECT_EQ(server_.total_requests(), 3);
  std::vector<std::string> order;
  // "downloaded " is 11 characters long; what follows up to the next space is the key, still in
  // its quotes.
  for (const auto& line : log_.messages())
    if (line.starts_with("downloaded ")) order.push_back(line.substr(11, line.find(' ', 11) - 11));
  EXPECT_EQ(order, (std::vector<std::string>{"'save_c'", "'flycast_b'", "'flycast_a'"}));
  // Progress of a dependency names the dependency's key and the call's game.
  const auto events = events_.events();
  // Three small bodies give one event each. The first has 6 bytes because the route's body is its
  // own path, "/c.bin".
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].payload.dump(),
            R"({"game":"Game","key":"save_c","file":"c.bin","downloaded":6,"total":6})");
}

TEST_F(Installer, DependencyFieldsAndFailures) {
  server_.route("/x.bin", HttpRoute{.body = "x"});
  const auto m = catalogue(R"({
    "flycast_text_require": {"require": "flycast_missing", "required": ["flycast_missing"]},
    "flycast_needs_missing": {"require": ["flycast_missing"], "download": "@/x.bin"},
    "other_key": {"download": "@/x.bin"},
    "other_nothing": {},
    "flycast_file": {"download": "file:///etc/passwd"},
    "flycast_plain": {"download": "@/x.bin"}
  })");
  // A "require" that is not a list is ignored, and it also hides "required", which would otherwise
  // fail on the missing key.
  EXPECT_TRUE(install(m, "flycast_text_require").ok());
  // The dependency fails first, so the entry's own /x.bin is not requested; the zero request count
  // below confirms it.
  EXPECT_EQ(install(m, "flycast_needs_missing").error(),
            "entry 'flycast_missing' not found in manifest");
  EXPECT_EQ(install(m, "nowhere").error(), "entry 'nowhere' not found in manifest");
  // The emulator comes from the key's prefix. It matters only when there is something to download,
  // so other_nothing succeeds with the same prefix.
  EXPECT_EQ(install(m, "other_key").error(), "unknown emulator for key 'other_key'");
  EXPECT_TRUE(install(m, "other_nothing").ok());
  EXPECT_EQ(install(m, "flycast_file").error(),
            "failed to download 'file:///etc/passwd': unsupported URL scheme");
  EXPECT_FALSE(fs::exists(flycast() / "passwd"));
  EXPECT_EQ(server_.total_requests(), 0);

  // An empty rom_root stands for a platform on which no ROM folder could be determined.
  app_.rom_root.clear();
  EXPECT_EQ(install(m, "flycast_plain").error(),
            "default ROMs path not available on this platform");
  app_.rom_root = t_ / "appdata" / "app.mirel.lobby" / "ROMs";
  fs::remove_all(flycast());
  testing::write_file(flycast(), "a file where the folder belongs");
  // The key was already tried above, so it must be forgotten for the next call to attempt it
  // again.
  visited_.clear();
  EXPECT_EQ(install(m, "flycast_plain").error(),
            "failed to create ROM directory: Not a directory (os error 20)");
}

TEST_F(Installer, DestinationsResolveIntoTheDataAndRomFolders) {
  for (const char* p : {"/1", "/2", "/3", "/4", "/5", "/Some%20Game.bin"})
    server_.route(p, HttpRoute{.body = p});
  // "../data/", "../Data/" and a bare "../" all lead into the flycast data folder, even for a
  // supermodel key. Other paths stay in the ROM folder of the key's emulator, where save_ keys
  // belong to flycast. For supermodel_4 copy_to wins over extract_to: its body "/4" is no archive
  // and is stored as it came. Without copy_to the name is the URL's last part, percent-decoded.
  const auto m = catalogue(R"({
    "flycast_1": {"download": "@/1", "copy_to": "../data/x1.bin"},
    "flycast_2": {"download": "@/2", "copy_to": "../Data/x2.bin"},
    "supermodel_3": {"download": "@/3", "copy_to": "../x3.bin"},
    "supermodel_4": {"download": "@/4", "copy_to": "sub/x4.bin", "extract_to": [{"src": "a", "dst": "b"}]},
    "save_5": {"download": "@/5", "copy_to": "x5.bin"},
    "supermodel_plain": {"download": "@/Some%20Game.bin"}
  })");
  for (const auto& [key, entry] : m)
    ASSERT_TRUE(install(m, key).ok()) << key;
  // Lists the whole test folder, so a stray copy, archive or temporary file would fail the
  // comparison as well.
  EXPECT_EQ(files_below(t_.path()),
            (std::set<std::string>{"res/emulator/flycast-mirel/data/x1.bin",
                                   "res/emulator/flycast-mirel/data/x2.bin",
                                   "res/emulator/flycast-mirel/data/x3.bin",
                                   "appdata/app.mirel.lobby/ROMs/supermodel/sub/x4.bin",
                                   "appdata/app.mirel.lobby/ROMs/flycast/x5.bin",
                                   "appdata/app.mirel.lobby/ROMs/supermodel/Some Game.bin"}));
  EXPECT_EQ(read_file(data() / "x3.bin"), "/3");
}

TEST_F(Installer, ZipEntriesAreExtractedAndAChdZipIsRemoved) {
  serve_zip("/pack.zip", {{"game.bin", "G"}, {"folder/bios.bin", "B"}});
  serve_zip("/disc.zip", {{"disc.chd", "D"}});
  // The backslash in "folder\bios.bin" must find the archive's "folder/bios.bin". Items with an
  // empty src or a dst that is not a string are passed over without failing the entry.
  const auto m = catalogue(R"({
    "flycast_pack": {"download": "@/pack.zip", "extract_to": [
      {"src": "game.bin", "dst": "game.bin"},
      {"src": "folder\\bios.bin", "dst": "../data/bios.bin"},
      {"src": "", "dst": "never.bin"},
      {"src": "x", "dst": 5}]},
    "flycast_disc_chd": {"download": "@/disc.zip", "extract_to": [{"src": "disc.chd", "dst": "disc.chd"}]},
    "flycast_empty": {"download": "@/none.zip", "extract_to": []}
  })");
  ASSERT_TRUE(install(m, "flycast_pack").ok());
  ASSERT_TRUE(install(m, "flycast_disc_chd").ok());
  ASSERT_TRUE(install(m, "flycast_empty").ok());
  EXPECT_EQ(read_file(flycast() / "game.bin"), "G");
  EXPECT_EQ(read_file(data() / "bios.bin"), "B");
  EXPECT_EQ(read_file(flycast() / "disc.chd"), "D");
  EXPECT_TRUE(fs::exists(flycast() / "pack.zip"));
  // The chd entry's archive is deleted after extraction, whereas pack.zip above is kept.
  EXPECT_FALSE(fs::exists(flycast() / "disc.zip"));
  EXPECT_FALSE(fs::exists(flycast() / "never.bin"));
  // An empty extract_to list has no missing target, so the entry counts as complete and its URL,
  // which has no route, is not requested.
  EXPECT_EQ(server_.requests("/none.zip"), 0);
  const auto lines = log_.messages();
  auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("skipping 'flycast_empty' — all extracted files already exist"));
  EXPECT_TRUE(has("deleted zip '" + (flycast() / "disc.zip").string() + "' after extraction"));
  EXPECT_TRUE(has("extracted 'folder\\bios.bin' to '" + (data() / "bios.bin").string() + "'"));

  // A later call: the chd targets exist, so nothing is fetched; the pack has
  // an unusable item, so it is never complete, but its zip is on disk.
  visited_.clear();
  // Gives the pack something to restore, so that the next install must extract again from the
  // pack.zip kept on disk.
  fs::remove(flycast() / "game.bin");
  ASSERT_TRUE(install(m, "flycast_disc_chd").ok());
  ASSERT_TRUE(install(m, "flycast_pack").ok());
  EXPECT_EQ(read_file(flycast() / "game.bin"), "G");
  // Both counts are still 1: the disc is skipped because its target exists, the pack because its
  // archive does.
  EXPECT_EQ(server_.requests("/disc.zip"), 1);
  EXPECT_EQ(server_.requests("/pack.zip"), 1);
}

TEST_F(Installer, ACutDownloadLeavesNothingThatCountsAsInstalled) {
  server_.route("/pack.zip", HttpRoute{.body = std::string(100000, 'z'), .close_after = 30000});
  server_.route("/rom.bin", HttpRoute{.body = std::string(100000, 'r'), .close_after = 30000});
  const auto m = catalogue(R"({
    "flycast_pack": {"download": "@/pack.zip", "extract_to": [{"src": "a", "dst": "a"}]},
    "flycast_rom": {"download": "@/rom.bin"}
  })");
  for (const char* key : {"flycast_pack", "flycast_rom"}) {
    // The second attempt shows that the first left nothing to be mistaken for a finished file: it
    // has to request the URL again, giving two requests per file.
    for (int attempt = 0; attempt < 2; ++attempt) {
      visited_.clear();
      EXPECT_TRUE(install(m, key).error().starts_with("failed to read chunk from ")) << key;
    }
  }
  EXPECT_EQ(server_.requests("/pack.zip"), 2);
  EXPECT_EQ(server_.requests("/rom.bin"), 2);
  EXPECT_TRUE(files_below(t_.path()).empty());
}

TEST_F(Installer, StaleTemporaryFilesAreSweptAtTheNextInstall) {
  // One stale file in each folder an install can write to. The entry below downloads nothing, so
  // the sweep must not depend on a transfer.
  testing::write_file(data() / kPartialDirName / "old.part", "half");
  testing::write_file(flycast() / kPartialDirName / "old.part", "half");
  const auto m = catalogue(R"({"flycast_none": {"download": "@/x.zip", "extract_to": []}})");
  ASSERT_TRUE(install(m, "flycast_none").ok());
  EXPECT_TRUE(files_below(t_.path()).empty());
}

TEST_F(Installer, TraversalAttemptsAreRefusedAndWriteNothing) {
  // These routes answer normally, so a path that was wrongly accepted would produce a file and a
  // request, and the final checks would notice.
  server_.route("/evil.bin", HttpRoute{.body = "evil"});
  server_.route("/..%2F..%2Fevil.bin", HttpRoute{.body = "evil"});
  server_.route("/a%5Cb.bin", HttpRoute{.body = "evil"});
  server_.route("/%2E%2E", HttpRoute{.body = "evil"});
  serve_zip("/pack.zip", {{"a.bin", "A"}});
  struct Case {
    std::string entry;
    std::string refused;
  };
  // Leading ".." parts are dropped and the rest is placed under data, so the first case ends at
  // data/tmp/evil.bin. A ".." after an ordinary part is refused, as are absolute paths, drive
  // letters, backslashes and network paths. Names taken from a URL are checked after decoding, so
  // "%2F" counts as a slash. The last case is refused for its archive name although its dst is
  // fine.
  const Case cases[] = {
      {R"({"download": "@/evil.bin", "copy_to": "../../../../../tmp/evil.bin"})",
       ""}, // stays in data
      {R"({"download": "@/evil.bin", "copy_to": "a/../../evil.bin"})", "a/../../evil.bin"},
      {R"({"download": "@/evil.bin", "copy_to": "/tmp/evil.bin"})", "/tmp/evil.bin"},
      {R"({"download": "@/evil.bin", "copy_to": "..\\evil.bin"})", "..\\evil.bin"},
      {R"({"download": "@/evil.bin", "copy_to": "C:/evil.bin"})", "C:/evil.bin"},
      {R"({"download": "@/evil.bin", "copy_to": "../Data/../data/../evil.bin"})",
       "../Data/../data/../evil.bin"},
      {R"({"download": "@/pack.zip", "extract_to": [{"src": "a.bin", "dst": "../data/../../x"}]})",
       "../data/../../x"},
      {R"({"download": "@/pack.zip", "extract_to": [{"src": "a.bin", "dst": "//host/share/x"}]})",
       "//host/share/x"},
      {R"({"download": "@/..%2F..%2Fevil.bin"})", "../../evil.bin"},
      {R"({"download": "@/a%5Cb.bin"})", "a\\b.bin"},
      {R"({"download": "@/%2E%2E", "extract_to": [{"src": "a.bin", "dst": "a.bin"}]})", ".."},
  };
  for (const Case& c : cases) {
    // Each case reuses the key flycast_k, which would otherwise count as visited after the first.
    visited_.clear();
    const auto m = catalogue(R"({"flycast_k": )" + c.entry + "}");
    Status s = install(m, "flycast_k");
    if (c.refused.empty()) {
      EXPECT_TRUE(s.ok()) << c.entry << ": " << s.error();
      continue;
    }
    EXPECT_EQ(s.error(), "unsafe destination path '" + c.refused + "'") << c.entry;
  }
  // Only the resolved "../" copy; a refused entry fetches nothing.
  EXPECT_EQ(files_below(t_.path()),
            (std::set<std::string>{"res/emulator/flycast-mirel/data/tmp/evil.bin"}));
  EXPECT_EQ(server_.total_requests(), 1);
}

} // namespace
} // namespace mirel::roms
