// Reads the two ROM-folder keys with a minimal reader of the emulator files'
// INI dialect (sections in "[...]", the first "=" or ":" ends the key, no
// comments, a later key wins). It reads only; the ROM library's own INI
// reader and config-file readers replace it once they are in place.
#include "acl/rom_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/paths.hpp"

namespace mirel::acl {

namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::optional<std::string> ini_value(const fs::path& file, const std::string& section,
                                     const std::string& key) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line, current = "default";
  std::optional<std::string> value;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty()) continue;
    if (line[0] == '[') {
      const auto close = line.rfind(']');
      if (close == std::string::npos) return std::nullopt;
      current = trim(line.substr(1, close - 1));
      continue;
    }
    const auto sep = line.find_first_of("=:");
    if (current == section && sep != std::string::npos && trim(line.substr(0, sep)) == key)
      value = trim(line.substr(sep + 1));
  }
  return value;
}

void add_split(const std::optional<std::string>& value, std::vector<std::string>& out) {
  if (!value) return;
  size_t start = 0;
  while (start <= value->size()) {
    size_t semi = value->find(';', start);
    if (semi == std::string::npos) semi = value->size();
    if (std::string part = trim(value->substr(start, semi - start)); !part.empty())
      out.push_back(part);
    start = semi + 1;
  }
}

}  // namespace

fs::path rom_root() {
  if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata)
    return fs::path(appdata) / "app.mirel.lobby" / "ROMs";
  return platform::app_paths().app_data / "ROMs";
}

std::vector<std::string> configured_rom_folders(const fs::path& resource_dir) {
  const fs::path emulator = resource_dir / "emulator";
  std::vector<std::string> out;
  for (const char* build : {"flycast-mirel", "flycast-mirel-6"})
    add_split(ini_value(emulator / build / "emu.cfg", "config", "Dreamcast.ContentPath"), out);
  const fs::path ini = emulator / "supermodel-mirel" / "Config" / "Supermodel.ini";
  auto dir = ini_value(ini, "Global", "ROMDirectory");
  if (!dir || dir->empty()) dir = ini_value(ini, "Global", "RomDirectory");
  if (dir && !dir->empty()) out.push_back(*dir);
  return out;
}

}  // namespace mirel::acl
