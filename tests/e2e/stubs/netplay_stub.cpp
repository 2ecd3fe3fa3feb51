// A stand-in for a netplay emulator build (Flycast or Supermodel) in the
// real-window match suites, installed at the bundle paths
// emulator/flycast-mirel/flycast and emulator/supermodel-mirel/supermodel.
//
// Everything it writes goes to $MIREL_STUB_DIR (the folder beside itself when
// unset):
//   <pid>.args    its arguments (without the program name) as a JSON array
//   <pid>.record  one line per event: "bound <port>", "bind-failed <port> <why>",
//                 "peer <ip:port>", "replay <path>", "exit", "terminated"
// Both are written to a temporary name and renamed, so a reader never sees
// half a file.
//
// It reads its local port and target from its own options: Flycast's
// network:GGPOPort=, network:server= and network:GGPORemotePort=; Supermodel's
// -source-port=, -target-ip= and -target-port=. A Supermodel host (no
// -target-ip) has no target and answers whoever sends first. It binds
// 0.0.0.0:<local port> (a failure proves the port was still held), sends
// "GAME <pid>" to its target every 200 ms until its peer acknowledges one,
// and answers every "GAME" with "ACK <pid>" to its sender; the first sender
// heard is recorded as the peer.
//
// It exits 0 once $MIREL_STUB_DIR/<pid>.exit exists, after copying the file
// named in $MIREL_STUB_DIR/replay-source (when that exists) into its replay
// folder as data/replays/<game>/<game>__<pid>-<ns>.flyr, <game> being the
// ROM's label (the last argument's file name without extension). With
// MIREL_STUB_SECONDS=<n> (the local demo) it also exits 0 by itself after n
// seconds, as a game that ends. SIGTERM ends it, recorded as "terminated".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t g_terminated = 0;

void on_term(int) { g_terminated = 1; }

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

void write_whole(const fs::path& file, const std::string& text) {
  const fs::path tmp = file.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::error_code ec;
  fs::rename(tmp, file, ec);
}

std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value after `prefix` in the first argument that starts with it.
std::optional<std::string> option(const std::vector<std::string>& args, const std::string& prefix) {
  for (const auto& a : args)
    if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
  return std::nullopt;
}

int to_port(const std::optional<std::string>& s) {
  if (!s || s->empty() || s->size() > 5) return 0;
  int v = 0;
  for (char c : *s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v <= 65535 ? v : 0;
}

class Record {
public:
  explicit Record(fs::path file) : file_(std::move(file)) {}
  void add(const std::string& line) {
    text_ += line + "\n";
    write_whole(file_, text_);
  }

private:
  fs::path file_;
  std::string text_;
};

std::string address_text(const sockaddr_in& a) {
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

} // namespace

int main(int argc, char** argv) {
  std::signal(SIGTERM, on_term);
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv[0]);
  const fs::path bundle = self.parent_path();
  const char* env_dir = std::getenv("MIREL_STUB_DIR");
  const fs::path dir = env_dir && *env_dir ? fs::path(env_dir) : bundle;
  fs::create_directories(dir, ec);
  const std::string pid = std::to_string(getpid());

  std::vector<std::string> args(argv + 1, argv + argc);
  std::string json = "[";
  for (size_t i = 0; i < args.size(); ++i)
    json += (i ? "," : "") + json_string(args[i]);
  write_whole(dir / (pid + ".args"), json + "]\n");
  Record record(dir / (pid + ".record"));

  // Local port and target from the emulator's own options.
  int local_port = to_port(option(args, "network:GGPOPort="));
  std::optional<std::string> target_ip = option(args, "network:server=");
  int target_port = to_port(option(args, "network:GGPORemotePort="));
  if (!local_port) {
    local_port = to_port(option(args, "-source-port="));
    target_ip = option(args, "-target-ip=");
    target_port = to_port(option(args, "-target-port="));
  }

  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(local_port));
  bool bound = false;
  if (fd >= 0 && local_port && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
    bound = true;
    record.add("bound " + std::to_string(local_port));
  } else {
    record.add("bind-failed " + std::to_string(local_port) + " " + std::strerror(errno));
  }

  std::optional<sockaddr_in> target;
  if (target_ip && target_port) {
    sockaddr_in t{};
    t.sin_family = AF_INET;
    t.sin_port = htons(static_cast<uint16_t>(target_port));
    if (inet_pton(AF_INET, target_ip->c_str(), &t.sin_addr) == 1) target = t;
  }

  const std::string game_line = "GAME " + pid, ack_line = "ACK " + pid;
  bool peer_known = false, acknowledged = false;
  auto next_send = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> ends_at;
  if (const char* secs = std::getenv("MIREL_STUB_SECONDS"); secs && std::atoi(secs) > 0)
    ends_at = next_send + std::chrono::seconds(std::atoi(secs));
  while (!g_terminated) {
    if (ends_at && std::chrono::steady_clock::now() >= *ends_at) {
      record.add("exit");
      return 0;
    }
    if (fs::exists(dir / (pid + ".exit"), ec)) {
      const fs::path source_name = dir / "replay-source";
      if (fs::exists(source_name, ec)) {
        std::string source = read_whole(source_name);
        while (!source.empty() && (source.back() == '\n' || source.back() == '\r'))
          source.pop_back();
        const std::string game = args.empty() ? "game" : fs::path(args.back()).stem().string();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        const fs::path out_dir = bundle / "data" / "replays" / game;
        const fs::path out = out_dir / (game + "__" + pid + "-" + std::to_string(ns) + ".flyr");
        fs::create_directories(out_dir, ec);
        fs::copy_file(source, out, fs::copy_options::overwrite_existing, ec);
        record.add(ec ? "replay-failed " + ec.message() : "replay " + out.string());
      }
      record.add("exit");
      return 0;
    }
    const auto now = std::chrono::steady_clock::now();
    if (bound && target && !acknowledged && now >= next_send) {
      sendto(fd, game_line.data(), game_line.size(), 0, reinterpret_cast<const sockaddr*>(&*target),
             sizeof *target);
      next_send = now + std::chrono::milliseconds(200);
    }
    if (!bound) {
      poll(nullptr, 0, 50);
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[512];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) continue;
    const std::string text(buf, static_cast<size_t>(n));
    const bool is_game = text.rfind("GAME", 0) == 0, is_ack = text.rfind("ACK", 0) == 0;
    if (!is_game && !is_ack) continue;
    if (!peer_known) {
      peer_known = true;
      record.add("peer " + address_text(from));
    }
    if (is_ack) acknowledged = true;
    if (is_game)
      sendto(fd, ack_line.data(), ack_line.size(), 0, reinterpret_cast<const sockaddr*>(&from),
             sizeof from);
  }
  record.add("terminated");
  std::signal(SIGTERM, SIG_DFL);
  std::raise(SIGTERM);
  return 0;
}
