// Folder hashing throughput: get_dir_files against `b3sum --num-threads 1`
// over the same generated files, both with the files in the page cache.
// Usage: dir_files_bench [file count (8)] [MiB per file (128)] [runs (3)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "blake3.h"
#include "commands/commands.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kReadSize = 64 * 1024;

void make_files(const fs::path& dir, int count, size_t mib) {
  std::mt19937_64 rng(42);
  std::vector<std::uint64_t> block(1 << 17); // 1 MiB
  for (int i = 0; i < count; ++i) {
    std::ofstream out(dir / ("rom" + std::to_string(i) + ".bin"), std::ios::binary);
    for (size_t m = 0; m < mib; ++m) {
      for (auto& w : block)
        w = rng();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * sizeof block[0]));
    }
  }
}

double seconds_of(const auto& fn) {
  const auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The hasher alone, fed from memory in updates of the listing's read size
// (64 KiB): the ceiling of the streaming loop.
double memory_seconds(size_t total_bytes) {
  std::vector<std::uint8_t> block(64u << 20);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(i * 7);
  return seconds_of([&] {
    blake3_hasher h;
    blake3_hasher_init(&h);
    for (size_t done = 0; done < total_bytes; done += block.size())
      for (size_t o = 0; o < block.size(); o += kReadSize)
        blake3_hasher_update(&h, &block[o], kReadSize);
    std::uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&h, out, BLAKE3_OUT_LEN);
  });
}

} // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 8;
  const size_t mib = argc > 2 ? static_cast<size_t>(std::atoll(argv[2])) : 128;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "b3sum is not installed (scripts/setup.sh installs it)\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("mirel-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  make_files(dir, count, mib);
  const std::string b3 = "b3sum --num-threads 1 '" + dir.string() + "'/* >/dev/null";

  // Warm the page cache, then keep the best of each.
  std::system(b3.c_str());
  double ours = 1e30, ref = 1e30;
  for (int r = 0; r < runs; ++r) {
    ours = std::min(ours, seconds_of([&] { (void)mirel::commands::get_dir_files(dir.string()); }));
    ref = std::min(ref, seconds_of([&] { (void)std::system(b3.c_str()); }));
  }
  const double total_mib = static_cast<double>(count) * static_cast<double>(mib);
  double mem = 1e30;
  for (int r = 0; r < runs; ++r)
    mem = std::min(mem, memory_seconds(count * mib << 20));
  std::printf("files: %d x %zu MiB\n", count, mib);
  std::printf("get_dir_files:          %8.1f MiB/s\n", total_mib / ours);
  std::printf("b3sum --num-threads 1:  %8.1f MiB/s\n", total_mib / ref);
  std::printf("ratio (ours / b3sum):   %8.2fx\n", ref / ours);
  std::printf("hasher alone, 64 KiB updates from memory: %8.1f MiB/s (%.2fx of b3sum)\n",
              total_mib / mem, ref / mem);
  fs::remove_all(dir);
  return 0;
}
