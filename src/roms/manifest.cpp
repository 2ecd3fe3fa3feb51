/*
 * Turns catalogue text into a map of raw JSON entries and reads single fields out of them on
 * demand. load_rom_manifest picks the file, parse_rom_manifest requires valid JSON with an object
 * at the top, and the entry_ functions check types only when a field is asked for. An entry of the
 * wrong shape therefore does not fail the load; its unfit fields read as absent.
 */
#include "roms/manifest.hpp"

#include "roms/config_restore.hpp"
#include "util/read_file.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<std::string> text_field(const json& entry, const char* name) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find(name);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Result<RomManifest> parse_at(const fs::path& path, const std::string& text) {
  auto m = parse_rom_manifest(text);
  if (!m) return err("failed to parse '" + path.string() + "': " + m.error());
  return m;
}

} // namespace

Result<RomManifest> parse_rom_manifest(std::string_view text) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    return err(e.what());
  }
  if (!doc.is_object()) return err("the catalogue is not a JSON object");
  RomManifest out;
  // The values are moved, not copied, since doc is dropped right after.
  for (auto& [key, value] : doc.items())
    out[key] = std::move(value);
  return out;
}

Result<RomManifest> load_rom_manifest(const core::AppHandle& app, const fs::path& folder,
                                      std::string_view file_name) {
  const fs::path user_copy = folder / std::string(file_name);
  // Only a failed read falls through to the shipped copy; a user copy that reads but does not
  // parse is an error.
  if (auto text = util::read_file_utf8(user_copy)) return parse_at(user_copy, *text);
  auto resource = core::resource_folder(app);
  if (!resource) return err("failed to get resource dir: " + resource.error());
  const fs::path shipped = *resource / std::string(file_name);
  auto text = util::read_file_utf8(shipped);
  if (!text)
    return err("failed to read '" + user_copy.string() + "' or '" + shipped.string() +
               "': " + text.error());
  return parse_at(shipped, *text);
}

std::vector<std::string> entry_requirements(const json& entry) {
  std::vector<std::string> out;
  if (!entry.is_object()) return out;
  auto it = entry.find("require");
  // Presence decides, not type: {"require": null, "required": ["a"]} gives an empty list.
  if (it == entry.end()) it = entry.find("required");
  if (it == entry.end() || !it->is_array()) return out;
  for (const auto& e : *it)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

std::optional<std::string> entry_download(const json& entry) {
  return text_field(entry, "download");
}

std::optional<std::string> entry_copy_to(const json& entry) { return text_field(entry, "copy_to"); }

// An empty array gives an empty list, not none; without a copy_to, install_own then takes the ZIP
// path instead of storing a plain ROM.
std::optional<std::vector<ExtractItem>> entry_extract_to(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find("extract_to");
  if (it == entry.end() || !it->is_array()) return std::nullopt;
  // Unusable elements are kept, so all_extract_targets_exist answers false for the entry instead
  // of overlooking them.
  std::vector<ExtractItem> out;
  for (const auto& item : *it)
    out.push_back(ExtractItem{text_field(item, "src").value_or(""), text_field(item, "dst")});
  return out;
}

} // namespace mirel::roms
