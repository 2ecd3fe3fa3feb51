// A stand-in for an emulator build in the real-window suites, installed at a
// bundle path such as emulator/flycast-mirel/flycast. It writes its arguments
// (without the program name) as a JSON array of strings to argv.json beside
// itself, then waits until a file named exit appears beside it (at most
// 30 s) and exits 0. argv.json is written to a temporary name and renamed, so
// a reader never sees half of it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv[0]);
  const fs::path dir = self.parent_path();

  std::string json = "[";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) json += ",";
    json += json_string(argv[i]);
  }
  json += "]\n";
  const fs::path tmp = dir / ("argv.json." + std::to_string(getpid()));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << json;
    if (!out) return 1;
  }
  fs::rename(tmp, dir / "argv.json", ec);
  if (ec) return 1;

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(dir / "exit", ec) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
