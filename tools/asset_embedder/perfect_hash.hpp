#pragma once
// Build-time construction of the asset table's perfect hash (hash and
// displace): keys are spread over buckets of about five, and each bucket,
// largest first, gets the first displacement pair that puts all of its keys
// into free slots. Deterministic: same keys, same table.
#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"

namespace mirel::tools {

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<assets::Displacement> displacements;
  std::vector<std::size_t> slot_to_key; // slot -> index into the input keys
};

// Throws std::runtime_error when no seed of the fixed sequence works (never
// seen for distinct keys).
PerfectHash build_perfect_hash(const std::vector<std::string>& keys);

} // namespace mirel::tools
