#include "roms/installer.hpp"

#include <optional>
#include <string_view>

#include "roms/config_restore.hpp"
#include "roms/entry_lock.hpp"
#include "roms/in_quotes.hpp"
#include "roms/locations.hpp"
#include "roms/partial_file.hpp"
#include "roms/zip_extract.hpp"
#include "util/log.hpp"
#include "util/os_error.hpp"
#include "util/safe_path.hpp"
#include "util/url_name.hpp"

namespace mirel::roms {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using util::DestinationField;

bool exists_at(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::optional<std::string_view> emulator_of(std::string_view key) {
  if (key.starts_with("flycast_") || key.starts_with("save_")) return "flycast";
  if (key.starts_with("supermodel_")) return "supermodel";
  return std::nullopt;
}

bool usable(const ExtractItem& item) { return !item.src.empty() && item.dst && !item.dst->empty(); }

// The folders and names one entry's own install works with.
struct Target {
  const std::string& key;
  const std::string& url;
  fs::path rom_dir;
  fs::path data_dir;
  std::string file_name; // of the download; empty when the URL has none
};

// The download's place in the ROM folder. A name that decodes into a path
// ("a%2F..%2Fb") is refused; an empty one names the folder itself, which
// exists, so nothing is fetched.
Result<fs::path> in_rom_dir(const Target& t) {
  if (!t.file_name.empty() && !util::is_plain_file_name(t.file_name))
    return util::unsafe_destination(t.file_name);
  return t.rom_dir / t.file_name;
}

Status create_rom_dir(const fs::path& rom_dir) {
  std::error_code ec;
  fs::create_directories(rom_dir, ec);
  if (ec) return err("failed to create ROM directory: " + util::os_error_text(ec));
  return {};
}

Status fetch(const core::AppHandle& app, const Target& t, const fs::path& dest,
             const std::string& game, const DownloadOptions& options) {
  if (Status s = download_to_file(app, t.url, dest, game, t.key, options); !s) return s;
  log::info("downloaded " + in_quotes(t.key) + " to " + in_quotes(dest.string()));
  return {};
}

Result<fs::path> resolve_dst(const Target& t, const ExtractItem& item) {
  return util::resolve_destination(*item.dst, DestinationField::ExtractDst, t.data_dir, t.rom_dir);
}

// Refuses the entry before anything is fetched when one usable item would
// leave its base folder.
Status check_items(const Target& t, const std::vector<ExtractItem>& items) {
  for (const ExtractItem& item : items) {
    if (!usable(item)) continue;
    if (auto dst = resolve_dst(t, item); !dst) return err(dst.error());
  }
  return {};
}

Status extract_items(const Target& t, const std::vector<ExtractItem>& items,
                     const fs::path& zip_path) {
  for (const ExtractItem& item : items) {
    if (!usable(item)) continue;
    auto dst = resolve_dst(t, item);
    if (!dst) return err(dst.error());
    if (exists_at(*dst)) {
      log::info("skipping extraction of " + in_quotes(item.src) + " — already exists at " +
                in_quotes(dst->string()));
      continue;
    }
    if (Status s = extract_zip_entry(zip_path, item.src, *dst); !s) return s;
    log::info("extracted " + in_quotes(item.src) + " to " + in_quotes(dst->string()));
  }
  return {};
}

Status install_zip(const core::AppHandle& app, const Target& t,
                   const std::vector<ExtractItem>& items, const std::string& game,
                   const DownloadOptions& options) {
  auto zip_path = in_rom_dir(t);
  if (!zip_path) return err(zip_path.error());
  if (Status s = check_items(t, items); !s) return s;
  if (Status s = create_rom_dir(t.rom_dir); !s) return s;
  if (all_extract_targets_exist(items, t.data_dir, t.rom_dir)) {
    log::info("skipping " + in_quotes(t.key) + " — all extracted files already exist");
    return {};
  }
  if (Status s = fetch(app, t, *zip_path, game, options); !s) return s;
  if (Status s = extract_items(t, items, *zip_path); !s) return s;
  if (t.key.ends_with("_chd")) {
    std::error_code ec;
    if (fs::remove(*zip_path, ec) && !ec)
      log::info("deleted zip " + in_quotes(zip_path->string()) + " after extraction");
  }
  return {};
}

// Steps of one entry after its dependencies: its own download and files.
Status install_own(const std::string& key, const json& entry, const core::AppHandle& app,
                   const std::string& game, const DownloadOptions& options) {
  const auto url = entry_download(entry);
  if (!url) return {};
  std::string file_name = util::download_file_name(*url);
  const auto emulator = emulator_of(key);
  if (!emulator) return err("unknown emulator for key " + in_quotes(key));
  if (app.rom_root.empty()) return err("default ROMs path not available on this platform");
  auto resource = core::resource_folder(app);
  if (!resource) return err(resource.error());
  const Target t{key, *url, emulator_rom_dir(app.rom_root, *emulator), flycast_data_dir(*resource),
                 std::move(file_name)};

  // Every check of what is on disk below is made under the key's lock.
  EntryLock lock(key);
  sweep_stale_partials(t.rom_dir);
  sweep_stale_partials(t.data_dir);

  if (auto copy_to = entry_copy_to(entry)) {
    auto dest =
        util::resolve_destination(*copy_to, DestinationField::CopyTo, t.data_dir, t.rom_dir);
    if (!dest) return err(dest.error());
    return fetch(app, t, *dest, game, options);
  }
  if (auto items = entry_extract_to(entry)) return install_zip(app, t, *items, game, options);
  auto dest = in_rom_dir(t);
  if (!dest) return err(dest.error());
  if (Status s = create_rom_dir(t.rom_dir); !s) return s;
  return fetch(app, t, *dest, game, options);
}

// One key on the walk: its entry and how many of its dependencies were handled.
struct Frame {
  const std::string* key;
  const json* entry;
  std::vector<std::string> requires_;
  size_t next = 0;
};

// Marks `key` as begun and finds its entry; none when it was begun already.
Result<std::optional<Frame>> begin(const RomManifest& manifest, const std::string& key,
                                   VisitedKeys& visited) {
  if (!visited.insert(key).second) return std::optional<Frame>();
  auto it = manifest.find(key);
  if (it == manifest.end()) return err("entry " + in_quotes(key) + " not found in manifest");
  return std::optional<Frame>(Frame{&it->first, &it->second, entry_requirements(it->second)});
}

} // namespace

bool all_extract_targets_exist(const std::vector<ExtractItem>& items, const fs::path& data_dir,
                               const fs::path& rom_dir) {
  for (const ExtractItem& item : items) {
    if (!usable(item)) return false;
    auto dst =
        util::resolve_destination(*item.dst, DestinationField::ExtractDst, data_dir, rom_dir);
    if (!dst || !exists_at(*dst)) return false;
  }
  return true;
}

// Depth first with an explicit stack: a long chain of requirements in a
// user-edited catalogue cannot exhaust the task thread's stack.
Status install_manifest_entry(const RomManifest& manifest, const std::string& key,
                              VisitedKeys& visited, const core::AppHandle& app,
                              const std::string& game, const DownloadOptions& options) {
  std::vector<Frame> stack;
  auto push = [&](const std::string& k) -> Status {
    auto frame = begin(manifest, k, visited);
    if (!frame) return err(frame.error());
    if (*frame) stack.push_back(std::move(**frame));
    return {};
  };
  if (Status s = push(key); !s) return s;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.requires_.size()) {
      const std::string dependency = top.requires_[top.next++];
      if (Status s = push(dependency); !s) return s;
      continue;
    }
    if (Status s = install_own(*top.key, *top.entry, app, game, options); !s) return s;
    stack.pop_back();
  }
  return {};
}

} // namespace mirel::roms
