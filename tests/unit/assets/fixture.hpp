#pragma once
// The unit tests' own asset set (tests/asset_fixture/files), embedded at build
// time by the real asset embedder.
#include "assets/asset_table.hpp"

namespace mirel::test {
const assets::AssetTable& fixture_asset_table();
}
