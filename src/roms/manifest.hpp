#pragma once
// ROM catalogues (flycast_roms.json, supermodel_roms.json): a JSON object
// from entry key to entry. The user's copy in the catalogue folder replaces
// the shipped copy in the resource folder entirely.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "util/result.hpp"

namespace mirel::roms {

// Entry key -> entry. Any JSON value is an entry; one that is not an object
// has none of the fields. Walk order is the map's and means nothing.
using RomManifest = std::map<std::string, nlohmann::json>;

// Parses one catalogue text; the error is the parser's message. A key given
// twice: the later member wins.
Result<RomManifest> parse_rom_manifest(std::string_view text);

// Reads `folder/file_name`; when that cannot be read (missing, not UTF-8, ...)
// the resource folder's copy. Error texts: "failed to parse '{}': {}",
// "failed to get resource dir: {}", "failed to read '{}' or '{}': {}".
Result<RomManifest> load_rom_manifest(const core::AppHandle& app,
                                      const std::filesystem::path& folder,
                                      std::string_view file_name);

// Entry fields; a field of another JSON type than documented counts as absent.
// `require` when present (a non-array gives none), else `required`; only text
// elements, in order.
std::vector<std::string> entry_requirements(const nlohmann::json& entry);
std::optional<std::string> entry_download(const nlohmann::json& entry);
std::optional<std::string> entry_copy_to(const nlohmann::json& entry);

struct ExtractItem {
  std::string src;                // empty when missing or not a text
  std::optional<std::string> dst; // none when missing or not a text
};
// `extract_to` when it is an array (an element that is not an object has
// neither field).
std::optional<std::vector<ExtractItem>> entry_extract_to(const nlohmann::json& entry);

} // namespace mirel::roms
