/*
 * Turns one ROM catalogue into the JSON rows of its downloadable entries: keys are filtered by
 * prefix and suffix, then each gets a label that also serves as its value. Whether a game is
 * already on disk isn't tested here, so every row carries an empty hash and `present` false.
 */
#include "roms/absent_roms.hpp"

#include "roms/locations.hpp"
#include "roms/manifest.hpp"
#include "util/url_name.hpp"

namespace mirel::roms {
namespace {

constexpr std::string_view kDiscPrefix = "flycast_dc_";

bool is_listed(std::string_view key, std::string_view prefix) {
  return key.starts_with(prefix) && !key.ends_with("_bios") && !key.ends_with("_chd");
}

// A disc entry is labelled by its download's file name; others by the key.
std::string label_of(const std::string& key, const nlohmann::json& entry, std::string_view prefix) {
  // Tests the key itself, not `prefix`, so a disc entry is recognised under a shorter prefix too.
  // Without a usable URL it falls through to the key.
  if (key.starts_with(kDiscPrefix)) {
    if (auto url = entry_download(entry)) {
      if (auto stem = util::url_file_stem(*url)) return util::percent_decode(*stem).value_or(*stem);
    }
  }
  // In range because is_listed has already matched the prefix: "flycast_abc" with "flycast_" gives
  // "abc".
  return key.substr(prefix.size());
}

} // namespace

std::string absent_roms_for(const core::AppHandle& app, std::string_view catalogue,
                            std::string_view prefix, std::string_view emulator) {
  if (app.rom_root.empty()) return "[]";
  auto manifest = load_rom_manifest(app, catalogue_dir(app.rom_root), catalogue);
  if (!manifest) return "[]";
  auto list = nlohmann::ordered_json::array();
  for (const auto& [key, entry] : *manifest) {
    if (!is_listed(key, prefix)) continue;
    const std::string label = label_of(key, entry, prefix);
    list.push_back({{"emulator", emulator},
                    {"hash", ""},
                    {"label", label},
                    {"present", false},
                    {"value", label}});
  }
  return list.dump();
}

} // namespace mirel::roms
