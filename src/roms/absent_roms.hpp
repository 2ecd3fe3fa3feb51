#pragma once
// The games of a ROM catalogue that the page may offer for download.
#include <string>
#include <string_view>

#include "core/app_handle.hpp"

namespace mirel::roms {

// The JSON text of the `AbsentRomEntry` list of one catalogue: keys with
// `prefix`, except those ending in `_bios` or `_chd`. Never fails: no ROM
// root or an unusable catalogue gives "[]".
std::string absent_roms_for(const core::AppHandle& app, std::string_view catalogue,
                            std::string_view prefix, std::string_view emulator);

} // namespace mirel::roms
