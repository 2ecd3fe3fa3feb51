/*
 * Turns a game name into catalogue entries and installs them one after another. `download_rom`
 * merges the two catalogues, picks the keys that end in "_" plus the name, and compares the file
 * names in the download URLs only when no key fits. The chosen keys then go to the installer in
 * order. The first failure ends the run, and nothing here undoes the entries installed before it.
 */
#include "roms/rom_download.hpp"

#include <cstdio>

#include "roms/installer.hpp"
#include "roms/locations.hpp"
#include "util/log.hpp"
#include "util/url_name.hpp"

namespace mirel::roms {
namespace {

// Consulted only when a game's suffix fits two or more keys.
constexpr std::string_view kDiscPrefix = "flycast_dc_";

// An entry with no download, a URL with no stem and a stem that does not decode all count as no
// match. The comparison is exact, case included: the stem `my%20game` fits the game "my game" but
// not "My Game".
bool download_stem_matches(const nlohmann::json& entry, const std::string& game) {
  const auto url = entry_download(entry);
  if (!url) return false;
  const auto stem = util::url_file_stem(*url);
  if (!stem) return false;
  const auto decoded = util::percent_decode(*stem);
  return decoded && *decoded == game;
}

void append_debug_char(std::string& out, unsigned char c) {
  switch (c) {
  case '"': out += "\\\""; return;
  case '\\': out += "\\\\"; return;
  case '\n': out += "\\n"; return;
  case '\r': out += "\\r"; return;
  case '\t': out += "\\t"; return;
  case '\0': out += "\\0"; return;
  default: break;
  }
  if (c < 0x20 || c == 0x7f) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
    out += buf;
  } else {
    out += static_cast<char>(c);
  }
}

// The Flycast catalogue with the Supermodel catalogue's entries laid over it;
// a Supermodel catalogue that cannot be read is passed over.
Result<RomManifest> merged_catalogue(const core::AppHandle& app) {
  const auto folder = catalogue_dir(app.rom_root);
  auto merged = load_rom_manifest(app, folder, kFlycastCatalogue);
  // The Flycast catalogue is the one that must load: its error is returned before the other
  // catalogue is tried.
  if (!merged) return merged;
  if (auto supermodel = load_rom_manifest(app, folder, kSupermodelCatalogue)) {
    for (auto& [key, entry] : *supermodel)
      (*merged)[key] = std::move(entry);
  }
  return merged;
}

} // namespace

std::vector<std::string> manifest_keys_with_suffix(const RomManifest& manifest,
                                                   const std::string& suffix) {
  std::vector<std::string> out;
  for (const auto& [key, entry] : manifest) {
    if (key.size() > suffix.size() && key.ends_with(suffix)) out.push_back(key);
  }
  return out;
}

std::vector<std::string> keys_without_dc_prefix(const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  for (const auto& key : keys) {
    if (!key.starts_with(kDiscPrefix)) out.push_back(key);
  }
  return out;
}

std::vector<std::string> manifest_keys_matching(const RomManifest& manifest,
                                                const std::string& game) {
  std::vector<std::string> out;
  for (const auto& [key, entry] : manifest) {
    if (download_stem_matches(entry, game)) out.push_back(key);
  }
  return out;
}

std::string debug_key_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char c : keys[i])
      append_debug_char(out, static_cast<unsigned char>(c));
    out += '"';
  }
  return out + "]";
}

Status download_rom(const core::AppHandle& app, const std::string& game,
                    const DownloadOptions& options) {
  // Checked first because the catalogue folder is derived from this root.
  if (app.rom_root.empty()) return err("default ROMs path not available on this platform");
  auto manifest = merged_catalogue(app);
  if (!manifest) return err(manifest.error());

  // The underscore ties the match to the start of a name part: "crazy" fits `x_crazy` but not
  // `x_notcrazy`.
  std::vector<std::string> keys = manifest_keys_with_suffix(*manifest, "_" + game);
  // The prefixed keys give way only to another match. `flycast_dc_x` beside `flycast_x` leaves
  // just `flycast_x`, while `flycast_dc_x` alone, or a list made up of prefixed keys, is kept
  // whole.
  if (keys.size() >= 2) {
    auto without_dc = keys_without_dc_prefix(keys);
    if (!without_dc.empty()) keys = std::move(without_dc);
  }
  if (keys.empty()) {
    keys = manifest_keys_matching(*manifest, game);
    if (keys.empty()) return err("no entries found for game '" + game + "'");
    log::info("matched '" + game + "' to keys " + debug_key_list(keys) + " via URL filename stem");
  }

  // One set serves the whole loop, so the installer can tell in a later call which keys an earlier
  // one went through.
  VisitedKeys visited;
  for (const auto& key : keys) {
    if (Status s = install_manifest_entry(*manifest, key, visited, app, game, options); !s)
      return s;
  }
  return {};
}

} // namespace mirel::roms
