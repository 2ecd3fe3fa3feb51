/*
 * Searches for a seed and one displacement pair per bucket that send n keys to n slots without a
 * collision. build_perfect_hash walks a fixed sequence of seeds and try_seed makes one complete
 * attempt with each, giving up as soon as a bucket cannot be placed.
 */
#include "perfect_hash.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace mirel::tools {

namespace {

constexpr std::size_t kKeysPerBucket = 5;
constexpr std::uint64_t kFirstSeed = 0x6d6972656c4c6f62ULL; // any fixed value
constexpr int kSeedTries = 64;

std::optional<PerfectHash> try_seed(const std::vector<std::string>& keys, std::uint64_t seed) {
  const std::size_t n = keys.size();
  // Rounds up: 11 keys give (11 + 4) / 5 = 3 buckets.
  const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<assets::KeyHashes> hashes;
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) {
    hashes.push_back(assets::hash_key(seed, keys[i]));
    buckets[hashes.back().g % bucket_count].push_back(i);
  }
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b)
    order[b] = b;
  // A stable sort fixes the order of buckets of equal size, which the resulting table depends on.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  PerfectHash out{seed, std::vector<assets::Displacement>(bucket_count), {}};
  std::vector<std::optional<std::size_t>> slots(n);
  std::vector<std::size_t> placed;
  for (std::size_t b : order) {
    bool done = buckets[b].empty();
    for (std::uint32_t d1 = 0; d1 < n && !done; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !done; ++d2) {
        placed.clear();
        bool fits = true;
        for (std::size_t k : buckets[b]) {
          const std::size_t s = assets::slot_of(hashes[k], {d1, d2}, n);
          // slots holds just the buckets already settled, so keys of the current bucket must also
          // be checked against each other through placed.
          if (slots[s] || std::find(placed.begin(), placed.end(), s) != placed.end()) {
            fits = false;
            break;
          }
          placed.push_back(s);
        }
        if (!fits) continue;
        // Slots are claimed only once the whole bucket fits, so a failed pair leaves nothing to
        // undo.
        for (std::size_t j = 0; j < placed.size(); ++j)
          slots[placed[j]] = buckets[b][j];
        out.displacements[b] = {d1, d2};
        done = true;
      }
    }
    if (!done) return std::nullopt;
  }
  // With n keys placed in n distinct slots, every slot is filled, so each optional has a value
  // here.
  for (const auto& s : slots)
    out.slot_to_key.push_back(*s);
  return out;
}

} // namespace

PerfectHash build_perfect_hash(const std::vector<std::string>& keys) {
  // No keys would mean zero buckets and a modulo by zero, so an empty table is returned.
  if (keys.empty()) return {};
  std::uint64_t seed = kFirstSeed;
  // Duplicate keys hash alike under any seed and collide for every pair, so they use up all 64
  // tries and end in the throw.
  for (int i = 0; i < kSeedTries; ++i, seed = assets::mix64(seed)) {
    if (auto ph = try_seed(keys, seed)) return std::move(*ph);
  }
  throw std::runtime_error("no perfect hash found for the asset keys");
}

} // namespace mirel::tools
