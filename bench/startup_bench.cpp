// Start-up, idle memory and idle CPU of the program, beside a bare WebKitGTK
// window (bare_webview) that loads the same front-end build.
//
//   startup_bench [runs (10)] [idle-CPU runs (3)]
//
// Each run starts the program (MIREL_BENCH=1) on fresh folders, the bare
// window, and the program as a returning player (a stored player, joined to
// the fake lobby on 127.0.0.1:8081), in turn and rotating which goes first,
// each as a copy in a fresh folder with fresh XDG folders, under the same X
// server. Both stamp the first frame
// after the page's load on standard error (CLOCK_MONOTONIC ns); start-up is
// the time from just before the fork to that stamp. 10 s after the stamp the
// Pss of the process and everything below it (the WebKit web and network
// processes) is summed from /proc/<pid>/smaps_rollup. The program also stamps
// the first frame after the page drew its screen (on fresh folders the
// settings screen), and for the returning player the first frame after its
// own row is in the lobby screen (MIREL_BENCH_MARK); both are set against the
// bare window's first paint.
// Idle CPU: the program with a stored player joined to the fake lobby on
// 127.0.0.1:8081 beside two other players, its live feed connected to the
// live-feed fake on 127.0.0.1:8091 (without one, the feed's reconnect attempts
// every few seconds are what the figure measures); from 5 s after its player message
// (the lobby screen drawn), utime + stime of its process tree over 10 s, as a
// share of one core, and its wake-ups per second over the same 10 s: the
// voluntary and involuntary context switches of every thread of the tree
// (/proc/<pid>/task/*/status); a thread that ends within the 10 s is left out.
// Prints medians. Needs a display (xvfb-run -a ...) and free ports 8081 and 8091.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/config.hpp"
#include "median.hpp"
#include "node_fake.hpp"
#include "real_window.hpp"
#include "stored_player.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using mirel::bench::median;
using mirel::e2e::Json;
using mirel::e2e::NodeFake;
using mirel::e2e::spawn_process;
using mirel::e2e::xdg_env;
using mirel::testing::read_file;

namespace {

constexpr const char* kUuid = "0190a1b2-0000-7000-8000-0000000000a1";
constexpr auto kIdleWait = std::chrono::seconds(10);  // first paint -> PSS sample
constexpr auto kCpuWindow = std::chrono::seconds(10); // idle CPU sample length
// From the program's player message to the lobby screen drawn: its first
// drawing takes up to a few CPU seconds on a busy machine, which is drawing,
// not idling.
constexpr auto kLobbySettle = std::chrono::seconds(5);
constexpr int kStampTimeoutMs = 60000;

long long monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// ---- /proc -----------------------------------------------------------------

// The fields of /proc/<pid>/stat after the command name (which may hold
// blanks and parentheses): [0] state, [1] ppid, ... [11] utime, [12] stime.
std::vector<std::string> stat_fields(pid_t pid) {
  const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  std::vector<std::string> out;
  if (close == std::string::npos) return out;
  std::istringstream rest(text.substr(close + 1));
  for (std::string f; rest >> f;)
    out.push_back(f);
  return out;
}

// `root` and every process below it.
std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const auto f = stat_fields(pid);
    if (f.size() > 1) children.emplace(std::stoi(f[1]), pid);
  }
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i) {
    auto [from, to] = children.equal_range(tree[i]);
    for (auto it = from; it != to; ++it)
      tree.push_back(it->second);
  }
  return tree;
}

long pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  return 0;
}

double tree_pss_mib(pid_t root) {
  long kib = 0;
  for (pid_t p : process_tree(root))
    kib += pss_kib(p);
  return static_cast<double>(kib) / 1024.0;
}

