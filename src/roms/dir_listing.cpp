#include "roms/dir_listing.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/blake3_file.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;

// One buffer, reused for every file of a listing. 64 KiB reads let the
// hasher use its widest SIMD paths; 8 KiB reads ran at about 0.6x of b3sum.
constexpr size_t kReadBuffer = 64 * 1024;

bool ends_with_separator(const std::string& p) {
  if (p.empty()) return false;
#ifdef _WIN32
  return p.back() == '\\' || p.back() == '/';
#else
  return p.back() == '/';
#endif
}

std::string join(const std::string& dir, const std::string& name) {
  if (ends_with_separator(dir)) return dir + name;
  return dir + static_cast<char>(fs::path::preferred_separator) + name;
}

// The entry's hash text, or nullopt when it is to be left out.
std::optional<std::string> hash_entry(const fs::path& path, const std::string& shown,
                                      std::span<std::uint8_t> buffer) {
  using O = util::FileHash::Outcome;
  const util::FileHash h = util::blake3_file(path, buffer);
  switch (h.outcome) {
  case O::Hashed: return h.hex;
  case O::NotRegular: return std::nullopt;
  case O::OpenFailed: log::warn("failed to open file for hashing " + shown + ": " + h.error); break;
  case O::ReadFailed: log::warn("failed to read file for hashing " + shown + ": " + h.error); break;
  }
  return std::string();
}

} // namespace

std::string list_dir_files(const std::string& dir_path) {
  std::error_code ec;
  fs::directory_iterator it(fs::path(dir_path), ec);
  if (ec) return "";
  std::vector<std::uint8_t> buffer(kReadBuffer);
  auto files = nlohmann::ordered_json::array();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string full = join(dir_path, it->path().filename().string());
    std::error_code sec;
    const fs::file_status st = fs::status(full, sec);
    // Only regular files are opened: a FIFO would block the dispatch for ever.
    if (sec || !fs::is_regular_file(st)) continue;
    const std::string shown = util::lossy_utf8(full);
    auto hash = hash_entry(full, shown, buffer);
    if (!hash) continue;
    files.push_back({{"hash", *hash}, {"path", shown}});
  }
  return nlohmann::ordered_json{{"files", std::move(files)}}.dump();
}

bool dir_has_files(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::error_code sec;
    if (fs::is_regular_file(fs::status(it->path(), sec))) return true;
  }
  return false;
}

} // namespace mirel::roms
