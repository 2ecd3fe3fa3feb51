/*
 * Tests download_rom, which takes a game name, loads the shipped catalogues, picks the matching
 * entries and installs them. Tests write the catalogues into the resource folder with URLs that
 * point to the fake server, then look at which keys were fetched, which paths were requested and
 * what error came back. Keys are matched by suffix first and by the file name in the URL only as a
 * fallback. The last fixture test runs two calls at once to check that they share a dependency.
 */
#include "roms/rom_download.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "roms/locations.hpp"
#include "support/rom_host_fixture.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;
using fakes::HttpRoute;

class RomDownload : public testing::RomHostTest {
protected:
  // Writes a catalogue into the resource folder.
  void shipped(const std::string& name, const std::string& text) {
    // Calling it again with the same name replaces the catalogue, which the failure test uses to
    // break one and mend the other.
    testing::write_file(app_.resource_dir / name, at_server(text));
  }
  // The entry keys of the files that were fetched, in no particular order.
  std::set<std::string> fetched() {
    // Reads the log, where a finished download starts with "downloaded '", 12 characters, and the
    // key runs to the next quote. Being a set, it does not show a key fetched twice.
    std::set<std::string> out;
    for (const auto& line : log_.messages())
      if (line.starts_with("downloaded '")) out.insert(line.substr(12, line.find('\'', 12) - 12));
    return out;
  }
  // A plain entry that downloads "/<name>".
  static std::string entry(const std::string& key, const std::string& name) {
    return "\"" + key + "\": {\"download\": \"@/" + name + "\"}";
  }
  void route_all(std::initializer_list<const char*> names) {
    // Each file's body is its own name, so no two of them have the same content.
    for (const char* n : names)
      server_.route(std::string("/") + n, HttpRoute{.body = n});
  }
};

TEST_F(RomDownload, KeysBySuffixWithTheDiscRule) {
  route_all({"a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin", "g.bin"});
  // Game "foo" matches keys ending in "_foo". Keys with "dc" after the emulator are disc entries,
  // used only if nothing else matches: "foo" drops flycast_dc_foo, while "bar" has only disc
  // entries and keeps both, including the one with an extra "x" part.
  shipped("flycast_roms.json",
          "{" + entry("flycast_foo", "a.bin") + "," + entry("save_foo", "b.bin") + "," +
              entry("flycast_dc_foo", "c.bin") + "," + entry("flycast_dc_bar", "d.bin") + "," +
              entry("flycast_dc_x_bar", "e.bin") + "," + entry("_baz", "f.bin") + "," +
              entry("flycast_qux", "g.bin") + "}");
  struct Case {
    std::string game;
    std::set<std::string> keys;
  };
  const Case cases[] = {
      {"foo", {"flycast_foo", "save_foo"}},            // the disc entry is passed over
      {"bar", {"flycast_dc_bar", "flycast_dc_x_bar"}}, // only disc entries: all kept
      {"qux", {"flycast_qux"}},
  };
  for (const Case& c : cases) {
    // fetched() reads the whole log, so lines from the previous game have to go first.
    log_.clear();
    ASSERT_TRUE(download_rom(app_, c.game).ok()) << c.game;
    EXPECT_EQ(fetched(), c.keys) << c.game;
  }
  // A key that is exactly the suffix is not chosen by it.
  EXPECT_EQ(download_rom(app_, "baz").error(), "no entries found for game 'baz'");
}

TEST_F(RomDownload, FileStemFallbackIsLogged) {
  server_.route("/Some%20Game%20(USA).zip", HttpRoute{.body = "zip"});
  // No key ends in the game's name, so the decoded URL file name without its extension decides.
  // Two entries share one URL and both are chosen, listed in key order, with the quote inside a
  // key escaped in the log.
  shipped("flycast_roms.json",
          R"({"flycast_dc_sg": {"download": "@/Some%20Game%20(USA).zip"},
              "flycast_dc_bad": {"download": "@/a%FFb.zip"},
              "flycast_dc_q\"k": {"download": "@/Some%20Game%20(USA).zip"}})");
  ASSERT_TRUE(download_rom(app_, "Some Game (USA)").ok());
  EXPECT_EQ(
      log_.messages().front(),
      R"(matched 'Some Game (USA)' to keys ["flycast_dc_q\"k", "flycast_dc_sg"] via URL filename stem)");
  EXPECT_TRUE(fs::exists(app_.rom_root / "flycast" / "Some Game (USA).zip"));
  // A stem that does not decode to UTF-8 never matches.
  EXPECT_EQ(download_rom(app_, "a%FFb").error(), "no entries found for game 'a%FFb'");
}

TEST_F(RomDownload, CataloguesMergeSupermodelOverFlycast) {
  route_all({"fly.bin", "sm.bin"});
  // Both catalogues define the same key with different URLs, so the request counts tell which
  // definition survived the merge.
  shipped("flycast_roms.json", "{" + entry("flycast_both", "fly.bin") + "}");
  shipped("supermodel_roms.json", "{" + entry("flycast_both", "sm.bin") + "}");
  ASSERT_TRUE(download_rom(app_, "both").ok());
  EXPECT_EQ(server_.requests("/sm.bin"), 1);
  EXPECT_EQ(server_.requests("/fly.bin"), 0);
}

