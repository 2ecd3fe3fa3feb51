// Download throughput: download_rom (through the catalogue, the installer and
// download_to_file, with an event emitter that only counts) against
// `curl -s -o` of the same file from the same loopback server, both writing
// into the same temporary folder.
// Usage: download_rom_bench [MiB (256)] [runs (5)]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "fakes/http_server.hpp"
#include "roms/rom_download.hpp"
#include "util/log.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Wall time on the steady clock, so time spent waiting on the server or a child process counts
// too.
double seconds_of(const auto& fn) {
  const auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (std::system("command -v curl >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "curl is not installed (scripts/setup.sh installs it)\n");
    return 1;
  }
  mirel::log::set_stderr(false);
  const fs::path dir = fs::temp_directory_path() / ("mirel-bench-" + std::to_string(::getpid()));
  const fs::path resource = dir / "res";
  fs::create_directories(resource);

  mirel::fakes::HttpServer server;
  // The shift turns MiB into bytes: 256 << 20 is 268,435,456.
  server.route("/big.bin", mirel::fakes::HttpRoute{.generated_size = mib << 20});
  // The stream is a temporary, closed and flushed at the end of this statement, so the catalogue
  // is complete on disk before the first download.
  std::ofstream(resource / "flycast_roms.json")
      << R"({"flycast_bench": {"download": ")" << server.url("/big.bin") << "\"}}";

  std::atomic<uint64_t> events{0};
  mirel::core::AppHandle app;
  app.resource_dir = resource;
  app.rom_root = dir / "app.mirel.lobby" / "ROMs";
  // Captures the counter by reference; it is declared before the handle and so outlives it. Being
  // atomic, it counts correctly whichever thread emits.
  app.emit = [&](const std::string&, const nlohmann::ordered_json&) { ++events; };
  const fs::path ours_file = app.rom_root / "flycast" / "big.bin";
  const fs::path curl_file = dir / "curl.bin";
  const std::string curl =
      "curl -s -o '" + curl_file.string() + "' '" + server.url("/big.bin") + "'";

  // Start values above any real time, so the first run replaces them.
  double ours = 1e30, ref = 1e30;
  for (int r = 0; r < runs; ++r) {
    // Each run starts with neither file present; removing a missing one is no error, as on the
    // first pass.
    fs::remove(ours_file);
    fs::remove(curl_file);
    // Reset per run, so the count printed at the end is the last run's, not that of the best one.
    events = 0;
    double t = seconds_of([&] {
      if (auto s = mirel::roms::download_rom(app, "bench"); !s) {
        std::fprintf(stderr, "download_rom failed: %s\n", s.error().c_str());
        std::exit(1);
      }
    });
    ours = std::min(ours, t);
    // Includes starting a shell and curl. The exit status is dropped; the size comparison below is
    // what notices a short file.
    ref = std::min(ref, seconds_of([&] { (void)std::system(curl.c_str()); }));
    if (fs::file_size(ours_file) != fs::file_size(curl_file)) {
      std::fprintf(stderr, "sizes differ\n");
      return 1;
    }
  }
  const double total = static_cast<double>(mib);
  std::printf("download: %llu MiB from 127.0.0.1, best of %d\n",
              static_cast<unsigned long long>(mib), runs);
  std::printf("download_rom:           %8.1f MiB/s (%llu progress events)\n", total / ours,
              static_cast<unsigned long long>(events.load()));
  std::printf("curl -s -o:             %8.1f MiB/s\n", total / ref);
  // Throughputs divide as inverse times: 0.50 s here against curl's 0.48 s gives 0.96x.
  std::printf("ratio (ours / curl):    %8.2fx (target >= 0.95x)\n", ref / ours);
  fs::remove_all(dir);
  return 0;
}
