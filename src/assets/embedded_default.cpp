#include "assets/embedded.hpp"

namespace mirel::assets {

// Weak: the generated definition in the `mirel_assets` objects replaces it.
__attribute__((weak)) const AssetTable& embedded_asset_table() {
  static const AssetTable empty{};
  return empty;
}

__attribute__((weak)) const AssetTable& icon_asset_table() {
  static const AssetTable empty{};
  return empty;
}

} // namespace mirel::assets
