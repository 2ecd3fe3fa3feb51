/*
 * Finds entries in the perfect-hash table and unpacks their brotli streams; nothing is cached, so
 * each get decompresses again.
 */
#include "assets/asset_provider.hpp"

#include <brotli/decode.h>

namespace mirel::assets {

const Asset* AssetProvider::find(std::string_view key) const {
  const AssetTable& t = *table_;
  // Both counts are divisors below, so an empty table must leave before the modulo.
  if (t.entry_count == 0 || t.displacement_count == 0) return nullptr;
  const KeyHashes h = hash_key(t.seed, key);
  const Displacement d = t.displacements[h.g % t.displacement_count];
  const Asset& a = t.entries[slot_of(h, d, t.entry_count)];
  // An unknown key lands on some slot too; only this comparison tells it from a real entry.
  return a.key == key ? &a : nullptr;
}

std::optional<std::string> AssetProvider::get(std::string_view key) const {
  const Asset* a = find(key);
  if (!a) return std::nullopt;
  return decompress(*a);
}

std::vector<std::string_view> AssetProvider::csp_hashes(std::string_view) const {
  return {table_->csp_hashes, table_->csp_hashes + table_->csp_hash_count};
}

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t out_size = out.size();
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
  // out_size goes in as the buffer's capacity and comes back as the bytes written, so a shorter
  // result is refused too.
  if (BrotliDecoderDecompress(asset.stored_size, asset.stored, &out_size, dst) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != asset.size)
    return std::nullopt;
  return out;
}

} // namespace mirel::assets
