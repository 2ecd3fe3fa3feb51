#pragma once
// The program's own asset set: the front end's build output, written by the
// asset embedder into the `mirel_assets` objects. A build without them (the
// unit tests, a build with MIREL_BUILD_FRONTEND=OFF) sees an empty set.
#include "assets/asset_table.hpp"

namespace mirel::assets {

const AssetTable& embedded_asset_table();

// The folder icons/ of the repository; the window icon is "/128x128.png".
const AssetTable& icon_asset_table();

} // namespace mirel::assets