TEST_F(RomDownload, CatalogueFailures) {
  route_all({"fly.bin"});
  shipped("flycast_roms.json", "{" + entry("flycast_game", "fly.bin") + "}");
  shipped("supermodel_roms.json", "{ broken");
  // A broken supermodel catalogue is tolerated: flycast games still install, and its own games are
  // simply not found.
  ASSERT_TRUE(download_rom(app_, "game").ok());
  EXPECT_EQ(download_rom(app_, "smgame").error(), "no entries found for game 'smgame'");

  shipped("flycast_roms.json", "{ broken");
  shipped("supermodel_roms.json", "{" + entry("supermodel_smgame", "fly.bin") + "}");
  // The flycast catalogue is required, so a parse error there ends the call even though the other
  // catalogue has the game.
  EXPECT_TRUE(download_rom(app_, "smgame")
                  .error()
                  .starts_with("failed to parse '" +
                               (app_.resource_dir / "flycast_roms.json").string() + "': "));

  fs::remove(app_.resource_dir / "flycast_roms.json");
  const fs::path user = app_.rom_root.parent_path() / "flycast_roms.json";
  // With the file gone from both places the error names the user's copy, beside the ROM root,
  // before the shipped one.
  EXPECT_TRUE(download_rom(app_, "smgame")
                  .error()
                  .starts_with("failed to read '" + user.string() + "' or '" +
                               (app_.resource_dir / "flycast_roms.json").string() + "': "));

  // The flycast catalogue is still missing here, so getting this error shows that the ROM root is
  // checked before the catalogues are loaded.
  app_.rom_root.clear();
  EXPECT_EQ(download_rom(app_, "game").error(), "default ROMs path not available on this platform");
}

TEST_F(RomDownload, FirstFailureStopsTheCall) {
  route_all({"ok.bin"});
  // Both keys match "_g", but flycast_g needs save_g, whose file has no route. Whichever key is
  // taken first, the 404 comes before ok.bin is requested.
  shipped("flycast_roms.json", R"({"flycast_g": {"download": "@/ok.bin", "require": ["save_g"]},
                                   "save_g": {"download": "@/missing.bin"}})");
  EXPECT_EQ(download_rom(app_, "g").error(),
            "download failed for '" + server_.url("/missing.bin") + "': HTTP 404 Not Found");
  EXPECT_EQ(server_.requests("/ok.bin"), 0);
}

TEST_F(RomDownload, TwoGamesThatShareABiosFetchItOnce) {
  // The held route keeps the first call inside its BIOS download until release(), which gives the
  // second call time to arrive.
  server_.route("/bios.zip", HttpRoute{.body = "bios", .hold = true});
  route_all({"one.bin", "two.bin"});
  shipped("flycast_roms.json", R"({
    "flycast_naomi_bios": {"download": "@/bios.zip", "copy_to": "../data/naomi.zip"},
    "flycast_one": {"download": "@/one.bin", "require": ["flycast_naomi_bios"]},
    "flycast_two": {"download": "@/two.bin", "require": ["flycast_naomi_bios"]}})");
  Status one, two;
  std::thread a([&] { one = download_rom(app_, "one"); });
  // Makes sure that the first call is already fetching the BIOS before the second starts.
  server_.wait_for_requests("/bios.zip", 1);
  std::thread b([&] { two = download_rom(app_, "two"); });
  // Without the entry lock the second call would be fetching the BIOS too by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Must come before the joins: the first thread waits for the held response and the second for
  // the first, so joining earlier would hang.
  server_.release();
  a.join();
  b.join();
  ASSERT_TRUE(one.ok()) << one.error();
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(server_.requests("/bios.zip"), 1);
  EXPECT_EQ(testing::read_file(flycast_data_dir(app_.resource_dir) / "naomi.zip"), "bios");
  const auto messages = log_.messages();
  // The second call still handles the BIOS entry, but finds the finished file and logs a skip
  // instead of fetching it.
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "skipping 'flycast_naomi_bios' — already exists at '" +
                          (flycast_data_dir(app_.resource_dir) / "naomi.zip").string() + "'"),
            messages.end());
}

TEST(RomDownloadKeys, DebugListEscapes) {
  // The explicit length 5 covers t, tab, n, newline and the 0x01 byte. The expected text is a raw
  // string, so its "\t" and "\n" are two characters each; a control character without a short form
  // appears as hex in braces.
  EXPECT_EQ(debug_key_list({}), "[]");
  EXPECT_EQ(debug_key_list({"a", "b\\c", std::string("t\tn\n\x01", 5)}),
            R"(["a", "b\\c", "t\tn\n\u{1}"])");
}

} // namespace
} // namespace mirel::roms
