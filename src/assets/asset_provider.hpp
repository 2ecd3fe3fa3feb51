#pragma once
// Read access to an asset table: look-up, iteration and the content-security
// hash sources. Stateless over the table; safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.hpp"

namespace mirel::assets {

class AssetProvider {
public:
  explicit AssetProvider(const AssetTable& table) : table_(&table) {}
  // The table is kept by address: it must outlive the provider.
  explicit AssetProvider(const AssetTable&&) = delete;

  // The entry of `key` (exact match), hashing the key once and comparing it
  // with one entry.
  const Asset* find(std::string_view key) const;
  // The decompressed content of `key`, or none.
  std::optional<std::string> get(std::string_view key) const;

  const Asset* begin() const { return table_->entries; }
  const Asset* end() const { return table_->entries + table_->entry_count; }
  std::size_t size() const { return table_->entry_count; }

  // The hash sources for one document: the global ones (no document has its
  // own list).
  std::vector<std::string_view> csp_hashes(std::string_view document_key) const;

private:
  const AssetTable* table_;
};

// The whole content of one entry; none when its stream is damaged.
std::optional<std::string> decompress(const Asset& asset);

} // namespace mirel::assets
