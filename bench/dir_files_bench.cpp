// Folder hashing throughput over generated files kept in the page cache:
// get_dir_files on one thread and on one thread per core, against the hasher
// alone fed from memory on one thread, `b3sum --num-threads 1` and plain
// `b3sum`, all measured in the same run. Beside them, the one-thread loop's
// two halves apart: the page-cache reads alone, and the hasher fed through
// the listing's buffer by memcpy instead of reads.
// Usage: dir_files_bench [file count (8)] [MiB per file (128)] [runs (3)]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <asio/thread_pool.hpp>

#include "blake3.h"
#include "commands/commands.hpp"
#include "roms/dir_listing.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The listing's read size: the hasher alone is fed in updates of it.
constexpr size_t kUpdateSize = 256 * 1024;

std::vector<fs::path> make_files(const fs::path& dir, int count, size_t mib) {
  std::mt19937_64 rng(42);
  std::vector<std::uint64_t> block(1 << 17); // 1 MiB
  std::vector<fs::path> files;
  for (int i = 0; i < count; ++i) {
    files.push_back(dir / ("rom" + std::to_string(i) + ".bin"));
    std::ofstream out(files.back(), std::ios::binary);
    for (size_t m = 0; m < mib; ++m) {
      for (auto& w : block)
        w = rng();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * sizeof block[0]));
    }
  }
  return files;
}

double seconds_of(const auto& fn) {
  const auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU seconds of the calling thread, user and system.
double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 1e30;
  double cpu = 1e30; // of the calling thread: leaves out the time it waited for a core
};

Timing timing_of(const auto& fn) {
  const double cpu0 = thread_cpu_seconds();
  const double wall = seconds_of(fn);
  return {wall, thread_cpu_seconds() - cpu0};
}

void keep_best(Timing& best, const Timing& t) {
  best.wall = std::min(best.wall, t.wall);
  best.cpu = std::min(best.cpu, t.cpu);
}

// The hasher-alone block: larger than the caches, as the files are.
std::vector<std::uint8_t> memory_block() {
  std::vector<std::uint8_t> block(64u << 20);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(i * 7);
  return block;
}

// The ceiling of the per-file loop: no reads, no copies out of the page cache.
Timing memory_timing(size_t total_bytes) {
  const std::vector<std::uint8_t> block = memory_block();
  return timing_of([&] {
    blake3_hasher h;
    blake3_hasher_init(&h);
    for (size_t done = 0; done < total_bytes; done += kUpdateSize)
      blake3_hasher_update(&h, &block[done % block.size()], kUpdateSize);
    std::uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&h, out, BLAKE3_OUT_LEN);
  });
}

// A buffer of the listing's read size on a page boundary, as the listing's is.
std::uint8_t* read_buffer(std::vector<std::uint8_t>& raw) {
  raw.resize(kUpdateSize + 4096);
  const auto address = reinterpret_cast<std::uintptr_t>(raw.data());
  return raw.data() + (4096 - address % 4096) % 4096;
}

// The per-file loop's two halves apart, on one thread. Reads alone: the
// kernel's copy out of the page cache into one page-aligned buffer of the
// listing's read size, nothing hashed. Copies from memory: the loop with each
// read replaced by a memcpy from the hasher-alone block into that buffer, so
// the figure shows what the loop costs when the copy is a user-space one.
Timing reads_timing(const std::vector<fs::path>& files) {
  std::vector<std::uint8_t> raw;
  std::uint8_t* buffer = read_buffer(raw);
  return timing_of([&] {
    for (const fs::path& f : files) {
      const int fd = ::open(f.c_str(), O_RDONLY);
      if (fd < 0) continue;
      while (::read(fd, buffer, kUpdateSize) > 0) {
      }
      ::close(fd);
    }
  });
}

Timing copies_timing(size_t total_bytes) {
  const std::vector<std::uint8_t> block = memory_block();
  std::vector<std::uint8_t> raw;
  std::uint8_t* buffer = read_buffer(raw);
  return timing_of([&] {
    blake3_hasher h;
    blake3_hasher_init(&h);
    for (size_t done = 0; done < total_bytes; done += kUpdateSize) {
      std::memcpy(buffer, &block[done % block.size()], kUpdateSize);
      blake3_hasher_update(&h, buffer, kUpdateSize);
    }
    std::uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&h, out, BLAKE3_OUT_LEN);
  });
}

// CPU seconds of this process so far (b3sum runs as a child and is not counted).
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
  };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

