#pragma once
// The embedded asset set as the build's asset embedder writes it: a
// perfect-hash table (one seed, displacement pairs, entries in hash order)
// over brotli streams. Plain data, no start-up work; shared by the embedder
// (which builds it) and the provider (which reads it).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mirel::assets {

struct Asset {
  std::string_view key;        // "/index.html", "/_app/version.json", ...
  const unsigned char* stored; // brotli stream (22-bit window)
  std::size_t stored_size;     // bytes of the stream
  std::size_t size;            // bytes once decompressed
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct AssetTable {
  std::uint64_t seed = 0;
  const Displacement* displacements = nullptr;
  std::size_t displacement_count = 0;
  const Asset* entries = nullptr; // in hash order
  std::size_t entry_count = 0;
  // Script hash sources ('sha256-...') of the build's inline scripts; they
  // apply to every document.
  const std::string_view* csp_hashes = nullptr;
  std::size_t csp_hash_count = 0;
};

// The three values that place a key: the bucket selector and the two factors
// of the displacement formula. FNV-1a over the key, seeded, then two
// splitmix64 finalisers so that the three values are independent enough.
struct KeyHashes {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

constexpr std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

constexpr KeyHashes hash_key(std::uint64_t seed, std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  const std::uint64_t a = mix64(h);
  const std::uint64_t b = mix64(h ^ 0x9e3779b97f4a7c15ULL);
  return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a),
          static_cast<std::uint32_t>(b)};
}

// The slot of a key, given its bucket's displacement pair.
constexpr std::size_t slot_of(const KeyHashes& h, Displacement d, std::size_t entry_count) {
  const std::uint64_t v =
      static_cast<std::uint64_t>(h.f2) + static_cast<std::uint64_t>(h.f1) * d.d1 + d.d2;
  return static_cast<std::size_t>(v % entry_count);
}

} // namespace mirel::assets
