/*
 * Checks how a JSON catalogue of ROMs becomes a list of entries marked as not present, and how the
 * catalogue is loaded and its fields read. The AbsentRoms fixture writes a shipped catalogue and a
 * user copy, then runs absent_roms_for with the file name, key prefix and emulator of either kind.
 * The user copy is read first; the shipped one answers when that copy is missing or not UTF-8. The
 * listing turns failures into "[]", while load_rom_manifest returns them as text, which the
 * RomManifest tests compare.
 */
#include "roms/absent_roms.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "roms/manifest.hpp"
#include "support/temp_folder.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class AbsentRoms : public ::testing::Test {
protected:
  void SetUp() override {
    app_.resource_dir = t_ / "res";
    // The user catalogue is looked up in the parent of this folder, which is where user() writes.
    // The ROM folder itself is set but not created.
    app_.rom_root = t_ / "app.mirel.lobby" / "ROMs";
    fs::create_directories(app_.resource_dir);
  }
  void shipped(const std::string& name, const std::string& text) {
    write_file(app_.resource_dir / name, text);
  }
  void user(const std::string& name, const std::string& text) {
    write_file(t_ / "app.mirel.lobby" / name, text);
  }
  std::string flycast() {
    return absent_roms_for(app_, "flycast_roms.json", "flycast_", "flycast");
  }
  std::string supermodel() {
    return absent_roms_for(app_, "supermodel_roms.json", "supermodel_", "supermodel");
  }
  // Sorts the labels by byte value, so tests that use it do not depend on the order of the
  // listing.
  static std::vector<std::string> labels(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& e : nlohmann::json::parse(text))
      out.push_back(e.at("label").get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempFolder t_;
  core::AppHandle app_;
};

TEST_F(AbsentRoms, KeyPrefixesExclusionsAndExactJson) {
  // Both emulators get the same catalogue, so the key prefix must do the separating. The _bios and
  // _chd keys are left out, and a key equal to the prefix gives an empty label even though its
  // value is a number.
  const std::string catalogue = R"({"flycast_foo":{},"flycast_foo_bios":{},"flycast_foo_chd":{},
    "save_foo":{},"supermodel_bar":{"download":"https://h/x.zip"},"flycast_":1})";
  shipped("flycast_roms.json", catalogue);
  shipped("supermodel_roms.json", catalogue);
  EXPECT_EQ(flycast(),
            R"([{"emulator":"flycast","hash":"","label":"","present":false,"value":""},)"
            R"({"emulator":"flycast","hash":"","label":"foo","present":false,"value":"foo"}])");
  // The download name is not used for this label: "bar" comes from the key, unlike the flycast_dc_
  // keys in the next test.
  EXPECT_EQ(supermodel(),
            R"([{"emulator":"supermodel","hash":"","label":"bar","present":false,"value":"bar"}])");
}

TEST_F(AbsentRoms, DiscLabelsFromDownloadName) {
  // A dc_ key takes its label from the last part of the download address, percent-decoded and
  // without extension. If decoding gives invalid UTF-8, as %FF does, the undecoded text stays.
  // Without a usable name (no "download", "..", a number) the key minus its prefix is the label.
  shipped("flycast_roms.json", R"({
    "flycast_dc_a": {"download": "https://h/d/Some%20Game%20(USA).zip"},
    "flycast_dc_b": {"download": "https://h/d/a%FFb.zip"},
    "flycast_dc_x": {"url": "https://h/none.zip"},
    "flycast_dc_y": {"download": "https://h/.."},
    "flycast_dc_z": {"download": 7}})");
  EXPECT_EQ(labels(flycast()),
            (std::vector<std::string>{"Some Game (USA)", "a%FFb", "dc_x", "dc_y", "dc_z"}));
}

TEST_F(AbsentRoms, UserCopyFirstThenShipped) {
  shipped("flycast_roms.json", R"({"flycast_shipped":{}})");
  EXPECT_EQ(labels(flycast()), std::vector<std::string>{"shipped"});
  user("flycast_roms.json", R"({"flycast_user":{}})");
  EXPECT_EQ(labels(flycast()), std::vector<std::string>{"user"});
  user("flycast_roms.json", "{\"flycast_\xFF\":{}}"); // not UTF-8: the shipped copy
  EXPECT_EQ(labels(flycast()), std::vector<std::string>{"shipped"});
  user("flycast_roms.json", "{broken"); // invalid JSON: an error, not the shipped copy
  EXPECT_EQ(flycast(), "[]");
}

TEST_F(AbsentRoms, NothingWithoutRootOrCatalogue) {
  // Here the root is set and no catalogue exists; below, the catalogue exists and the root is
  // empty. Either gap alone empties the list.
  EXPECT_EQ(flycast(), "[]");
  shipped("flycast_roms.json", R"({"flycast_foo":{}})");
  app_.rom_root.clear();
  EXPECT_EQ(flycast(), "[]");
}

TEST(RomManifest, LoaderTexts) {
  testing::TempFolder t;
  core::AppHandle app;
  app.resource_dir = t / "res";
  const fs::path user = t / "cat";
  auto r = load_rom_manifest(app, user, "x.json");
  ASSERT_FALSE(r);
  // rfind(text, 0) == 0 tests for a prefix. The cause after the colon comes from the system or the
  // JSON library and is not pinned.
  EXPECT_EQ(r.error().rfind("failed to read '" + (user / "x.json").string() + "' or '" +
                                (t / "res" / "x.json").string() + "': ",
                            0),
            0u);
  // Valid JSON, but an array; the loader demands an object and reports this as a parse failure
  // too.
  write_file(t / "res" / "x.json", "[1]");
  r = load_rom_manifest(app, user, "x.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("failed to parse '" + (t / "res" / "x.json").string() + "': ", 0), 0u);
  EXPECT_EQ(load_rom_manifest(core::AppHandle{}, user, "x.json")
                .error()
                .rfind("failed to get resource dir: ", 0),
            0u);
  // With the array still in the resource folder, success proves that the user copy is read first.
  write_file(user / "x.json", R"({"k":1,"k":2})");
  r = load_rom_manifest(app, user, "x.json");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at("k"), 2); // the later member wins
}

TEST(RomManifest, EntryFields) {
  const auto j = nlohmann::json::parse(R"({"require":"x","required":["a"],"download":"u",
    "copy_to":3,"extract_to":[{"src":"a","dst":"b"},{"src":1},5]})");
  // "require" is present with the wrong type, so the result is empty and "required" is not
  // consulted. With "required" alone, as in the next check, its strings are taken and the number 1
  // is dropped.
  EXPECT_TRUE(entry_requirements(j).empty());
  EXPECT_EQ(entry_requirements(nlohmann::json::parse(R"({"required":["a",1,"b"]})")),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(entry_download(j), std::optional<std::string>("u"));
  EXPECT_FALSE(entry_copy_to(j));
  const auto items = entry_extract_to(j);
  ASSERT_TRUE(items);
  // Malformed items keep their place: a non-string src becomes empty and a bare 5 yields an item
  // without dst.
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].src, "a");
  EXPECT_EQ((*items)[0].dst, std::optional<std::string>("b"));
  EXPECT_EQ((*items)[1].src, "");
  EXPECT_FALSE((*items)[2].dst);
  EXPECT_FALSE(entry_download(nlohmann::json(1)));
}

} // namespace
} // namespace mirel::roms