std::string load_averages() {
  double avg[3] = {0, 0, 0};
  if (::getloadavg(avg, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", avg[0], avg[1], avg[2]);
  return text;
}

const char* verdict(double ratio, double floor) { return ratio >= floor ? "met" : "BELOW"; }

} // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 8;
  const size_t mib = argc > 2 ? static_cast<size_t>(std::atoll(argv[2])) : 128;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "b3sum is not installed (scripts/setup.sh installs it)\n");
    return 1;
  }
  // The command's hashing jobs go to the handle's blocking pool, which in the
  // program has more threads than there are cores.
  asio::thread_pool pool(cores);
  mirel::core::AppHandle app;
  app.blocking_pool = &pool;
  const fs::path dir = fs::temp_directory_path() / ("mirel-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::vector<fs::path> file_paths = make_files(dir, count, mib);
  const std::string files = "'" + dir.string() + "'/* >/dev/null";
  const std::string b3_one = "b3sum --num-threads 1 " + files;
  const std::string b3_all = "b3sum " + files;

  // Warm the page cache; the two listings must agree before they are timed.
  std::system(b3_one.c_str());
  const std::string one_listing = mirel::roms::list_dir_files(dir.string());
  const auto all_listing = mirel::commands::get_dir_files(app, dir.string());
  if (!all_listing || *all_listing != one_listing ||
      one_listing.find("\"hash\":\"\"") != std::string::npos) {
    std::fprintf(stderr, "the listings on one thread and on %u threads differ or miss a hash\n",
                 cores);
    fs::remove_all(dir);
    return 1;
  }

  // Interleaved, best of each, so a burst of load hurts all alike.
  // The one-thread figures run on this thread alone, so its CPU time is
  // their cost too; on a shared machine it varies less than the wall clock.
  Timing one_t, mem_t, reads_t, copies_t;
  double all = 1e30, ref_one = 1e30, ref_all = 1e30;
  double all_cores_busy = 0; // CPU seconds per second in the best all-threads run
  const size_t total_bytes = static_cast<size_t>(count) * mib << 20;
  const std::string load_before = load_averages();
  for (int r = 0; r < runs; ++r) {
    keep_best(one_t, timing_of([&] { (void)mirel::roms::list_dir_files(dir.string()); }));
    const double cpu_before = cpu_seconds();
    const double wall =
        seconds_of([&] { (void)mirel::commands::get_dir_files(app, dir.string()); });
    if (wall < all) all_cores_busy = (cpu_seconds() - cpu_before) / wall;
    all = std::min(all, wall);
    ref_one = std::min(ref_one, seconds_of([&] { (void)std::system(b3_one.c_str()); }));
    ref_all = std::min(ref_all, seconds_of([&] { (void)std::system(b3_all.c_str()); }));
    keep_best(mem_t, memory_timing(total_bytes));
    keep_best(reads_t, reads_timing(file_paths));
    keep_best(copies_t, copies_timing(total_bytes));
  }
  const std::string load_after = load_averages();
  fs::remove_all(dir);

  const double one = one_t.wall, mem = mem_t.wall;
  const double total_mib = static_cast<double>(count) * static_cast<double>(mib);
  const double all_floor = 0.6 * cores;
  std::printf("files: %d x %zu MiB, %u cores, best of %d runs\n", count, mib, cores, runs);
  std::printf("load averages: %s before, %s after\n", load_before.c_str(), load_after.c_str());
  std::printf("get_dir_files, 1 thread:       %8.1f MiB/s\n", total_mib / one);
  std::printf("get_dir_files, %2u threads:     %8.1f MiB/s (%.2f cores busy on average)\n", cores,
              total_mib / all, all_cores_busy);
  std::printf("hasher alone from memory, 1 thread (%zu KiB updates): %8.1f MiB/s\n",
              kUpdateSize / 1024, total_mib / mem);
  std::printf("page-cache reads alone, 1 thread (%zu KiB, nothing hashed): %8.1f MiB/s\n",
              kUpdateSize / 1024, total_mib / reads_t.wall);
  std::printf("hasher fed by memcpy from memory, 1 thread (%zu KiB): %8.1f MiB/s\n",
              kUpdateSize / 1024, total_mib / copies_t.wall);
  std::printf("b3sum --num-threads 1:         %8.1f MiB/s\n", total_mib / ref_one);
  std::printf("b3sum:                         %8.1f MiB/s\n", total_mib / ref_all);
  std::printf("1 thread / hasher alone:       %8.3fx (floor 0.95x: %s)\n", mem / one,
              verdict(mem / one, 0.95));
  std::printf("1 thread / hasher alone, CPU time: %5.3fx (of this thread; the same floor)\n",
              mem_t.cpu / one_t.cpu);
  std::printf("memcpy-fed hasher / hasher alone: %5.3fx (the loop with a user-space copy)\n",
              mem / copies_t.wall);
  if (static_cast<unsigned>(count) >= cores)
    std::printf("%2u threads / hasher alone:     %8.3fx (floor %.2fx: %s)\n", cores, mem / all,
                all_floor, verdict(mem / all, all_floor));
  else
    std::printf("%2u threads / hasher alone:     %8.2fx (no floor: fewer files than cores)\n",
                cores, mem / all);
  std::printf("%2u threads / 1 thread:         %8.2fx\n", cores, one / all);
  std::printf("1 thread / b3sum --num-threads 1: %5.2fx\n", ref_one / one);
  std::printf("%2u threads / b3sum:            %8.2fx\n", cores, ref_all / all);
  return 0;
}
