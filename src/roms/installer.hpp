#pragma once
// Puts one catalogue entry on disk: the entries it requires first, then its
// own download, copied to a named place, unpacked from a ZIP into named
// places, or stored in the emulator's ROM folder. Blocking: runs on the thread
// of its `download_rom` task, one step after another.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "roms/download.hpp"
#include "roms/manifest.hpp"
#include "util/result.hpp"

namespace mirel::roms {

// Keys of one `download_rom` call that were already begun; shared by every
// install of the call, so each key is installed at most once and a
// dependency cycle ends.
using VisitedKeys = std::set<std::string>;

// Installs `key` and, before it, every key it requires (depth first, in
// catalogue order). Every destination stays inside the ROM folder or the
// Flycast data folder; one that would leave it fails with
// "unsafe destination path '{}'".
Status install_manifest_entry(const RomManifest& manifest, const std::string& key,
                              VisitedKeys& visited, const core::AppHandle& app,
                              const std::string& game, const DownloadOptions& options = {});

// True when every item has a usable `src` and `dst` and something exists at
// the resolved `dst`; an empty list gives true.
bool all_extract_targets_exist(const std::vector<ExtractItem>& items,
                               const std::filesystem::path& data_dir,
                               const std::filesystem::path& rom_dir);

} // namespace mirel::roms
