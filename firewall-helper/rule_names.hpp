#pragma once
// The names of the six rules that the helper adds and the lobby checks: the
// whole contract between the two programs, compared by the firewall's own
// look-up, so they must stay identical character for character.
#include <array>
#include <string_view>

namespace mirel::firewall {

inline constexpr std::array<std::string_view, 6> kMirelRuleNames = {
    "Mirel Lobby In",          "Mirel Lobby Out",           "Mirel Lobby Flycast In",
    "Mirel Lobby Flycast Out", "Mirel Lobby Supermodel In", "Mirel Lobby Supermodel Out",
};

} // namespace mirel::firewall
