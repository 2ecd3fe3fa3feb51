#include "roms/rom_dirs_config.hpp"

#include <filesystem>
#include <string_view>

#include "roms/config_restore.hpp"
#include "roms/locations.hpp"
#include "util/atomic_file.hpp"
#include "util/ini.hpp"
#include "util/log.hpp"
#include "util/read_file.hpp"
#include "util/white_space.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;
using util::IniDocument;

constexpr std::string_view kFlycastSection = "config";
constexpr std::string_view kFlycastKey = "Dreamcast.ContentPath";
constexpr std::string_view kSupermodelSection = "Global";
constexpr std::string_view kSupermodelKey = "ROMDirectory";
constexpr std::string_view kSupermodelLegacyKey = "RomDirectory";

// A missing file reads as an empty configuration; any other failure is an
// error (the file must then not be replaced).
Result<IniDocument> load_config(const fs::path& file) {
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return IniDocument{};
  auto text = util::read_file_bytes(file);
  if (!text) return err(text.error());
  return IniDocument::parse(*text);
}

// The configuration, or an empty one when it cannot be read (the read
// commands answer the empty string then).
IniDocument load_or_empty(const fs::path& file) {
  auto doc = load_config(file);
  return doc ? std::move(*doc) : IniDocument{};
}

std::string value_or_empty(const IniDocument& doc, std::string_view section, std::string_view key) {
  auto v = doc.get(section, key);
  return v && *v ? **v : std::string();
}

// Refused: a line break would start a new INI line, a NUL cut the value.
Status check_folder_value(const std::string& rom_dirs) {
  if (rom_dirs.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return err("invalid ROM folder: it holds a line break or NUL");
  return {};
}

// Sets one key and rewrites the file. Failures are logged and absorbed: the
// page's start-up must not stop on a read-only installation.
void write_key(const fs::path& file, std::string_view section, std::string_view key,
               const std::string& value, std::string_view written_line) {
  auto doc = load_config(file);
  if (!doc) {
    log::warn("cfg left unchanged, it could not be read: " + file.string() + ": " + doc.error());
    return;
  }
  doc->set(section, key, value);
  if (auto st = util::write_file_atomic(file, doc->serialize()); !st) {
    log::warn("failed to write rom directories to cfg: " + st.error());
    return;
  }
  log::info(std::string(written_line) + file.string());
}

// ROMDirectory when it has a value (also an empty one), else RomDirectory.
std::string supermodel_value(const IniDocument& doc) {
  if (auto v = doc.get(kSupermodelSection, kSupermodelKey); v && *v) return **v;
  return value_or_empty(doc, kSupermodelSection, kSupermodelLegacyKey);
}

void add_split(const std::string& value, std::vector<std::string>& out) {
  size_t start = 0;
  while (start <= value.size()) {
    size_t semi = value.find(';', start);
    if (semi == std::string::npos) semi = value.size();
    const auto part = util::trim_white_space(std::string_view(value).substr(start, semi - start));
    if (!part.empty()) out.emplace_back(part);
    start = semi + 1;
  }
}

} // namespace

std::vector<std::string> configured_rom_dirs(const fs::path& resource) {
  std::vector<std::string> out;
  for (const fs::path& cfg : {flycast_cfg_file(resource), flycast6_cfg_file(resource)})
    add_split(value_or_empty(load_or_empty(cfg), kFlycastSection, kFlycastKey), out);
  add_split(supermodel_value(load_or_empty(supermodel_cfg_file(resource))), out);
  return out;
}

Result<std::string> read_flycast_rom_dirs(const core::AppHandle& app) {
  auto cfg = flycast_cfg_path(app);
  if (!cfg) return err(cfg.error());
  return value_or_empty(load_or_empty(*cfg), kFlycastSection, kFlycastKey);
}

Result<std::string> write_flycast_rom_dirs(const core::AppHandle& app,
                                           const std::string& rom_dirs) {
  if (auto st = check_folder_value(rom_dirs); !st) return err(st.error());
  auto cfg = flycast_cfg_path(app);
  if (!cfg) return err(cfg.error());
  constexpr std::string_view kWritten = "flycast rom directories written to cfg: ";
  write_key(*cfg, kFlycastSection, kFlycastKey, rom_dirs, kWritten);
  write_key(flycast6_cfg_path(app.resource_dir), kFlycastSection, kFlycastKey, rom_dirs, kWritten);
  return rom_dirs;
}

Result<std::string> read_supermodel_rom_dirs(const core::AppHandle& app) {
  auto cfg = supermodel_cfg_path(app);
  if (!cfg) return err(cfg.error());
  IniDocument doc = load_or_empty(*cfg);
  if (auto v = doc.get(kSupermodelSection, kSupermodelKey); v && *v) return **v;
  auto legacy = doc.get(kSupermodelSection, kSupermodelLegacyKey);
  if (!legacy || !*legacy) return std::string();
  // The legacy key's value moves into the key the emulator reads; the legacy
  // entry stays. A failed write changes nothing for the answer.
  doc.set(kSupermodelSection, kSupermodelKey, **legacy);
  (void)util::write_file_atomic(*cfg, doc.serialize());
  return **legacy;
}

Result<std::string> write_supermodel_rom_dirs(const core::AppHandle& app,
                                              const std::string& rom_dirs) {
  if (auto st = check_folder_value(rom_dirs); !st) return err(st.error());
  auto cfg = supermodel_cfg_path(app);
  if (!cfg) return err(cfg.error());
  write_key(*cfg, kSupermodelSection, kSupermodelKey, rom_dirs,
            "supermodel rom directories written to cfg: ");
  return rom_dirs;
}

} // namespace mirel::roms
