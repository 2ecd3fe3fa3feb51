#pragma once
// The `download_rom` command's work: reads both catalogues into one, picks
// the entries of one game and installs each. Blocking: runs on the thread of
// its task; several calls may run at once and share only the disk (and the
// per-entry locks of the installer).
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "roms/download.hpp"
#include "roms/manifest.hpp"
#include "util/result.hpp"

namespace mirel::roms {

// Keys that end with `suffix` and are longer than it.
std::vector<std::string> manifest_keys_with_suffix(const RomManifest& manifest,
                                                   const std::string& suffix);
// The keys of `keys` that do not begin with `flycast_dc_`, in order.
std::vector<std::string> keys_without_dc_prefix(const std::vector<std::string>& keys);
// Keys whose download's file stem percent-decodes to exactly `game`.
std::vector<std::string> manifest_keys_matching(const RomManifest& manifest,
                                                const std::string& game);

// `["a", "b\"c"]`: each key quoted with `"` and `\` escaped and control
// characters written as escapes, for the log.
std::string debug_key_list(const std::vector<std::string>& keys);

// Installs every catalogue entry of `game` (and what those require).
Status download_rom(const core::AppHandle& app, const std::string& game,
                    const DownloadOptions& options = {});

} // namespace mirel::roms