// The context switches of each thread of `pid` so far, by thread id.
std::map<pid_t, long long> thread_switches(pid_t pid) {
  std::map<pid_t, long long> n;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const std::string tid = task.path().filename();
    std::istringstream status(read_file(task.path() / "status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        n[std::stoi(tid)] += std::atoll(line.c_str() + line.find(':') + 1);
  }
  return n;
}

using TreeSwitches = std::map<pid_t, std::map<pid_t, long long>>; // process -> thread -> count

TreeSwitches tree_switches(pid_t root) {
  TreeSwitches n;
  for (pid_t p : process_tree(root))
    n[p] = thread_switches(p);
  return n;
}

// The switches of one process between two samples: each thread's growth; a
// thread started in between counts whole, one that ended is not counted.
long long switches_between(const std::map<pid_t, long long>& before,
                           const std::map<pid_t, long long>& after) {
  long long d = 0;
  for (const auto& [tid, n] : after) {
    auto b = before.find(tid);
    d += n - (b == before.end() ? 0 : b->second);
  }
  return d;
}

std::string process_name(pid_t pid) {
  std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::map<pid_t, long long> tree_cpu_ticks(pid_t root) {
  std::map<pid_t, long long> ticks;
  for (pid_t p : process_tree(root)) {
    const auto f = stat_fields(p);
    if (f.size() > 12) ticks[p] = std::stoll(f[11]) + std::stoll(f[12]);
  }
  return ticks;
}

// ---- one started process ---------------------------------------------------

struct Started {
  pid_t pid = -1;
  long long t0_ns = 0; // just before the fork
  fs::path root;
  fs::path log;
};

fs::path fresh_root(const char* tag) {
  std::string tmpl =
      (fs::temp_directory_path() / (std::string("mirel-startup-") + tag + "-XXXXXX")).string();
  const char* dir = mkdtemp(tmpl.data());
  return dir ? fs::path(dir) : fs::path();
}

// `program` as a copy in `root`/app (the program's own resource folder), its
// output in `root`/<log>, with fresh XDG folders and `env` on top.
Started start_copy(const fs::path& root, const fs::path& program, const char* log,
                   std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  Started s;
  s.root = root;
  s.log = root / log;
  fs::create_directories(root / "app");
  const fs::path copy = root / "app" / program.filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  args.insert(args.begin(), copy.string());
  env.merge(xdg_env(root));
  s.t0_ns = monotonic_ns();
  s.pid = spawn_process(args, env, s.log);
  return s;
}

// `mark`: a CSS selector whose first drawing the program stamps too.
Started start_ours(const fs::path& root, const std::string& mark = "") {
  // MIREL_LOBBY_SERVER: no outside host in any figure.
  return start_copy(
      root, MIREL_PROGRAM, "program.log", {},
      {{"MIREL_BENCH", "1"}, {"MIREL_LOBBY_SERVER", "localhost"}, {"MIREL_BENCH_MARK", mark}});
}

Started start_bare(const fs::path& root, const mirel::app::WindowConfig& window) {
  return start_copy(root, MIREL_BARE_WEBVIEW, "bare.log",
                    {MIREL_FRONTEND_DIST, std::to_string(static_cast<int>(window.width)),
                     std::to_string(static_cast<int>(window.height))});
}

// The nanoseconds of the line "bench <what> <ns>" in the process's output,
// waiting for it (bounded); nothing when the process ended or took too long.
std::optional<long long> wait_stamp(const Started& s, const std::string& what) {
  const std::string key = "bench " + what + " ";
  for (int waited = 0; waited < kStampTimeoutMs; waited += 10) {
    std::istringstream lines(read_file(s.log));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
    if (waitpid(s.pid, nullptr, WNOHANG) == s.pid) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

void sleep_until_ns(long long ns) {
  const long long now = monotonic_ns();
  if (ns > now) std::this_thread::sleep_for(std::chrono::nanoseconds(ns - now));
}

// Ends the process and what it started (the web processes end with it; any
// that is left is ended by its id), then removes the folder.
void finish(Started& s) {
  const std::vector<pid_t> tree = process_tree(s.pid);
  kill(s.pid, SIGTERM);
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = waitpid(s.pid, nullptr, WNOHANG) == s.pid;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!gone) {
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
  }
  for (size_t i = 1; i < tree.size(); ++i) {
    for (int t = 0; t < 30 && kill(tree[i], 0) == 0; ++t)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (kill(tree[i], 0) == 0) kill(tree[i], SIGKILL);
  }
  std::error_code ec;
  fs::remove_all(s.root, ec);
}

void report_failure(const Started& s, const char* what) {
  std::fprintf(stderr, "%s; its output:\n%s\n", what, read_file(s.log).c_str());
}

// ---- the measurements ------------------------------------------------------

struct StartupFigures {
  double first_paint_ms = 0;
  double first_screen_ms = -1; // the program only
  double pss_mib = 0;
};

std::optional<StartupFigures> measure_startup(Started s, bool ours) {
  StartupFigures f;
  const auto paint = wait_stamp(s, "first-paint");
  if (!paint) {
    report_failure(s, ours ? "the program drew no page" : "the bare window drew no page");
    finish(s);
    return std::nullopt;
  }
  f.first_paint_ms = static_cast<double>(*paint - s.t0_ns) / 1e6;
  if (ours) {
    const auto screen = wait_stamp(s, "first-screen");
    if (!screen) {
      report_failure(s, "the program never drew a screen");
      finish(s);
      return std::nullopt;
    }
    f.first_screen_ms = static_cast<double>(*screen - s.t0_ns) / 1e6;
  }
  sleep_until_ns(*paint + std::chrono::nanoseconds(kIdleWait).count());
  f.pss_mib = tree_pss_mib(s.pid);
  finish(s);
  return f;
}

Json lobby_player(const std::string& uuid, const std::string& name, const std::string& status) {
  const Json games = Json::array({{{"label", "scud"}, {"value", "scud"}, {"hash", "a1b2"}}});
  return {{"uuid", uuid},          {"player_name", name}, {"games", games.dump()},
          {"game_name", ""},       {"status", status},    {"opponent_uuid", ""},
          {"cxn_method", "relay"}, {"server", ""},        {"port", "6000"},
          {"email_sha", ""},       {"did", ""},           {"identifier", ""},
          {"avatar", ""}};
}

// A returning player's settings file in `root`: a stored player and a game.
void store_player(const fs::path& root) {
  mirel::bench::store_player(root, kUuid,
                             Json::array({{{"label", "scud"}, {"value", "scud"}, {"hash", ""}}}));
}

// The own row of the lobby screen.
std::string own_row_selector() {
  return std::string("[data-mirel-screen=\"lobby\"] [data-testid=\"player-row\"][data-uuid=\"") +
         kUuid + "\"]";
}

// A returning player against a fresh fake: from just before the fork to the
// frame after its own row is in the lobby screen, in ms; nothing when it failed.
std::optional<double> measure_returning() {
  NodeFake lobby;
  if (!lobby.start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"})) {
    std::fprintf(stderr, "the fake lobby did not start (port 8081 busy?)\n");
    return std::nullopt;
  }
  const fs::path root = fresh_root("returning");
  store_player(root);
  Started s = start_ours(root, own_row_selector());
  const auto row = wait_stamp(s, "first-mark");
  if (!row) report_failure(s, "the returning player's own row was never drawn");
  finish(s);
  if (!row) return std::nullopt;
  return static_cast<double>(*row - s.t0_ns) / 1e6;
}

struct IdleFigures {
  double cpu_percent = -1; // of one core
  double wakeups_per_s = -1;
};

// Idle CPU and wake-ups; nothing when the run failed.
std::optional<IdleFigures> measure_idle() {
  NodeFake lobby;
  if (!lobby.start({MIREL_NODE, MIREL_FAKE_LOBBY, "--port", "8081"})) {
    std::fprintf(stderr, "the fake lobby did not start (port 8081 busy?)\n");
    return std::nullopt;
  }
  lobby.send({{"cmd", "announce"},
              {"player", lobby_player("0190a1b2-0000-7000-8000-0000000000b2", "Bruno", "active")}});
  lobby.send({{"cmd", "announce"},
              {"player", lobby_player("0190a1b2-0000-7000-8000-0000000000c3", "Chiara", "away")}});
  NodeFake feed; // up before the page starts: it subscribes at start-up
  if (!feed.start({MIREL_NODE, MIREL_FAKE_LIVE_FEED, "--port", "8091"})) {
    std::fprintf(stderr, "the live-feed fake did not start (port 8091 busy?)\n");
    return std::nullopt;
  }

  const fs::path root = fresh_root("idle");
  store_player(root);
  Started s = start_ours(root);
  const bool joined =
      wait_sent_frame(
          lobby, "player", 0,
          [](const Json& f, const std::string&) { return f.value("uuid", "") == kUuid; },
          kStampTimeoutMs)
          .is_object();
  if (!joined || !wait_stamp(s, "first-screen")) {
    report_failure(s, "the program did not join the fake lobby");
    finish(s);
    return std::nullopt;
  }
  std::this_thread::sleep_for(kLobbySettle);
  const auto before = tree_cpu_ticks(s.pid);
  const auto switches_before = tree_switches(s.pid);
  const long long t0 = monotonic_ns();
  std::this_thread::sleep_for(kCpuWindow);
  const auto after = tree_cpu_ticks(s.pid);
  const auto switches_after = tree_switches(s.pid);
  const double seconds = static_cast<double>(monotonic_ns() - t0) / 1e9;
  const double per_tick = 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
  long long used = 0;
  std::string parts; // which process spent it, for the progress line
  for (const auto& [pid, t] : after) {
    auto b = before.find(pid);
    const long long d = t - (b == before.end() ? 0 : b->second);
    used += d;
    if (d > 0) {
      char share[64];
      std::snprintf(share, sizeof share, " %.2f", static_cast<double>(d) * per_tick);
      parts += " " + process_name(pid) + share;
    }
  }
  long long woken = 0;
  std::string wake_parts;
  for (const auto& [pid, threads] : switches_after) {
    auto b = switches_before.find(pid);
    const long long d = switches_between(
        b == switches_before.end() ? std::map<pid_t, long long>{} : b->second, threads);
    woken += d;
    char rate[64];
    std::snprintf(rate, sizeof rate, " %.1f/s", static_cast<double>(d) / seconds);
    wake_parts += " " + process_name(pid) + rate;
  }
  std::fprintf(stderr, "idle CPU by process:%s\n", parts.c_str());
  std::fprintf(stderr, "idle wake-ups by process:%s\n", wake_parts.c_str());
  finish(s);
  IdleFigures f;
  f.cpu_percent = static_cast<double>(used) * per_tick;
  f.wakeups_per_s = static_cast<double>(woken) / seconds;
  return f;
}

double ratio(double ours, double bare) { return bare > 0 ? ours / bare : 0; }

} // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int idle_runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const mirel::app::WindowConfig window = mirel::app::make_config().window;

  std::vector<double> ours_paint, bare_paint, ours_screen, ours_pss, bare_pss, returning_row;
  std::vector<double> idle_cpu, idle_wakeups;
  enum Kind { kFresh, kBare, kReturning };
  for (int run = 0; run < runs; ++run) {
    // Rotate which of the three starts first, so none always finds the
    // caches warmed by the others.
    for (int turn = 0; turn < 3; ++turn) {
      const Kind kind = static_cast<Kind>((turn + run) % 3);
      if (kind == kReturning) {
        const auto row = measure_returning();
        if (!row) return 1;
        returning_row.push_back(*row);
        std::fprintf(stderr, "run %d returning: own row drawn %.0f ms\n", run + 1, *row);
        continue;
      }
      const bool ours = kind == kFresh;
      const fs::path root = fresh_root(ours ? "ours" : "bare");
      auto f = measure_startup(ours ? start_ours(root) : start_bare(root, window), ours);
      if (!f) return 1;
      if (ours) {
        ours_paint.push_back(f->first_paint_ms);
        ours_screen.push_back(f->first_screen_ms);
        ours_pss.push_back(f->pss_mib);
      } else {
        bare_paint.push_back(f->first_paint_ms);
        bare_pss.push_back(f->pss_mib);
      }
      std::fprintf(stderr, "run %d %s: first paint %.0f ms, first screen %.0f ms, PSS %.1f MiB\n",
                   run + 1, ours ? "program" : "bare", f->first_paint_ms, f->first_screen_ms,
                   f->pss_mib);
    }
  }
  for (int run = 0; run < idle_runs; ++run) {
    const auto f = measure_idle();
    if (!f) return 1;
    idle_cpu.push_back(f->cpu_percent);
    idle_wakeups.push_back(f->wakeups_per_s);
    std::fprintf(stderr, "idle run %d: %.2f %% of one core, %.1f wake-ups/s\n", run + 1,
                 f->cpu_percent, f->wakeups_per_s);
  }

  const double op = median(ours_paint), bp = median(bare_paint);
  const double om = median(ours_pss), bm = median(bare_pss);
  const double os = median(ours_screen), orow = median(returning_row);
  std::printf(
      "start-up to first drawn page: %.0f ms vs bare %.0f ms = %.2fx (floor 1.3x, aim 1.2x)\n", op,
      bp, ratio(op, bp));
  std::printf("idle PSS: %.1f MiB vs bare %.1f MiB = %.2fx (floor 1.3x, aim 1.2x)\n", om, bm,
              ratio(om, bm));
  std::printf("first screen drawn: %.0f ms vs bare first paint %.0f ms = %.2fx (floor 1.3x, aim "
              "1.15x)\n",
              os, bp, ratio(os, bp));
  std::printf("returning player, own row drawn: %.0f ms vs bare first paint %.0f ms = %.2fx\n",
              orow, bp, ratio(orow, bp));
  std::printf("idle CPU over 10 s: %.2f %% of one core (at most 0.5 %%), %.1f wake-ups/s\n",
              median(idle_cpu), median(idle_wakeups));
  return 0;
}
